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

// The marker segments of the colour profile, EXIF data and text, as the bitmap path keeps them
// for a picture made at `target` (or its own size); what is left out goes to `dropped`.
std::vector<JpegSegment> KeptSegments(const StreamInput& in, const std::optional<ImageSize>& target,
                                      const StreamShape& shape, const RunPlan& plan,
                                      std::vector<std::string>& dropped) {
  PngMetadata metadata = in.metadata;
  if (target && !metadata.exif.empty())
    AdjustExif(metadata.exif, ExifChange{false, true, uint32_t(target->width), uint32_t(target->height)});
  dropped = metadata.dropped;
  return JpegSegments(MetadataForJpeg(metadata, shape.channels(), plan.jpeg, plan.metadata, dropped));
}

// What a resize lays on its own rows leaves none for the decoder's.
const std::vector<RowOverlay> kNoOverlays;

// The decoding side of a streamed file: raw rows inflated into a pipe of a few blocks (on a
// thread of its own, or here for a small picture), unfiltered on whichever side has time for
// it (BlockUnfilter) and made into finished rows of `rowBytes` as they are taken.
class StreamDecoder {
 public:
  // Raw rows go round in four blocks of whole rows, at least one of the widest, no larger
  // than all of them.
  static constexpr int kRawBlocks = 4;

  StreamDecoder(const StreamInput& in, const std::vector<RowOverlay>& overlays, size_t rowBytes,
                const ConvertOptions& options)
      : in_(in),
        way_(options.zlibInflate ? InflateWay::Zlib : InflateWay::Fast),
        // Colours stored as the pixels are converted as their blocks are unfiltered, on either
        // thread; those of a transparent colour, once it is made alpha, as the rows are made.
        colourBlocks_(in.transform && (in.layout.colourType == 6 || (in.layout.colourType == 2 && !in.plan.alpha))),
        blockBytes_(BlockBytes(in.layout)),
        // The rows are made a small block at a time, as they are taken.
        rowsPerBlock_(std::min(in.layout.height, uint32_t(std::max<size_t>(8, size_t(32) * 1024 / rowBytes)))),
        maker_(in.layout, in.colours, in.plan, in.shape, in.gamma, overlays, rowBytes,
               colourBlocks_ ? nullptr : in.transform.get()),
        raw_(1, uint32_t(blockBytes_ + kUnfilterSlack), kRawBlocks),
        unfilter_(in.layout, colourBlocks_ ? in.transform.get() : nullptr),
        made_(raw_, unfilter_, maker_, rowBytes, rowsPerBlock_) {}
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;
  ~StreamDecoder() {
    if (inflater_.joinable()) inflater_.join();
  }

  // The finished rows, a block at a time.
  MadeRows& Made() { return made_; }
  uint32_t RowsPerBlock() const { return rowsPerBlock_; }
  // Every stage counts its rows on the file in hand and gives up when it is abandoned.
  void Watch(FileInHand* file) {
    raw_.Watch(file);
    made_.Watch(file);
  }

  // Whether every raw row fits the pipe at once: an icon, for which starting a thread costs
  // more than the overlap gains.
  bool FitsThePipe() const {
    if (PngRowBytes(in_.layout) > blockBytes_ * kRawBlocks) return false;
    PngRowCursor cursor(in_.layout);
    int blocks = 0;
    while (!cursor.Done() && blocks <= kRawBlocks && cursor.Take(blockBytes_) > 0) ++blocks;
    return blocks <= kRawBlocks;
  }
  // Inflates every raw row on this thread (a picture that FitsThePipe).
  bool InflateHere() {
    inflated_ = InflateRows(in_.png, in_.layout, way_, unfilter_, raw_);
    if (inflated_) raw_.Finish();
    return inflated_;
  }
  // Inflates on a thread of its own; Finish waits for it.
  void StartInflating() {
    inflater_ = std::thread([this] {
      inflated_ = InflateRows(in_.png, in_.layout, way_, unfilter_, raw_);
      if (inflated_)
        raw_.Finish();
      else
        raw_.Stop();
    });
  }
  // Whether every row was inflated and made, once the inflating is over.
  bool Finish() {
    if (inflater_.joinable()) inflater_.join();
    return inflated_ && maker_.Done();
  }

 private:
  static size_t BlockBytes(const PngLayout& layout) {
    size_t widest = 0;
    for (const PngPass& pass : PngPasses(layout)) widest = std::max(widest, 1 + pass.rowBytes);
    return std::max<size_t>(widest, std::min<uint64_t>(uint64_t(128) * 1024, PngRowBytes(layout)));
  }

  const StreamInput& in_;
  const InflateWay way_;
  const bool colourBlocks_;
  const size_t blockBytes_;
  const uint32_t rowsPerBlock_;
  RowMaker maker_;
  RowPipe raw_;
  BlockUnfilter unfilter_;
  MadeRows made_;
  std::thread inflater_;
  bool inflated_ = false;
};

