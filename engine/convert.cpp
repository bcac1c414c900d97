#include "engine/convert.h"

#include "engine/session/bitmap_path.h"
#include "engine/session/session.h"
#include "engine/stream/convert.h"

namespace rastello {

bool ConvertFile(Session& session) { return ConvertFile(session, ConvertBitmap); }

bool ConvertFile(Session& session, const std::function<bool(Session&)>& bitmap) {
  session.state.FailureReason.clear();
  session.state.WatermarkSkipped.clear();
  session.state.MetadataDropped.clear();
  session.state.SourceBpp = 0;
  switch (StreamConvert(session)) {
    case StreamOutcome::Converted:
      return true;
    case StreamOutcome::Failed:
      return false;
    case StreamOutcome::NotStreamed:
      break;
  }
  return bitmap(session);
}

}  // namespace rastello
