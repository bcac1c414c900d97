/*
 * Tries the streaming conversion first; its success or failure is final, and only a file it
 * declines goes to the bitmap path or the given converter.
 */
#include "engine/convert.h"

#include "engine/session/bitmap_path.h"
#include "engine/stream/convert.h"

namespace rastello {

FileResult ConvertFile(const RunPlan& plan, const FileJob& job, FileInHand& file, const ConvertOptions& options,
                       const BitmapConverter& bitmap) {
  FileResult result;
  switch (StreamConvert(plan, job, file, options, result)) {
    case StreamOutcome::Converted:
    case StreamOutcome::Failed:
      return result;
    case StreamOutcome::NotStreamed:
      break;
  }
  // An empty std::function tests false, so the default null argument falls back to ConvertBitmap.
  return bitmap ? bitmap(plan, job, file, options) : ConvertBitmap(plan, job, file, options);
}

}  // namespace rastello
