#include "engine/bitmap/pipeline.h"

#include <string>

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
  if (dib && st.FormatId == FIF_JPEG && FreeImage_GetBPP(dib) == 8 && FreeImage_GetColorType(dib) == FIC_MINISWHITE)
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
  bool ok = FreeImage_SaveToMemory(static_cast<FREE_IMAGE_FORMAT>(st.FormatId), dib, memory, st.SaveFlags);
  BYTE* data = nullptr;
  DWORD size = 0;
  if (ok) ok = FreeImage_AcquireMemory(memory, &data, &size) && size > 0;
  // The JPEG's metadata goes after its JFIF marker, where the row-by-row path writes it.
  std::string withMetadata;
  if (ok && st.FormatId == FIF_JPEG) {
    const JpegMetadata kept = MetadataForJpeg(metadata, JpegComponents(dib), st.SaveFlags, st.MetadataDropped);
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
  } else if (!WriteOutput(session, data, size, reason)) {
    ok = false;
  }
  FreeImage_CloseMemory(memory);
  return ok;
}

}  // namespace

bool RunBitmapPipeline(Session& session) {
  RunState& st = session.state;
  st.FailureReason.clear();
  st.WatermarkSkipped.clear();
  st.SourceBpp = 0;
  InstallFreeImageMessages();

  st.MetadataDropped.clear();
  PngMetadata metadata;
  Bitmap bitmap =
      LoadPngFile(st.InputPath, st.FailureReason, session.allowDirectRows && st.FormatId == FIF_JPEG, &metadata);
  st.MetadataDropped = metadata.dropped;
  if (!bitmap) return false;
  st.SourceBpp = static_cast<int32_t>(FreeImage_GetBPP(bitmap.get()));
  int32_t width = static_cast<int32_t>(FreeImage_GetWidth(bitmap.get()));
  int32_t height = static_cast<int32_t>(FreeImage_GetHeight(bitmap.get()));
  const int32_t sourceWidth = width, sourceHeight = height;

  // Geometry first, so that every later step sees the final size:
  //   rotation, then resizing (each re-reads width and height).
  const Settings& settings = session.settings;
  bitmap = RotateStep(std::move(bitmap), settings);
  if (!bitmap) {
    st.FailureReason = "cannot rotate the image: the result would exceed the limit of 500 megapixels and "
                       "65500 pixels a side, or memory ran out";
    return false;
  }
  width = static_cast<int32_t>(FreeImage_GetWidth(bitmap.get()));
  height = static_cast<int32_t>(FreeImage_GetHeight(bitmap.get()));
  bitmap = ResizeStep(std::move(bitmap), width, height, settings);
  if (!bitmap) {
    ImageSize target = ResizeTarget(settings, width, height).value_or(ImageSize{});
    st.FailureReason = "cannot resize the image to " + SizeText(target.width, target.height) + " pixels";
    if (target.width > 0 && target.height > 0 && !WithinImageLimits(target.width, target.height))
      st.FailureReason += " (the limit is 500 megapixels and 65500 pixels a side)";
    return false;
  }
  width = static_cast<int32_t>(FreeImage_GetWidth(bitmap.get()));
  height = static_cast<int32_t>(FreeImage_GetHeight(bitmap.get()));

  // 16 bits per channel down to 8, keeping alpha for the flattening below.
  bitmap = NormalizeDeepImage(std::move(bitmap));
  bitmap = FlattenTransparency(std::move(bitmap));

  // Then flips, colour correction, greyscale, threshold, dither, and the frame.
  bitmap = FlipStep(std::move(bitmap), settings);
  bitmap = ColorCorrectionStep(std::move(bitmap), settings);
  bitmap = GreyscaleStep(std::move(bitmap), settings);
  bitmap = ThresholdStep(std::move(bitmap), settings);
  bitmap = DitherStep(std::move(bitmap), settings);
  bitmap = FrameStep(std::move(bitmap), width, height, settings);

  st.ImageWidth = width;
  st.ImageHeight = height;
  st.FrameNumber = 1;

  // Then the watermark, which may name the size above in its text.
  std::string watermarkSkipped;
  bitmap = WatermarkStep(std::move(bitmap), width, height, session, &watermarkSkipped);

  bitmap = ConvertBitDepth(session, std::move(bitmap));
  st.WatermarkSkipped = watermarkSkipped;
  if (bitmap && !metadata.exif.empty()) {
    ExifChange change;
    change.reoriented = Reorients(settings);
    change.width = FreeImage_GetWidth(bitmap.get());
    change.height = FreeImage_GetHeight(bitmap.get());
    change.resized = change.width != uint32_t(sourceWidth) || change.height != uint32_t(sourceHeight);
    AdjustExif(metadata.exif, change);
  }
  if (PrepareOutputPath(session) && SaveBitmap(session, bitmap.get(), metadata, st.FailureReason)) return true;
  if (!watermarkSkipped.empty()) st.FailureReason += "; watermark picture skipped: " + watermarkSkipped;
  return false;
}

}  // namespace rastello
