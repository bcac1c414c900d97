#include "engine/stream/convert.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/jpeg/encode.h"
#include "engine/metadata/exif_tags.h"
#include "engine/metadata/metadata.h"
#include "engine/png/gamma.h"
#include "engine/png/layout.h"
#include "engine/png/metadata.h"
#include "engine/session/bitmap_path.h"
#include "engine/session/geometry.h"
#include "engine/session/metadata_choice.h"
#include "engine/session/naming.h"
#include "engine/stream/decode.h"
#include "engine/stream/input.h"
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

// The frame and watermark as row overlays. A colour image only: the bitmap path works on 24
// bits there, as the rows do. False when the file must take the bitmap path for them.
bool OverlaysFor(const RunPlan& plan, const NameValues& names, const StreamPlan& rows, const StreamShape& shape,
                 std::vector<RowOverlay>& overlays) {
  if (!plan.frame.on() && !HasWatermark(plan.watermark)) return true;
  return shape.channels() == 3 && rows.sourceBpp >= 24 &&
         PrepareOverlays(plan, names, names.ImageWidth, names.ImageHeight, overlays);
}

// The marker segments of the colour profile, EXIF data and text, as the bitmap path keeps them;
// what is left out goes to `dropped`.
std::vector<JpegSegment> KeptSegments(const StreamInput& in, const StreamShape& shape, const RunPlan& plan,
                                      std::vector<std::string>& dropped) {
  PngMetadata metadata = in.metadata;
  if (in.target && !metadata.exif.empty())
    AdjustExif(metadata.exif, ExifChange{false, true, uint32_t(in.target->width), uint32_t(in.target->height)});
  dropped = metadata.dropped;
  return JpegSegments(MetadataForJpeg(metadata, shape.channels(), plan.jpeg, plan.metadata, dropped));
}

// Inflates on one thread, resizes on a second when asked, and encodes on this one. The rows
// are converted on the thread that takes them (the encoder's or the resize's) and unfiltered
// on whichever side has time for it (BlockUnfilter). False when any of them gave up: the
// bitmap path then gives its own verdict.
bool EncodeStream(const StreamInput& in, const std::vector<RowOverlay>& overlays, const RunPlan& plan,
                  FileInHand& fileInHand, const ConvertOptions& options, std::vector<JpegSegment> segments,
                  JpegBytes& jpeg, FitReport& fit) {
  const StreamShape& shape = in.shape;
  // A resize takes the decoded rows on a thread of its own and lays the overlays on its rows.
  std::optional<StreamResize> resize;
  if (in.target) resize.emplace(plan.geometry.resize.filter, in.layout, shape, *in.target, overlays);
  const size_t rowBytes = resize ? resize->InRowBytes() : size_t(in.layout.width) * shape.channels();
  // The rows are made a small block at a time, as they are taken.
  const uint32_t rowsPerBlock = std::min(in.layout.height, uint32_t(std::max<size_t>(8, size_t(32) * 1024 / rowBytes)));
  const std::vector<RowOverlay> none;
  // Colours stored as the pixels are converted as their blocks are unfiltered, on either thread;
  // those of a transparent colour, once it is made alpha, as the rows are made.
  const bool colourBlocks =
      in.transform && (in.layout.colourType == 6 || (in.layout.colourType == 2 && !in.plan.alpha));
  RowMaker maker(in.layout, in.colours, in.plan, shape, in.gamma, resize ? none : overlays, rowBytes,
                 colourBlocks ? nullptr : in.transform.get());
  const InflateWay way = options.zlibInflate ? InflateWay::Zlib : InflateWay::Fast;

  // Raw rows go round in four blocks of whole rows, at least one of the widest, no larger than
  // all of them.
  constexpr int kRawBlocks = 4;
  size_t widest = 0;
  for (const PngPass& pass : PngPasses(in.layout)) widest = std::max(widest, 1 + pass.rowBytes);
  const size_t blockBytes = std::max<size_t>(widest, std::min<uint64_t>(uint64_t(128) * 1024, PngRowBytes(in.layout)));
  RowPipe raw(1, uint32_t(blockBytes + kUnfilterSlack), kRawBlocks);
  BlockUnfilter unfilter(in.layout, colourBlocks ? in.transform.get() : nullptr);
  MadeRows made(raw, unfilter, maker, rowBytes, rowsPerBlock);

  JpegJob job;
  job.width = in.target ? uint32_t(in.target->width) : in.layout.width;
  job.height = in.target ? uint32_t(in.target->height) : in.layout.height;
  job.components = shape.channels();
  job.options = plan.jpeg;
  job.pixelsPerMetreX = in.colours.pixelsPerMetreX;
  job.pixelsPerMetreY = in.colours.pixelsPerMetreY;
  job.segments = std::move(segments);
  if (options.room) job.room = &options.room;

  const int cores =
      options.encodeCores > 0 ? options.encodeCores : int(std::max(1u, std::thread::hardware_concurrency()));

  // Every stage counts its rows on the file in hand and gives up when it is abandoned.
  fileInHand.Begin(DecodedRows(in.layout) + job.height);
  raw.Watch(&fileInHand);
  made.Watch(&fileInHand);
  if (resize) resize->Out().Watch(&fileInHand);

  // A picture whose raw rows all fit in the pipe is inflated, then encoded, on this thread: for
  // an icon, starting a thread costs more than the overlap gains.
  if (!resize && PngRowBytes(in.layout) <= blockBytes * kRawBlocks) {
    PngRowCursor cursor(in.layout);
    int blocks = 0;
    while (!cursor.Done() && blocks <= kRawBlocks && cursor.Take(blockBytes) > 0) ++blocks;
    if (blocks <= kRawBlocks) {
      if (!InflateRows(in.png, in.layout, way, unfilter, raw)) return false;
      raw.Finish();
      return EncodeJpeg(job, 1, made, jpeg, fit, cores) && maker.Done();
    }
  }

  bool inflated = false;
  std::thread inflater([&] {
    inflated = InflateRows(in.png, in.layout, way, unfilter, raw);
    if (inflated)
      raw.Finish();
    else
      raw.Stop();
  });
  std::thread resizer;
  if (resize) resizer = std::thread([&] { resize->Run(made); });
  RowSource& rows = resize ? static_cast<RowSource&>(resize->Out()) : made;
  const bool encoded =
      EncodeJpeg(job, EncoderThreads(cores, in.layout, shape, in.target.has_value()), rows, jpeg, fit, cores);
  if (!encoded) {
    made.Stop();
    if (resize) resize->Out().Stop();
  }
  inflater.join();
  if (resizer.joinable()) resizer.join();
  return inflated && encoded && maker.Done();
}

}  // namespace

