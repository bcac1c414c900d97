#include "engine/stream/convert.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/jpeg/exif_tags.h"
#include "engine/jpeg/metadata.h"
#include "engine/png/gamma.h"
#include "engine/png/layout.h"
#include "engine/png/metadata.h"
#include "engine/session/bitmap_path.h"
#include "engine/session/formats.h"
#include "engine/session/geometry.h"
#include "engine/session/naming.h"
#include "engine/session/output.h"
#include "engine/session/session.h"
#include "engine/stream/decode.h"
#include "engine/stream/encode.h"
#include "engine/stream/plan.h"
#include "engine/stream/resize.h"
#include "engine/stream/row_pipe.h"
#include "platform/files.h"

namespace rastello {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// What the chunks before the pixels say, read once.
struct StreamInput {
  PngLayout layout;
  PngColours colours;
  std::optional<ImageSize> target;  // the new size of a resize
};

// The layout and colours of `file`, and whether it streams as far as they and the resize go;
// the file is left at its start.
bool ReadInput(std::FILE* file, const Settings& settings, StreamInput& in) {
  struct stat info;
  return ::fstat(::fileno(file), &info) == 0 && ReadPngLayout(file, uint64_t(info.st_size), in.layout) &&
         StreamableLayout(in.layout) && StreamableResize(settings, in.layout, in.target) &&
         std::fseek(file, 0, SEEK_SET) == 0 && ReadPngColours(file, in.colours) && std::fseek(file, 0, SEEK_SET) == 0;
}

// How the rows reproduce what the bitmap path would save. A palette partly flattening to
// greys is saved grey when the pixels use only those, which a first reading finds out.
StreamPlan PlanFile(std::FILE* file, const StreamInput& in, const SampleGamma& gamma, const RunState& st) {
  StreamPlan plan = PlanStream(in.layout, in.colours, gamma, st.AutoBpp ? 0 : st.TargetBpp);
  if (in.target) PlanResize(in.layout, in.colours, plan);
  if (plan.streams && plan.scanPalette) {
    std::array<bool, 256> used{};
    plan.streams = UsedEntries(file, in.layout, used);
    plan.grey = GreyWithEntries(plan, used);
    if (!plan.grey) plan.targetBpp = AutoBitDepth(st.OutputFormat, 24);
  }
  return plan;
}

StreamShape ShapeFor(const StreamPlan& plan, const StreamInput& in) {
  StreamShape shape;
  shape.alpha = plan.alpha;
  shape.grey = plan.grey;
  shape.keepAlpha = plan.alpha && in.target;
  shape.keepWide = in.layout.bitDepth == 16 && in.target;
  return shape;
}

// The frame and watermark as row overlays. A colour image only: the bitmap path works on 24
// bits there, as the rows do. False when the file must take the bitmap path for them.
bool OverlaysFor(const Session& session, const StreamPlan& plan, const StreamShape& shape,
                 std::vector<RowOverlay>& overlays) {
  if (session.settings.DoFrame == 0 && session.settings.DoWatermark == 0) return true;
  return shape.channels() == 3 && plan.sourceBpp >= 24 &&
         PrepareOverlays(session, session.state.ImageWidth, session.state.ImageHeight, overlays);
}

// The colour profile and EXIF data, as the bitmap path keeps them; what is left out goes to
// `dropped`.
JpegMetadata KeptMetadata(std::FILE* file, const StreamInput& in, const StreamShape& shape, int32_t saveFlags,
                          std::vector<std::string>& dropped) {
  PngMetadata metadata = ReadPngMetadata(file, in.layout);
  if (in.target && !metadata.exif.empty())
    AdjustExif(metadata.exif, ExifChange{false, true, uint32_t(in.target->width), uint32_t(in.target->height)});
  dropped = metadata.dropped;
  return MetadataForJpeg(metadata, shape.channels(), saveFlags, dropped);
}

// Decodes on one thread, resizes on a second when asked, and encodes on this one. False when
// any of them gave up: the bitmap path then gives its own verdict.
bool EncodeStream(std::FILE* file, const StreamInput& in, const StreamPlan& plan, const StreamShape& shape,
                  const SampleGamma& gamma, const std::vector<RowOverlay>& overlays, Session& session,
                  const JpegMetadata& kept, JpegBytes& jpeg) {
  // A resize takes the decoded rows on a thread of its own and lays the overlays on its rows.
  std::optional<StreamResize> resize;
  if (in.target)
    resize.emplace(ResizeFilter(session.settings.ImageResizeAlgorithm), in.layout, shape, *in.target, overlays);
  const size_t rowBytes = resize ? resize->InRowBytes() : size_t(in.layout.width) * shape.channels();
  // Blocks of about 256 KiB, four of them, but no more rows than the picture has.
  constexpr int kBlocks = 4;
  const uint32_t rowsPerBlock =
      uint32_t(std::min<size_t>(std::max<size_t>(8, (size_t(256) * 1024) / rowBytes), std::max(in.layout.height, 1u)));
  const uint32_t blocks = std::min<uint32_t>(kBlocks, (in.layout.height + rowsPerBlock - 1) / rowsPerBlock);
  RowPipe pipe(rowBytes, rowsPerBlock, int(std::max(blocks, 1u)));

  PngLayout encodedLayout = in.layout;
  if (in.target) {
    encodedLayout.width = uint32_t(in.target->width);
    encodedLayout.height = uint32_t(in.target->height);
  }
  const std::vector<RowOverlay> none;

  // Every stage counts its rows on the file in hand and gives up when it is abandoned.
  session.file.Begin(DecodedRows(in.layout) + encodedLayout.height);
  pipe.Watch(&session.file);
  if (resize) resize->Out().Watch(&session.file);

  // A picture whose rows all fit in the pipe is decoded, then encoded, on this thread: for an
  // icon, starting a thread costs more than the overlap gains.
  if (!resize && uint64_t(in.layout.height) <= uint64_t(rowsPerBlock) * kBlocks) {
    const bool decoded = DecodeRows(file, in.layout, plan, shape, gamma, overlays, pipe);
    if (!decoded) return false;
    pipe.Finish();
    return EncodeRows(encodedLayout, shape, session.state.SaveFlags, in.colours.pixelsPerMetreX,
                      in.colours.pixelsPerMetreY, kept, pipe, jpeg);
  }

  bool decoded = false;
  std::thread decoder([&] {
    decoded = DecodeRows(file, in.layout, plan, shape, gamma, resize ? none : overlays, pipe);
    if (decoded)
      pipe.Finish();
    else
      pipe.Stop();
  });
  std::thread resizer;
  if (resize) resizer = std::thread([&] { resize->Run(pipe); });
  const bool encoded = EncodeRows(encodedLayout, shape, session.state.SaveFlags, in.colours.pixelsPerMetreX,
                                  in.colours.pixelsPerMetreY, kept, resize ? resize->Out() : pipe, jpeg);
  if (!encoded) {
    pipe.Stop();
    if (resize) resize->Out().Stop();
  }
  decoder.join();
  if (resizer.joinable()) resizer.join();
  return decoded && encoded;
}

}  // namespace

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
  InputFile file(std::fopen(st.InputPath.c_str(), "rb"));
  StreamInput in;
  if (!file || !ReadInput(file.get(), session.settings, in)) return StreamOutcome::NotStreamed;
  const SampleGamma gamma(in.layout);
  const StreamPlan plan = PlanFile(file.get(), in, gamma, st);
  if (!plan.streams) return StreamOutcome::NotStreamed;
  const StreamShape shape = ShapeFor(plan, in);

  // What the bitmap path knows of the image before its frame and watermark, whose text may
  // name the size and depth.
  st.SourceBpp = plan.sourceBpp;
  st.ImageWidth = in.target ? in.target->width : int32_t(in.layout.width);
  st.ImageHeight = in.target ? in.target->height : int32_t(in.layout.height);
  st.FrameNumber = 1;
  std::vector<RowOverlay> overlays;
  if (!OverlaysFor(session, plan, shape, overlays)) return StreamOutcome::NotStreamed;

  std::vector<std::string> dropped;
  const JpegMetadata kept = KeptMetadata(file.get(), in, shape, st.SaveFlags, dropped);
  JpegBytes jpeg;
  if (!EncodeStream(file.get(), in, plan, shape, gamma, overlays, session, kept, jpeg)) {
    if (session.file.Abandoned()) {
      st.FailureReason = kAbandonedReason;
      return StreamOutcome::Failed;
    }
    return StreamOutcome::NotStreamed;  // the bitmap path gives its own verdict
  }
  file.reset();

  st.TargetBpp = plan.targetBpp;
  st.MetadataDropped = std::move(dropped);
  const bool written = PrepareOutputPath(session) && WriteOutput(session, jpeg.data, jpeg.size, st.FailureReason);
  return written ? StreamOutcome::Converted : StreamOutcome::Failed;
}

}  // namespace rastello
