#include "engine/bitmap/pipeline.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "engine/bitmap/bitmap.h"
#include "engine/bitmap/depth.h"
#include "engine/bitmap/load_png.h"
#include "engine/bitmap/messages.h"
#include "engine/bitmap/steps/steps.h"
#include "engine/jpeg/exif_tags.h"
#include "engine/jpeg/metadata.h"
#include "engine/png/metadata.h"
#include "engine/session/geometry.h"
#include "engine/session/naming.h"
#include "engine/session/output.h"
#include "engine/session/session.h"
#include "platform/files.h"

namespace rastello {

namespace {

// FreeImage's save flags for a JPEG written with `options`.
int FreeImageJpegFlags(const JpegOptions& options) {
  static const int kSampling[] = {JPEG_SUBSAMPLING_444, JPEG_SUBSAMPLING_422, JPEG_SUBSAMPLING_420,
                                  JPEG_SUBSAMPLING_411};
  // FreeImage has no smallest mode: optimized tables are the nearest it writes.
  static const int kMode[] = {0, JPEG_BASELINE, JPEG_OPTIMIZE, JPEG_PROGRESSIVE, JPEG_OPTIMIZE};
  return options.quality | kSampling[int(options.sampling)] | kMode[int(options.mode)];
}

// The colour components FreeImage's JPEG writer writes a bitmap with.
int JpegComponents(FIBITMAP* dib) {
  const FREE_IMAGE_COLOR_TYPE type = FreeImage_GetColorType(dib);
  return FreeImage_GetBPP(dib) == 8 && (type == FIC_MINISBLACK || type == FIC_MINISWHITE) ? 1 : 3;
}

bool SaveBitmap(Session& session, FIBITMAP* dib, const PngMetadata& metadata, std::string& reason) {
  RunState& st = session.state;
  // FreeImage's JPEG writer takes any 8-bit palette it calls a grey ramp running down (its
  // test is loose) as one exactly, inverting the indices instead of reading the levels.
  Bitmap levels;
  if (dib && FreeImage_GetBPP(dib) == 8 && FreeImage_GetColorType(dib) == FIC_MINISWHITE)
    dib = (levels = Bitmap(GreyByLevels(dib))).get();
  if (!dib) {
    reason = "an image operation failed (out of memory?)";
    return false;
  }
  // Encode in memory first: the target is only touched once the whole file exists.
  FIMEMORY* memory = FreeImage_OpenMemory();
  if (!memory) {
    reason = "out of memory";
    return false;
  }
  ClearFreeImageMessage();
  bool ok = FreeImage_SaveToMemory(FIF_JPEG, dib, memory, FreeImageJpegFlags(st.Jpeg));
  BYTE* data = nullptr;
  DWORD size = 0;
  if (ok) ok = FreeImage_AcquireMemory(memory, &data, &size) && size > 0;
  // The JPEG's metadata goes after its JFIF marker, where the row-by-row path writes it.
  std::string withMetadata;
  if (ok) {
    const JpegMetadata kept = MetadataForJpeg(metadata, JpegComponents(dib), st.Jpeg, st.MetadataDropped);
    if (!kept.empty()) {
      withMetadata = WithSegments(data, size, MetadataSegments(kept));
      ok = !withMetadata.empty();
      data = reinterpret_cast<BYTE*>(withMetadata.data());
      size = static_cast<DWORD>(withMetadata.size());
    }
  }
  if (!ok) {
    std::string why = FreeImageMessage();
    reason = "cannot encode the output image" + (why.empty() ? std::string() : ": " + why);
  } else if (session.file.Abandoned() || !WriteOutput(session, data, size, reason)) {
    ok = false;  // given up while it was encoded (nothing is written), or the write failed
  }
  FreeImage_CloseMemory(memory);
  return ok;
}

// A step FreeImage takes in one call over the whole picture cannot be stopped from outside. It
// runs on a thread of its own while this one watches the file in hand: when the file is
// abandoned, null comes back at once and the step finishes by itself, unloading what it made.
// `step` takes and returns a Bitmap and owns copies of everything it reads.
template <typename Step>
Bitmap Watched(const FileInHand& file, Bitmap bitmap, Step step) {
  if (!bitmap || file.Abandoned()) return Bitmap();
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    Bitmap result;
  };
  auto shared = std::make_shared<Shared>();
  auto run = [shared, step = std::move(step)](Bitmap input) mutable {
    Bitmap result = step(std::move(input));
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->result = std::move(result);
    shared->finished = true;
    shared->done.notify_all();
  };
  try {
    std::thread(run, std::move(bitmap)).detach();
  } catch (const std::system_error&) {
    return Bitmap();  // no thread to be had: as if memory ran out
  }
  std::unique_lock<std::mutex> lock(shared->mutex);
  while (!shared->finished) {
    if (file.Abandoned()) return Bitmap();
    shared->done.wait_for(lock, std::chrono::milliseconds(20));
  }
  return std::move(shared->result);
}

// The steps RunBitmapPipeline counts on the file in hand.
constexpr uint32_t kBitmapSteps = 12;

}  // namespace