bool StreamablePlan(const RunPlan& plan) {
  return plan.OutputFormat == "jpg" && (plan.autoBpp() || plan.TargetBpp == 24) && !plan.geometry.reorients() &&
         !plan.colours.any();
}

StreamOutcome StreamConvert(const RunPlan& plan, const FileJob& job, FileInHand& fileInHand,
                            const ConvertOptions& options, FileResult& result) {
  if (!options.allowStreaming || !StreamablePlan(plan)) return StreamOutcome::NotStreamed;
  std::string unopened;  // the bitmap path says why
  InputFile file(OpenRegularFile(job.InputPath, unopened));
  StreamInput in;
  const InflateWay way = options.zlibInflate ? InflateWay::Zlib : InflateWay::Fast;
  if (!file || !ReadStreamInput(file.get(), plan, way, in)) return StreamOutcome::NotStreamed;
  const StreamPlan& rows = in.plan;
  const StreamShape& shape = in.shape;

  // What the bitmap path knows of the image before its frame and watermark, whose text may
  // name the size and depth.
  ImageFacts& facts = result.facts;
  facts.SourceBpp = rows.sourceBpp;
  facts.TargetBpp = plan.TargetBpp;  // until the rows are written: what a watermark's %bpp% shows
  facts.InputWidth = int32_t(in.layout.width);
  facts.InputHeight = int32_t(in.layout.height);
  facts.ImageWidth = in.target ? in.target->width : int32_t(in.layout.width);
  facts.ImageHeight = in.target ? in.target->height : int32_t(in.layout.height);
  facts.FrameNumber = 1;
  std::vector<RowOverlay> overlays;
  if (!OverlaysFor(plan, NamesOf(plan, job, facts), rows, shape, overlays)) return StreamOutcome::NotStreamed;
  // The overlays are held while the rows pass.
  uint64_t overlayBytes = 0;
  for (const RowOverlay& overlay : overlays) overlayBytes += overlay.rgba.size();
  if (options.room && overlayBytes > 0 && !options.room(overlayBytes)) {
    result.Fail(kAbandonedReason);
    return StreamOutcome::Failed;
  }

  std::vector<std::string> dropped;
  std::vector<JpegSegment> segments = KeptSegments(in, shape, plan, dropped);
  FitReport fit;
  if (!EncodeStream(in, overlays, plan, fileInHand, options, std::move(segments), result.jpeg, fit)) {
    result.jpeg.Release();
    if (fileInHand.Abandoned()) {
      result.Fail(kAbandonedReason);
      return StreamOutcome::Failed;
    }
    if (fit.overBudget) {
      result.Fail(OverBudgetReason(uint64_t(plan.jpeg.maxBytes), fit));
      return StreamOutcome::Failed;
    }
    return StreamOutcome::NotStreamed;  // the bitmap path gives its own verdict
  }
  facts.TargetBpp = rows.targetBpp;
  result.notes = std::move(dropped);
  result.colour = in.colour;
  result.quality = fit.quality;
  result.trials = fit.trials;
  result.score = fit.score;
  if (fit.targetMissed) result.notes.push_back(TargetMissedNote(fit));
  result.status = FileStatus::Converted;
  return StreamOutcome::Converted;
}

}  // namespace rastello
