#include "engine/stream.h"

#include <png.h>
#include <sys/stat.h>

#include <array>
#include <optional>
#include <thread>
#include <vector>

#include "engine/exif_tags.h"
#include "engine/formats.h"
#include "engine/jpeg_metadata.h"
#include "engine/jpeg_rows.h"
#include "engine/naming.h"
#include "engine/pipeline.h"
#include "engine/png_gamma.h"
#include "engine/png_metadata.h"
#include "engine/row_pipe.h"
#include "engine/session.h"
#include "engine/stream_decode.h"
#include "engine/stream_plan.h"
#include "engine/stream_resize.h"
#include "engine/steps/steps.h"
#include "platform/files.h"

namespace rastello {

bool StreamableSettings(const Session& session) {
  const Settings& s = session.settings;
  const RunState& st = session.state;
  const bool rotates = s.DoImageRotation && s.ImageRotation >= 1 && s.ImageRotation <= 359;
  return session.allowStreaming && st.FormatId == FIF_JPEG && st.OutputFormat == "jpg" &&
         (st.AutoBpp || st.TargetBpp == 24) && !rotates && !s.DoImageFlipHorizontal && !s.DoImageFlipVertical &&
         !s.DoImageColorCorrection && !s.DoImageGreyscale && !s.DoImageThreshold && !s.DoImageDither;
}

StreamOutcome StreamConvert(Session& session) {
  if (!StreamableSettings(session)) return StreamOutcome::NotStreamed;
  RunState& st = session.state;
  std::FILE* file = std::fopen(st.InputPath.c_str(), "rb");
  if (!file) return StreamOutcome::NotStreamed;
  struct stat info;
  PngLayout layout;
  PngColours colours;
  std::optional<ImageSize> target;  // the new size of a resize
  const bool qualifies = ::fstat(::fileno(file), &info) == 0 &&
                         ReadPngLayout(file, uint64_t(info.st_size), layout) && StreamableLayout(layout) &&
                         StreamableResize(session.settings, layout, target) &&
                         std::fseek(file, 0, SEEK_SET) == 0 && ReadPngColours(file, colours) &&
                         std::fseek(file, 0, SEEK_SET) == 0;
  const SampleGamma gamma(layout);
  StreamPlan plan;
  if (qualifies) plan = PlanStream(layout, colours, gamma, st.AutoBpp ? 0 : st.TargetBpp);
  if (target) PlanResize(layout, colours, plan);
  // A palette partly flattening to greys is saved grey when the pixels use only those.
  std::array<bool, 256> used{};
  if (plan.streams && plan.scanPalette) {
    plan.streams = UsedEntries(file, layout, used);
    plan.grey = GreyWithEntries(plan, used);
    if (!plan.grey) plan.targetBpp = AutoBitDepth(st.OutputFormat, 24);
  }
  if (!plan.streams) {
    std::fclose(file);
    return StreamOutcome::NotStreamed;
  }
  const uint32_t dpmX = colours.pixelsPerMetreX, dpmY = colours.pixelsPerMetreY;

  StreamShape shape;
  shape.alpha = plan.alpha;
  shape.grey = plan.grey;
  shape.keepAlpha = plan.alpha && target;
  shape.keepWide = layout.bitDepth == 16 && target;
  const int32_t sourceBpp = plan.sourceBpp, targetBpp = plan.targetBpp;

  // What the bitmap path knows of the image before its frame and watermark, whose text may
  // name the size and depth.
  st.SourceBpp = sourceBpp;
  st.ImageWidth = target ? target->width : int32_t(layout.width);
  st.ImageHeight = target ? target->height : int32_t(layout.height);
  st.FrameNumber = 1;

  // A frame or watermark on a colour image: the bitmap path works on 24 bits there, as the
  // rows do.
  std::vector<RowOverlay> overlays;
  if (session.settings.DoFrame != 0 || session.settings.DoWatermark != 0) {
    if (shape.channels() != 3 || sourceBpp < 24 ||
        !PrepareOverlays(session, st.ImageWidth, st.ImageHeight, overlays)) {
      std::fclose(file);
      return StreamOutcome::NotStreamed;
    }
  }

  // The colour profile and EXIF data, as the bitmap path keeps them.
  PngMetadata metadata = ReadPngMetadata(file, layout);
  if (target && !metadata.exif.empty())
    AdjustExif(metadata.exif, ExifChange{false, true, uint32_t(target->width), uint32_t(target->height)});
  std::vector<std::string> dropped = metadata.dropped;
  const JpegMetadata kept = MetadataForJpeg(metadata, shape.channels(), st.SaveFlags, dropped);

  // A resize takes the decoded rows on a thread of its own and lays the overlays on its rows.
  std::optional<StreamResize> resize;
  if (target)
    resize.emplace(ResizeFilter(session.settings.ImageResizeAlgorithm), layout, shape, *target, overlays);
  const size_t rowBytes = resize ? resize->InRowBytes() : size_t(layout.width) * shape.channels();
  const uint32_t rowsPerBlock = uint32_t(std::max<size_t>(8, (256 * 1024) / rowBytes));
  RowPipe pipe(rowBytes, rowsPerBlock, 4);

  PngLayout encodedLayout = layout;
  if (target) {
    encodedLayout.width = uint32_t(target->width);
    encodedLayout.height = uint32_t(target->height);
  }
  const std::vector<RowOverlay> none;

  // Every stage counts its rows on the file in hand and gives up when it is abandoned.
  session.file.Begin(DecodedRows(layout) + encodedLayout.height);
  pipe.Watch(&session.file);
  if (resize) resize->Out().Watch(&session.file);

  bool decoded = false;
  std::thread decoder([&] {
    decoded = DecodeRows(file, layout, plan, shape, gamma, resize ? none : overlays, pipe);
    if (decoded)
      pipe.Finish();
    else
      pipe.Stop();
  });
  std::thread resizer;
  if (resize) resizer = std::thread([&] { resize->Run(pipe); });
  JpegBytes jpeg;
  const bool encoded =
      EncodeRows(encodedLayout, shape, st.SaveFlags, dpmX, dpmY, kept, resize ? resize->Out() : pipe, jpeg);
  if (!encoded) {
    pipe.Stop();
    if (resize) resize->Out().Stop();
  }
  decoder.join();
  if (resizer.joinable()) resizer.join();
  std::fclose(file);
  if (session.file.Abandoned()) {
    st.FailureReason = kAbandonedReason;
    return StreamOutcome::Failed;
  }
  if (!decoded || !encoded) return StreamOutcome::NotStreamed;  // the bitmap path gives its own verdict

  st.TargetBpp = targetBpp;
  st.MetadataDropped = std::move(dropped);
  const bool written =
      PrepareOutputPath(session) && WriteFileAtomically(st.OutputPath, jpeg.data, jpeg.size, st.FailureReason);
  return written ? StreamOutcome::Converted : StreamOutcome::Failed;
}

}  // namespace rastello