// The cores an encoder may keep busy.
int EncodeCores(const ConvertOptions& options) {
  return options.encodeCores > 0 ? options.encodeCores : int(std::max(1u, std::thread::hardware_concurrency()));
}

// The JPEG of one streamed output: the picture's rows at `target` (or its own size), with the
// plan's options and the marker segments it keeps.
JpegJob StreamJob(const StreamInput& in, const std::optional<ImageSize>& target, const RunPlan& plan,
                  std::vector<JpegSegment> segments, const ConvertOptions& options) {
  JpegJob job;
  job.width = target ? uint32_t(target->width) : in.layout.width;
  job.height = target ? uint32_t(target->height) : in.layout.height;
  job.components = in.shape.channels();
  job.options = plan.jpeg;
  job.pixelsPerMetreX = in.colours.pixelsPerMetreX;
  job.pixelsPerMetreY = in.colours.pixelsPerMetreY;
  job.segments = std::move(segments);
  if (options.room) job.room = &options.room;
  return job;
}

// Inflates on one thread, resizes on a second when asked, and encodes on this one. The rows
// are converted on the thread that takes them (the encoder's or the resize's). False when any
// of them gave up: the bitmap path then gives its own verdict.
bool EncodeStream(const StreamInput& in, const std::vector<RowOverlay>& overlays, const RunPlan& plan,
                  FileInHand& fileInHand, const ConvertOptions& options, std::vector<JpegSegment> segments,
                  JpegBytes& jpeg, FitReport& fit) {
  const StreamShape& shape = in.shape;
  // A resize takes the decoded rows on a thread of its own and lays the overlays on its rows.
  std::optional<StreamResize> resize;
  if (in.target) resize.emplace(plan.geometry.resize.filter, in.layout, shape, *in.target, overlays);
  const size_t rowBytes = resize ? resize->InRowBytes() : size_t(in.layout.width) * shape.channels();
  StreamDecoder decoder(in, resize ? kNoOverlays : overlays, rowBytes, options);
  MadeRows& made = decoder.Made();
  JpegJob job = StreamJob(in, in.target, plan, std::move(segments), options);
  if (options.keepRows) job.kept = options.keepRows->Keep(job.width, job.height, job.components);
  const int cores = EncodeCores(options);

  fileInHand.Begin(DecodedRows(in.layout) + job.height);
  decoder.Watch(&fileInHand);
  if (resize) resize->Out().Watch(&fileInHand);

  if (!resize && decoder.FitsThePipe())
    return decoder.InflateHere() && EncodeJpeg(job, 1, made, jpeg, fit, cores) && decoder.Finish();

  decoder.StartInflating();
  std::thread resizer;
  if (resize) resizer = std::thread([&] { resize->Run(made); });
  RowSource& rows = resize ? static_cast<RowSource&>(resize->Out()) : made;
  const bool encoded =
      EncodeJpeg(job, EncoderThreads(cores, in.layout, shape, in.target.has_value()), rows, jpeg, fit, cores);
  if (!encoded) {
    made.Stop();
    if (resize) resize->Out().Stop();
  }
  if (resizer.joinable()) resizer.join();
  return decoder.Finish() && encoded;
}

// One output of a ladder: its resampler with its own band state, and the encoder of its rows.
struct LadderStream {
  std::optional<ImageSize> target;
  std::vector<RowOverlay> overlays;
  std::optional<StreamResize> resize;
  JpegJob job;
  JpegBytes jpeg;
  FitReport fit;
  std::vector<std::string> dropped;
  bool encoded = false;
};

// Inflates once and makes every block of rows once, on this thread, into blocks that every
// output's resampler takes in turn; each output resamples and encodes on threads of its own.
// The memory is that of the rows in flight and the JPEGs as they grow, whatever the number of
// outputs.
bool EncodeLadder(const StreamInput& in, std::vector<LadderStream>& outputs, FileInHand& fileInHand,
                  const ConvertOptions& options) {
  const size_t rowBytes = outputs.front().resize->InRowBytes();
  StreamDecoder decoder(in, kNoOverlays, rowBytes, options);
  MadeRows& made = decoder.Made();
  // A block a taker uses, one being made, and room for the quicker takers to go on.
  RowFanOut fan(rowBytes, decoder.RowsPerBlock(), int(std::min<size_t>(outputs.size(), 4)) + 2, outputs.size());

  uint64_t rows = DecodedRows(in.layout);
  for (const LadderStream& out : outputs) rows += out.job.height;
  fileInHand.Begin(rows);
  decoder.Watch(&fileInHand);
  for (LadderStream& out : outputs) out.resize->Out().Watch(&fileInHand);

  decoder.StartInflating();
  std::vector<std::thread> threads;
  for (size_t k = 0; k < outputs.size(); ++k) {
    LadderStream& out = outputs[k];
    RowSource& taken = fan.Taker(k);
    threads.emplace_back([&out, &taken] { out.resize->Run(taken); });
    threads.emplace_back([&out, &taken] {
      out.encoded = EncodeJpeg(out.job, 1, out.resize->Out(), out.jpeg, out.fit, 1);
      if (!out.encoded) {
        out.resize->Out().Stop();
        taken.Stop();
      }
    });
  }
  while (RowBlock* block = fan.TakeEmpty()) {
    block->rows = made.TakeInto(block->pixels.data(), fan.rowsPerBlock());
    if (block->rows == 0) {
      fan.PutBack(block);
      break;
    }
    fan.PutFull(block);
  }
  const bool fed = !fan.stopped() && !made.stopped();
  if (fed) {
    fan.Finish();
  } else {
    made.Stop();
    fan.Stop();
  }
  for (std::thread& t : threads) t.join();
  bool encoded = true;
  for (const LadderStream& out : outputs) encoded = encoded && out.encoded;
  return decoder.Finish() && fed && encoded;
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
  std::vector<JpegSegment> segments = KeptSegments(in, in.target, shape, plan, dropped);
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
  result.scores = fit.scores;
  if (fit.targetMissed) result.notes.push_back(TargetMissedNote(fit));
  result.status = FileStatus::Converted;
  return StreamOutcome::Converted;
}