bool RunBitmapPipeline(Session& session) {
  RunState& st = session.state;
  FileInHand& file = session.file;
  st.FailureReason.clear();
  st.WatermarkSkipped.clear();
  st.SourceBpp = 0;
  InstallFreeImageMessages();
  file.Begin(kBitmapSteps);
  // Between the steps: the file in hand may have been given up.
  const auto stopped = [&] {
    if (!file.Abandoned()) return false;
    st.FailureReason = kAbandonedReason;
    return true;
  };

  st.MetadataDropped.clear();
  PngMetadata metadata;
  Bitmap bitmap = LoadPngFile(st.InputPath, st.FailureReason, session.allowDirectRows, &metadata, &file);
  st.MetadataDropped = metadata.dropped;
  if (stopped()) return false;
  if (!bitmap) return false;
  file.Advance();
  st.SourceBpp = static_cast<int32_t>(FreeImage_GetBPP(bitmap.get()));
  int32_t width = static_cast<int32_t>(FreeImage_GetWidth(bitmap.get()));
  int32_t height = static_cast<int32_t>(FreeImage_GetHeight(bitmap.get()));
  const int32_t sourceWidth = width, sourceHeight = height;

  // Geometry first, so that every later step sees the final size:
  //   rotation, then resizing (each re-reads width and height).
  const Settings& settings = session.settings;
  bitmap = Watched(file, std::move(bitmap), [settings](Bitmap b) { return RotateStep(std::move(b), settings); });
  if (stopped()) return false;
  if (!bitmap) {
    st.FailureReason =
        "cannot rotate the image: the result would exceed the limit of 500 megapixels and "
        "65500 pixels a side, or memory ran out";
    return false;
  }
  file.Advance();
  width = static_cast<int32_t>(FreeImage_GetWidth(bitmap.get()));
  height = static_cast<int32_t>(FreeImage_GetHeight(bitmap.get()));
  bitmap = ResizeStep(std::move(bitmap), width, height, settings, &file);
  if (stopped()) return false;
  if (!bitmap) {
    ImageSize target = ResizeTarget(settings, width, height).value_or(ImageSize{});
    st.FailureReason = "cannot resize the image to " + SizeText(target.width, target.height) + " pixels";
    if (target.width > 0 && target.height > 0 && !WithinImageLimits(target.width, target.height))
      st.FailureReason += " (the limit is 500 megapixels and 65500 pixels a side)";
    return false;
  }
  file.Advance();
  width = static_cast<int32_t>(FreeImage_GetWidth(bitmap.get()));
  height = static_cast<int32_t>(FreeImage_GetHeight(bitmap.get()));

  // 16 bits per channel down to 8, keeping alpha for the flattening below.
  bitmap = NormalizeDeepImage(std::move(bitmap));
  bitmap = FlattenTransparency(std::move(bitmap));
  file.Advance();

  // Then flips, colour correction, greyscale, threshold, dither, and the frame.
  bitmap = FlipStep(std::move(bitmap), settings);
  file.Advance();
  // FreeImage's own passes over the whole picture, each a step of its own.
  bitmap =
      Watched(file, std::move(bitmap), [settings](Bitmap b) { return ColorCorrectionStep(std::move(b), settings); });
  file.Advance();
  bitmap = Watched(file, std::move(bitmap), [settings](Bitmap b) { return GreyscaleStep(std::move(b), settings); });
  file.Advance();
  bitmap = Watched(file, std::move(bitmap), [settings](Bitmap b) { return ThresholdStep(std::move(b), settings); });
  file.Advance();
  bitmap = Watched(file, std::move(bitmap), [settings](Bitmap b) { return DitherStep(std::move(b), settings); });
  if (stopped()) return false;
  file.Advance();
  bitmap = FrameStep(std::move(bitmap), width, height, settings);

  st.ImageWidth = width;
  st.ImageHeight = height;
  st.FrameNumber = 1;

  // Then the watermark, which may name the size above in its text.
  std::string watermarkSkipped;
  bitmap = WatermarkStep(std::move(bitmap), width, height, session, &watermarkSkipped);
  file.Advance();

  bitmap = ConvertBitDepth(session, std::move(bitmap), WantsGreyJpeg(metadata, st.Jpeg));
  st.WatermarkSkipped = watermarkSkipped;
  if (bitmap && !metadata.exif.empty()) {
    ExifChange change;
    change.reoriented = Reorients(settings);
    change.width = FreeImage_GetWidth(bitmap.get());
    change.height = FreeImage_GetHeight(bitmap.get());
    change.resized = change.width != uint32_t(sourceWidth) || change.height != uint32_t(sourceHeight);
    AdjustExif(metadata.exif, change);
  }
  if (stopped()) return false;
  file.Advance();
  if (PrepareOutputPath(session) && SaveBitmap(session, bitmap.get(), metadata, st.FailureReason)) {
    file.Advance();
    return true;
  }
  if (stopped()) return false;
  if (!watermarkSkipped.empty()) st.FailureReason += "; watermark picture skipped: " + watermarkSkipped;
  return false;
}

}  // namespace rastello
