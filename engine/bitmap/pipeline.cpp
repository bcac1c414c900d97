#include "engine/bitmap/pipeline.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/bitmap/bitmap.h"
#include "engine/bitmap/depth.h"
#include "engine/bitmap/load_png.h"
#include "engine/bitmap/messages.h"
#include "engine/bitmap/steps/steps.h"
#include "engine/jpeg/encode.h"
#include "engine/metadata/exif_tags.h"
#include "engine/metadata/metadata.h"
#include "engine/png/metadata.h"
#include "engine/session/colour.h"
#include "engine/session/colour_choice.h"
#include "engine/session/geometry.h"
#include "engine/session/naming.h"

namespace rastello {

namespace {

// What the steps hand on to each other.
struct Work {
  const RunPlan& plan;
  const FileJob& job;
  FileInHand& file;
  const ConvertOptions& options;
  FileResult& result;
  Bitmap bitmap;
  PngMetadata metadata;
  int32_t width = 0, height = 0;
  std::string watermarkSkipped;
  // The units of the file's progress where the step in hand starts, and the step's own.
  uint32_t stepStart = 0, stepUnits = 0;
  // A ladder's picture as the steps before the resize left it, kept for the next outputs: the
  // resize makes this output's bitmap from it.
  FIBITMAP* source = nullptr;