StreamOutcome StreamConvertLadder(const std::vector<RunPlan>& plans, const FileJob& job, FileInHand& fileInHand,
                                  const ConvertOptions& options, std::vector<FileResult>& results) {
  if (plans.empty() || !options.allowStreaming || !StreamablePlan(plans.front())) return StreamOutcome::NotStreamed;
  std::string unopened;
  InputFile file(OpenRegularFile(job.InputPath, unopened));
  StreamInput in;
  const InflateWay way = options.zlibInflate ? InflateWay::Zlib : InflateWay::Fast;
  // Every output resizes, so the rows come from the decoder alike for all of them.
  if (!file || !ReadStreamInput(file.get(), plans.front(), way, in) || !in.target) return StreamOutcome::NotStreamed;
  const StreamPlan& rows = in.plan;
  const StreamShape& shape = in.shape;

  results.clear();
  results.resize(plans.size());
  std::vector<LadderStream> outputs(plans.size());
  uint64_t overlayBytes = 0;
  for (size_t k = 0; k < plans.size(); ++k) {
    const RunPlan& plan = plans[k];
    LadderStream& out = outputs[k];
    if (!StreamablePlan(plan) || !StreamableResize(plan.geometry.resize, in.layout, out.target) || !out.target)
      return StreamOutcome::NotStreamed;
    ImageFacts& facts = results[k].facts;
    facts.SourceBpp = rows.sourceBpp;
    facts.TargetBpp = plan.TargetBpp;
    facts.InputWidth = int32_t(in.layout.width);
    facts.InputHeight = int32_t(in.layout.height);
    facts.ImageWidth = out.target->width;
    facts.ImageHeight = out.target->height;
    facts.FrameNumber = 1;
    if (!OverlaysFor(plan, NamesOf(plan, job, facts), rows, shape, out.overlays)) return StreamOutcome::NotStreamed;
    for (const RowOverlay& overlay : out.overlays) overlayBytes += overlay.rgba.size();
    out.resize.emplace(plan.geometry.resize.filter, in.layout, shape, *out.target, out.overlays);
    out.job = StreamJob(in, out.target, plan, KeptSegments(in, out.target, shape, plan, out.dropped), options);
  }
  auto failAll = [&](const std::string& reason) {
    for (FileResult& result : results) result.Fail(reason);
    return StreamOutcome::Failed;
  };
  if (options.room && overlayBytes > 0 && !options.room(overlayBytes)) return failAll(kAbandonedReason);

  if (!EncodeLadder(in, outputs, fileInHand, options)) {
    if (fileInHand.Abandoned()) return failAll(kAbandonedReason);
    bool overBudget = false;
    for (const LadderStream& out : outputs) overBudget = overBudget || out.fit.overBudget;
    if (!overBudget) return StreamOutcome::NotStreamed;  // the bitmap path gives its own verdict
  }
  for (size_t k = 0; k < plans.size(); ++k) {
    LadderStream& out = outputs[k];
    FileResult& result = results[k];
    if (!out.encoded) {
      result.Fail(out.fit.overBudget ? OverBudgetReason(uint64_t(plans[k].jpeg.maxBytes), out.fit)
                                     : "not converted: another output of the picture failed");
      continue;
    }
    result.jpeg = std::move(out.jpeg);
    result.facts.TargetBpp = rows.targetBpp;
    result.notes = std::move(out.dropped);
    result.colour = in.colour;
    result.quality = out.fit.quality;
    result.trials = out.fit.trials;
    result.score = out.fit.score;
    result.scores = out.fit.scores;
    if (out.fit.targetMissed) result.notes.push_back(TargetMissedNote(out.fit));
    result.status = FileStatus::Converted;
  }
  return StreamOutcome::Converted;
}

}  // namespace rastello