  void Measure() {
    width = static_cast<int32_t>(FreeImage_GetWidth(bitmap.get()));
    height = static_cast<int32_t>(FreeImage_GetHeight(bitmap.get()));
  }
};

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

bool Load(Work& w) {
  FileResult& r = w.result;
  std::string reason;
  // The load moves the file's progress as the file is read: it is the longest step of many files.
  const LoadProgress progress = [&w](double share) { w.file.Reach(w.stepStart + uint32_t(share * w.stepUnits)); };
  // The colours are planned once the chunks are read, as the streamed path plans them.
  const ColourPlanner colours = [&w](const PngLayout& layout, PngMetadata& metadata) {
    PngColourPlan plan = PlanPngColours(layout, metadata, w.plan.colour, CarriesProfile(w.plan.metadata, w.plan.jpeg));
    w.result.colour = plan.report;
    return plan;
  };
  w.bitmap = LoadPngFile(w.job.InputPath, reason, w.options.allowDirectRows, &w.metadata, &w.file, progress, colours);
  r.notes = w.metadata.dropped;
  if (!w.bitmap) {
    r.FailureReason = reason;
    return false;
  }
  r.facts.SourceBpp = static_cast<int32_t>(FreeImage_GetBPP(w.bitmap.get()));
  // What a watermark's %bpp% shows: the depth is chosen after the watermark is drawn.
  r.facts.TargetBpp = w.plan.TargetBpp;
  w.Measure();
  r.facts.InputWidth = w.width;
  r.facts.InputHeight = w.height;
  return true;
}

bool Rotate(Work& w) {
  w.bitmap = RotateStep(std::move(w.bitmap), w.plan.geometry.rotation);
  if (!w.bitmap) {
    w.result.FailureReason =
        "cannot rotate the image: the result would exceed the limit of 500 megapixels and "
        "65500 pixels a side, or memory ran out";
    return false;
  }
  w.Measure();
  return true;
}

bool Resize(Work& w) {
  const rastello::Resize& wanted = w.plan.geometry.resize;
  w.bitmap = w.source ? ResizedCopy(w.source, w.width, w.height, wanted, &w.file)
                      : ResizeStep(std::move(w.bitmap), w.width, w.height, wanted, &w.file);
  if (!w.bitmap) {
    if (w.file.Abandoned()) return false;
    const ImageSize target = ResizeTarget(w.plan.geometry.resize, w.width, w.height).value_or(ImageSize{});
    std::string& reason = w.result.FailureReason;
    reason = "cannot resize the image to " + SizeText(target.width, target.height) + " pixels";
    if (target.width > 0 && target.height > 0 && !WithinImageLimits(target.width, target.height))
      reason += " (the limit is 500 megapixels and 65500 pixels a side)";
    return false;
  }
  w.Measure();
  return true;
}

// 16 bits per channel down to 8, keeping alpha for the flattening onto the background.
bool Flatten(Work& w) {
  w.bitmap = FlattenTransparency(NormalizeDeepImage(std::move(w.bitmap)), w.plan.background);
  return bool(w.bitmap);
}

bool Flip(Work& w) {
  w.bitmap = FlipStep(std::move(w.bitmap), w.plan.geometry);
  return bool(w.bitmap);
}

// A colour step, which needs nothing but its own choices.
template <Bitmap (*step)(Bitmap, const ColourSteps&)>
bool ByColours(Work& w) {
  w.bitmap = step(std::move(w.bitmap), w.plan.colours);
  return bool(w.bitmap);
}

bool FrameOn(Work& w) {
  w.bitmap = FrameStep(std::move(w.bitmap), w.width, w.height, w.plan.frame);
  return bool(w.bitmap);
}

// The watermark may name the size in its text: the size the geometry steps made.
bool WatermarkOn(Work& w) {
  const NameValues names = NamesOf(w.plan, w.job, w.result.facts);
  w.bitmap = WatermarkStep(std::move(w.bitmap), w.width, w.height, w.plan, names, &w.watermarkSkipped);
  return bool(w.bitmap);
}

bool Depth(Work& w) {
  FileResult& r = w.result;
  w.bitmap =
      ConvertBitDepth(w.plan, r.facts, std::move(w.bitmap), WantsGreyJpeg(w.metadata, w.plan.jpeg, w.plan.metadata));
  r.WatermarkSkipped = w.watermarkSkipped;
  if (w.bitmap && !w.metadata.exif.empty()) {
    ExifChange change;
    change.reoriented = w.plan.geometry.reorients();
    change.width = FreeImage_GetWidth(w.bitmap.get());
    change.height = FreeImage_GetHeight(w.bitmap.get());
    change.resized = change.width != uint32_t(r.facts.InputWidth) || change.height != uint32_t(r.facts.InputHeight);
    AdjustExif(w.metadata.exif, change);
  }
  return bool(w.bitmap);
}

// Whether FreeImage's writer writes the JPEG the encoder would: where the encoder's writer takes
// the rows as they come. The others work on the coefficients, which FreeImage's writer cannot.
bool FreeImageWrites(const JpegOptions& options) { return FromRows(WriterFor(options, false)); }

// A picture the encoder takes row by row: a standard bitmap, whose palette FreeImage's writer
// would look up into 24 bits as the rows do.
bool EncodableRows(FIBITMAP* dib) { return FreeImage_GetImageType(dib) == FIT_BITMAP; }

// Row `row` from the top of a 24-bit or grey picture as the encoder takes it: RGB, or grey.
void EncoderRow(FIBITMAP* dib, int components, uint32_t row, unsigned char* out) {
  const uint32_t width = FreeImage_GetWidth(dib);
  const BYTE* line = FreeImage_GetScanLine(dib, int(FreeImage_GetHeight(dib) - 1 - row));  // bottom row first
  if (components == 1) {
    std::copy_n(line, width, out);
    return;
  }
  for (uint32_t x = 0; x < width; ++x, line += 3, out += 3) {
    out[0] = line[FI_RGBA_RED];
    out[1] = line[FI_RGBA_GREEN];
    out[2] = line[FI_RGBA_BLUE];
  }
}

// The rows FreeImage's writer made the JPEG of, kept where the caller asks for them.
void KeepWrittenRows(const Work& w, FIBITMAP* dib) {
  if (!w.options.keepRows || !EncodableRows(dib)) return;
  Bitmap colours;
  const int components = JpegComponents(dib);
  if (FreeImage_GetBPP(dib) != 24 && components == 3) dib = (colours = Bitmap(FreeImage_ConvertTo24Bits(dib))).get();
  if (!dib) return;
  const uint32_t width = FreeImage_GetWidth(dib), height = FreeImage_GetHeight(dib);
  std::vector<uint8_t>* kept = w.options.keepRows->Keep(width, height, components);
  if (!kept) return;
  const size_t rowBytes = size_t(width) * size_t(components);
  kept->resize(rowBytes * height);
  for (uint32_t row = 0; row < height; ++row) EncoderRow(dib, components, row, kept->data() + row * rowBytes);
}

// The JPEG made by the engine's encoder from the finished picture's rows, top row first, in
// the order of the samples FreeImage's writer gives libjpeg.
bool EncodeFromRows(Work& w, FIBITMAP* dib) {
  FileResult& r = w.result;
  Bitmap colours;
  if (FreeImage_GetBPP(dib) != 24 && JpegComponents(dib) == 3)
    dib = (colours = Bitmap(FreeImage_ConvertTo24Bits(dib))).get();
  if (!dib) {
    r.FailureReason = "an image operation failed (out of memory?)";
    return false;
  }
  JpegJob job;
  job.width = FreeImage_GetWidth(dib);
  job.height = FreeImage_GetHeight(dib);
  job.components = JpegComponents(dib);
  job.options = w.plan.jpeg;
  job.pixelsPerMetreX = FreeImage_GetDotsPerMeterX(dib);
  job.pixelsPerMetreY = FreeImage_GetDotsPerMeterY(dib);
  job.segments = JpegSegments(MetadataForJpeg(w.metadata, job.components, w.plan.jpeg, w.plan.metadata, r.notes));
  if (w.options.keepRows) job.kept = w.options.keepRows->Keep(job.width, job.height, job.components);
  RowsMadeBy rows(job.height, size_t(job.width) * job.components,
                  [dib, &job](uint32_t row, unsigned char* out) { EncoderRow(dib, job.components, row, out); });
  // A stop reaches the rows through a file in hand of their own, which counts them apart from
  // the steps.
  FileInHand encoding;
  encoding.Follow(&w.file);
  rows.Watch(&encoding);
  const int cores =
      w.options.encodeCores > 0 ? w.options.encodeCores : int(std::max(1u, std::thread::hardware_concurrency()));
  FitReport fit;
  if (!EncodeJpeg(job, 1, rows, r.jpeg, fit, cores)) {
    r.WatermarkSkipped = w.watermarkSkipped;
    r.jpeg.Release();
    if (w.file.Abandoned()) return false;
    r.FailOutput(fit.overBudget ? OverBudgetReason(uint64_t(w.plan.jpeg.maxBytes), fit)
                                : "cannot encode the output image");
    return false;
  }
  r.quality = fit.quality;
  r.trials = fit.trials;
  r.score = fit.score;
  r.scores = fit.scores;
  if (fit.targetMissed) r.notes.push_back(TargetMissedNote(fit));
  return true;
}

// The JPEG in memory, with the metadata after its JFIF marker, where the row-by-row path
// writes it.
bool Encode(Work& w) {
  FileResult& r = w.result;
  FIBITMAP* dib = w.bitmap.get();
  // FreeImage's JPEG writer takes any 8-bit palette it calls a grey ramp running down (its
  // test is loose) as one exactly, inverting the indices instead of reading the levels.
  Bitmap levels;
  if (FreeImage_GetBPP(dib) == 8 && FreeImage_GetColorType(dib) == FIC_MINISWHITE)
    dib = (levels = Bitmap(GreyByLevels(dib))).get();
  if (!dib) {
    r.FailureReason = "an image operation failed (out of memory?)";
    return false;
  }
  if (!FreeImageWrites(w.plan.jpeg)) {
    // Never FreeImage's writer instead, which would leave the size asked for or the mode aside.
    if (EncodableRows(dib)) return EncodeFromRows(w, dib);
    r.FailureReason = "the picture is not one the JPEG encoder takes row by row";
    return false;
  }
  FIMEMORY* memory = FreeImage_OpenMemory();
  if (!memory) {
    r.FailureReason = "out of memory";
    return false;
  }
  ClearFreeImageMessage();
  bool ok = FreeImage_SaveToMemory(FIF_JPEG, dib, memory, FreeImageJpegFlags(w.plan.jpeg));
  BYTE* data = nullptr;
  DWORD size = 0;
  if (ok) ok = FreeImage_AcquireMemory(memory, &data, &size) && size > 0;
  if (ok) {
    const JpegMetadata kept = MetadataForJpeg(w.metadata, JpegComponents(dib), w.plan.jpeg, w.plan.metadata, r.notes);
    if (kept.empty()) {
      ok = r.jpeg.Assign(data, size);
    } else {
      const std::string withMetadata = WithSegments(data, size, JpegSegments(kept));
      ok = !withMetadata.empty() && r.jpeg.Assign(withMetadata.data(), withMetadata.size());
    }
  }
  FreeImage_CloseMemory(memory);
  if (!ok) {
    const std::string why = FreeImageMessage();
    r.WatermarkSkipped = w.watermarkSkipped;
    r.FailOutput("cannot encode the output image" + (why.empty() ? std::string() : ": " + why));
    return false;
  }
  KeepWrittenRows(w, dib);
  r.quality = w.plan.jpeg.quality;
  return true;
}

// The steps in their fixed order: geometry first, so that every later step sees the final
// size; then the colours, the frame and the watermark; the depth; the JPEG. Each has its
// share of the file's progress, by about the time it takes on a large photo.
struct Step {
  const char* name;
  bool (*applies)(const RunPlan& p);
  bool (*run)(Work& w);
  uint32_t units;
};
bool Always(const RunPlan&) { return true; }
constexpr Step kSteps[] = {
    {"load", Always, Load, 30},
    {"rotate", [](const RunPlan& p) { return p.geometry.rotation.turns(); }, Rotate, 25},
    {"resize", [](const RunPlan& p) { return p.geometry.resize.on; }, Resize, 25},
    {"flatten", Always, Flatten, 4},
    {"flip", [](const RunPlan& p) { return p.geometry.flipHorizontal || p.geometry.flipVertical; }, Flip, 3},
    {"colour", [](const RunPlan& p) { return p.colours.correct; }, ByColours<ColorCorrectionStep>, 6},
    {"greyscale", [](const RunPlan& p) { return p.colours.greyscale; }, ByColours<GreyscaleStep>, 4},
    {"threshold", [](const RunPlan& p) { return p.colours.threshold; }, ByColours<ThresholdStep>, 4},
    {"dither", [](const RunPlan& p) { return p.colours.dither; }, ByColours<DitherStep>, 12},
    {"frame", [](const RunPlan& p) { return p.frame.on(); }, FrameOn, 3},
    {"watermark", [](const RunPlan& p) { return HasWatermark(p.watermark); }, WatermarkOn, 6},
    {"depth", Always, Depth, 5},
    {"encode", Always, Encode, 30},
};

// The steps that run once for every output of a ladder: those before the resize.
bool BeforeResize(const Step& step) { return step.run == Load || step.run == Rotate; }

uint32_t UnitsOf(const RunPlan& plan, bool (*which)(const Step&)) {
  uint32_t units = 0;
  for (const Step& step : kSteps) units += which(step) && step.applies(plan) ? step.units : 0;
  return units;
}

// Runs the steps `which` picks that the plan asks for, in their order. False, with the result
// failed, when one gave up or the file was abandoned.
bool RunSteps(Work& w, bool (*which)(const Step&)) {
  FileResult& result = w.result;
  for (const Step& step : kSteps) {
    if (!which(step) || !step.applies(w.plan)) continue;
    if (step.run != Load && w.file.Abandoned()) {
      result.Fail(kAbandonedReason);
      return false;
    }
    if (w.options.beforeStep) w.options.beforeStep(step.name);
    w.stepUnits = step.units;
    // Each frame and watermark text sees the size the geometry steps left.
    if (step.run == FrameOn || step.run == WatermarkOn) {
      result.facts.ImageWidth = w.width;
      result.facts.ImageHeight = w.height;
      result.facts.FrameNumber = 1;
    }
    if (!step.run(w)) {
      if (w.file.Abandoned()) {
        result.Fail(kAbandonedReason);
      } else {
        if (result.FailureReason.empty()) result.FailureReason = "an image operation failed (out of memory?)";
        result.Fail(std::move(result.FailureReason));
      }
      return false;
    }
    w.stepStart += step.units;
    w.file.Reach(w.stepStart);
  }
  return true;
}

// The result once every step has run.
void Finish(Work& w) {
  FileResult& result = w.result;
  if (w.file.Abandoned()) {  // given up while it was encoded
    result.Fail(kAbandonedReason);
    return;
  }
  result.facts.ImageWidth = w.width;
  result.facts.ImageHeight = w.height;
  result.facts.FrameNumber = 1;
  result.status = FileStatus::Converted;
}

// What the steps before the resize made of a ladder's picture, for one output.
void TakeLoaded(const FileResult& loaded, FileResult& result) {
  result.status = loaded.status;
  result.FailureReason = loaded.FailureReason;
  result.environment = loaded.environment;
  result.notes = loaded.notes;
  result.colour = loaded.colour;
  result.facts = loaded.facts;
}

bool All(const Step&) { return true; }
bool FromResize(const Step& step) { return !BeforeResize(step); }

}  // namespace

void RunBitmapPipeline(const RunPlan& plan, const FileJob& job, FileInHand& file, const ConvertOptions& options,
                       FileResult& result) {
  result = FileResult();
  InstallFreeImageMessages();
  Work w{plan, job, file, options, result, Bitmap(), PngMetadata(), 0, 0, std::string()};
  file.Begin(UnitsOf(plan, All));
  if (RunSteps(w, All)) Finish(w);
}

void RunBitmapLadder(const std::vector<RunPlan>& plans, const FileJob& job, FileInHand& file,
                     const ConvertOptions& options, std::vector<FileResult>& results) {
  results.clear();
  results.resize(plans.size());
  if (plans.empty()) return;
  InstallFreeImageMessages();
  // The picture is loaded and turned once; what those steps learn of it is every output's.
  FileResult loaded;
  Work picture{plans.front(), job, file, options, loaded, Bitmap(), PngMetadata(), 0, 0, std::string()};
  uint32_t units = UnitsOf(plans.front(), BeforeResize);
  for (const RunPlan& plan : plans) units += UnitsOf(plan, FromResize);
  file.Begin(units);
  if (!RunSteps(picture, BeforeResize)) {
    for (FileResult& result : results) TakeLoaded(loaded, result);
    return;
  }

  // The outputs that change the size first, so that the kept picture can go to the last one
  // as it is, uncopied: only one output keeps the picture's size.
  std::vector<size_t> order;
  for (int resizes = 1; resizes >= 0; --resizes)
    for (size_t k = 0; k < plans.size(); ++k) {
      const rastello::Resize& wanted = plans[k].geometry.resize;
      if (bool(wanted.on && ResizeTarget(wanted, picture.width, picture.height)) == bool(resizes)) order.push_back(k);
    }
  uint32_t stepStart = picture.stepStart;
  for (size_t n = 0; n < order.size(); ++n) {
    FileResult& result = results[order[n]];
    TakeLoaded(loaded, result);
    Work w{plans[order[n]],  job,           file,           options,      result, Bitmap(),
           picture.metadata, picture.width, picture.height, std::string()};
    w.stepStart = stepStart;
    if (n + 1 == order.size())
      w.bitmap = std::move(picture.bitmap);
    else if (w.plan.geometry.resize.on)
      w.source = picture.bitmap.get();
    else
      w.bitmap = ResizedCopy(picture.bitmap.get(), w.width, w.height, w.plan.geometry.resize);
    stepStart += UnitsOf(w.plan, FromResize);
    if (RunSteps(w, FromResize)) Finish(w);
    file.Reach(stepStart);
  }
}

}  // namespace rastello
