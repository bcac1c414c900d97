#include "engine/run/plan_builder.h"

#include <array>

#include "base/text.h"
#include "engine/jpeg/look_search.h"
#include "engine/session/colour.h"
#include "engine/session/formats.h"
#include "engine/session/metadata_choice.h"
#include "engine/session/naming.h"
#include "platform/files.h"
#include "settings/settings.h"

namespace rastello {

namespace {

// A stored number as the enumeration it names; a number no word of its list names (a
// hand-edited settings file) is read as the list's first word, as a word no list knows is.
template <class E>
E Enumerated(int64_t number, E last) {
  return number >= 0 && number <= int64_t(last) ? E(number) : E(0);
}

// The filters in the order the list of Image Resize Algorithm names them; bicubic, the default,
// for a number it does not name.
ResampleFilter FilterOf(int64_t number) {
  constexpr ResampleFilter kFilters[] = {ResampleFilter::Box,     ResampleFilter::Bilinear,   ResampleFilter::BSpline,
                                         ResampleFilter::Bicubic, ResampleFilter::CatmullRom, ResampleFilter::Lanczos3};
  return number >= 0 && number < int64_t(std::size(kFilters)) ? kFilters[number] : ResampleFilter::Bicubic;
}

WatermarkPlacement PlacementFrom(int64_t boundary, int64_t position, int32_t x, int32_t y, int32_t rotation) {
  WatermarkPlacement p;
  p.boundary = Enumerated(boundary, WatermarkBoundary::Frame);
  p.position = Enumerated(position, WatermarkPosition::BottomRight);
  p.x = x;
  p.y = y;
  p.rotation = rotation;
  return p;
}

// Font Style 1 bold, 2 italic, 3 both; Font Effect 1 underline, 2 strike-out.
FontRequest FontOf(const Settings& s) {
  FontRequest font;
  font.family = s.Font;
  font.sizePoints = s.FontSize;
  font.bold = s.FontStyle == 1 || s.FontStyle == 3;
  font.italic = s.FontStyle == 2 || s.FontStyle == 3;
  font.underline = s.FontEffect == 1;
  font.strikeout = s.FontEffect == 2;
  return font;
}

}  // namespace

ColourChoice ColourChoiceOf(const Settings& s) {
  ColourChoice choice;
  choice.mode = Enumerated(s.Colour, ColourMode::Srgb);
  choice.intent = Enumerated(s.ColourIntent, ColourIntent::Relative);
  return choice;
}

Geometry GeometryOf(const Settings& s) {
  Geometry g;
  g.rotation.on = s.DoImageRotation != 0;
  g.rotation.degrees = s.ImageRotation;
  g.rotation.kind = Enumerated(s.ImageRotationType, RotationKind::Advanced);
  g.rotation.back = ParseColor(s.ImageRotationBackColor);
  Resize& r = g.resize;
  r.on = s.DoImageResize != 0;
  r.width = s.ImageWidth;
  r.height = s.ImageHeight;
  r.widthUnit = Enumerated(s.ImageWidthUnit, SizeUnit::Percent);
  r.heightUnit = Enumerated(s.ImageHeightUnit, SizeUnit::Percent);
  r.keepAspectRatio = s.KeepAspectRatio != 0;
  r.which = Enumerated(s.ImageResizeType, ResizeWhich::LargeImagesOnly);
  r.filter = FilterOf(s.ImageResizeAlgorithm);
  g.flipHorizontal = s.DoImageFlipHorizontal != 0;
  g.flipVertical = s.DoImageFlipVertical != 0;
  return g;
}

ColourSteps ColourStepsOf(const Settings& s) {
  ColourSteps c;
  c.correct = s.DoImageColorCorrection != 0;
  c.brightness = s.ImageBrightness;
  c.contrast = s.ImageContrast;
  c.gamma = s.ImageGamma;
  c.invert = s.ImageInvert != 0;
  c.greyscale = s.DoImageGreyscale != 0;
  c.threshold = s.DoImageThreshold != 0;
  c.thresholdLevel = s.ImageThreshold;
  c.dither = s.DoImageDither != 0;
  c.ditherKind = Enumerated(s.ImageDitherAlgorithm, DitherKind::Cluster16);
  return c;
}

Frame FrameOf(const Settings& s) {
  Frame f;
  f.kind = Enumerated(s.DoFrame, FrameKind::Solid);
  f.left = s.SolidLeft;
  f.right = s.SolidRight;
  f.top = s.SolidTop;
  f.bottom = s.SolidBottom;
  f.leftColour = ParseColor(s.SolidLeftColor);
  f.rightColour = ParseColor(s.SolidRightColor);
  f.topColour = ParseColor(s.SolidTopColor);
  f.bottomColour = ParseColor(s.SolidBottomColor);
  f.opacity = s.SolidOpacity;
  return f;
}

Watermark WatermarkOf(const Settings& s) {
  if (s.DoWatermark == 1) {
    TextWatermark t;
    t.text = s.Text;
    t.font = FontOf(s);
    t.leading = s.FontLeading;
    t.colour = ParseColor(s.FontColor);
    t.antialiasing = s.TextAntialiasing != 0;
    t.alignment = Enumerated(s.TextAlignment, TextAlignment::Right);
    t.padding = s.TextPadding;
    t.opacity = s.TextOpacity;
    t.back = ParseColor(s.BackColor);
    t.backOpacity = s.BackOpacity;
    t.placement = PlacementFrom(s.TextBoundary, s.TextPosition, s.TextXOffset, s.TextYOffset, s.TextRotation);
    return t;
  }
  if (s.DoWatermark == 2) {
    PictureWatermark p;
    p.path = s.Image;
    p.greyscale = s.ImageGreyscale != 0;
    p.opacity = s.ImageOpacity;
    p.placement =
        PlacementFrom(s.ImageBoundary, s.ImagePosition, s.ImageXOffset, s.ImageYOffset, s.WatermarkImageRotation);
    return p;
  }
  return NoWatermark{};
}

namespace {

// What each check reads and fills.
struct Building {
  const Settings& s;
  const PlanRequest& request;
  PlannedRun& run;
  RunPlan& plan() { return run.plan; }
};

RunFault OutputFolder(Building& b) {
  if (b.request.front == FrontEnd::Preview) return RunFault::None;
  b.plan().OutputFolder = b.request.outputFolder;
  return CheckOutputFolder(b.plan().OutputFolder,
                           b.request.front == FrontEnd::Window ? FolderRules::Window : FolderRules::CommandLine);
}

RunFault Format(Building& b) {
  const std::string& format = b.request.outputFormat;
  b.plan().OutputFormat = format.empty() ? AllowedOutputFormats().front() : format;
  b.plan().InputFormat = AllowedInputFormats().front();
  return CheckOutputFormat(b.plan().OutputFormat);
}

// A size below 0 is no size the settings can mean: the command line stores one it cannot read
// so, and a settings file may hold one.
RunFault MaxSize(Building& b) {
  if (b.s.JPGMaxSize < 0) return RunFault::InvalidMaxSize;
  b.plan().jpeg.maxBytes = b.s.JPGMaxSize;
  return RunFault::None;
}

RunFault Depth(Building& b) {
  const SettingInfo* depth = FindSetting("Output", AsciiUpper(b.plan().OutputFormat) + " BPP");
  const int64_t bpp = depth ? NumericValue(b.s, depth->field) : 0;
  if (!IsAllowedDepth(b.plan().OutputFormat, bpp)) return RunFault::InvalidDepth;
  b.plan().TargetBpp = int32_t(bpp);
  return RunFault::None;
}

RunFault Quality(Building& b) {
  const std::optional<JpegQuality> quality = JpegQuality::Of(b.s.JPGQuality);
  if (!quality) return RunFault::InvalidQuality;
  JpegOptions& jpeg = b.plan().jpeg;
  jpeg.quality = *quality;
  // A number no word names leaves libjpeg's default sampling, 4:2:0.
  jpeg.sampling = b.s.JPGChroma >= 0 && b.s.JPGChroma <= 3 ? JpegSampling(b.s.JPGChroma) : JpegSampling::k420;
  jpeg.mode = Enumerated(b.s.JPGSaveAs, JpegMode::Smallest);
  return RunFault::None;
}

// A score of the look, or a word for one; "" or "off" for none.
RunFault Target(Building& b) {
  if (b.s.JPGTarget.empty()) return RunFault::None;
  const std::optional<double> target = LookTargetOf(b.s.JPGTarget);
  if (!target) return RunFault::InvalidTarget;
  b.plan().jpeg.target = *target;
  return RunFault::None;
}

RunFault Background(Building& b) {
  const std::string text = ColourTextOf(b.s.BackgroundColor);
  if (text.empty()) return RunFault::InvalidBackground;
  b.plan().background = ParseColor(text);
  return RunFault::None;
}

RunFault Metadata(Building& b) {
  return ParseMetadataChoice(b.s.KeepMetadata, b.plan().metadata) ? RunFault::None : RunFault::InvalidMetadata;
}

RunFault IfLargerChoice(Building& b) {
  if (b.s.IfLarger < 0 || b.s.IfLarger > int(IfLarger::Warn)) return RunFault::InvalidIfLarger;
  b.plan().naming.ifLarger = IfLarger(b.s.IfLarger);
  return RunFault::None;
}

RunFault ColourChoiceCheck(Building& b) {
  if (b.s.Colour < 0 || b.s.Colour > int(ColourMode::Srgb)) return RunFault::InvalidColour;
  if (b.s.ColourIntent < 0 || b.s.ColourIntent > int(ColourIntent::Relative)) return RunFault::InvalidColourIntent;
  b.plan().colour = ColourChoiceOf(b.s);
  return RunFault::None;
}

// Both sides must be given; negative ones pass, and the resize then fails.
RunFault ResizeSize(Building& b) {
  b.plan().geometry = GeometryOf(b.s);
  if (!b.s.DoImageResize) return RunFault::None;
  if (b.s.ImageWidth == 0) return RunFault::InvalidWidth;
  if (b.s.ImageHeight == 0) return RunFault::InvalidHeight;
  return RunFault::None;
}

// A list of widths or one of heights, never both; a picture smaller than an entry is
// enlarged only when the resize is on for all images.
RunFault LadderChoice(Building& b) {
  Ladder& ladder = b.plan().ladder;
  ladder = Ladder{};
  const bool widths = !b.s.Widths.empty(), heights = !b.s.Heights.empty();
  if (widths && !ParseLadder(b.s.Widths, ladder.steps)) return RunFault::InvalidWidths;
  if (heights && (widths || !ParseLadder(b.s.Heights, ladder.steps))) return RunFault::InvalidHeights;
  ladder.side = heights ? LadderSide::Heights : LadderSide::Widths;
  ladder.enlarge = b.s.DoImageResize && b.s.ImageResizeType == int(ResizeWhich::AllImages);
  return RunFault::None;
}

RunFault Correction(Building& b) {
  b.plan().colours = ColourStepsOf(b.s);
  if (!b.s.DoImageColorCorrection) return RunFault::None;
  if (b.s.ImageBrightness < -100 || b.s.ImageBrightness > 100) return RunFault::InvalidBrightness;
  if (b.s.ImageContrast < -100 || b.s.ImageContrast > 100) return RunFault::InvalidContrast;
  // Written so that a gamma that is no number fails too.
  if (!(b.s.ImageGamma >= 0.01f && b.s.ImageGamma <= 9.99f)) return RunFault::InvalidGamma;
  return RunFault::None;
}

// The frame has nothing to check; the watermark's font is loaded for the run, its picture
// must be a file with something in it.
RunFault WatermarkChoice(Building& b) {
  b.plan().frame = FrameOf(b.s);
  b.plan().watermark = WatermarkOf(b.s);
  if (const auto* text = std::get_if<TextWatermark>(&b.plan().watermark)) {
    b.run.font = LoadFont(text->font);
    if (!b.run.font) return RunFault::InvalidWatermarkFont;
    b.plan().watermarkFont = b.run.font.get();
  } else if (const auto* picture = std::get_if<PictureWatermark>(&b.plan().watermark)) {
    if (picture->path.empty()) return RunFault::EmptyWatermarkImage;
    if (FileSize(picture->path) <= 0) return RunFault::InvalidWatermarkImage;
  }
  return RunFault::None;
}

RunFault Jobs(Building& b) {
  if (b.s.Jobs < 0) return RunFault::InvalidJobs;
  b.run.jobs = b.s.Jobs;
  return RunFault::None;
}

// Asking needs a window.
RunFault IfExistsChoice(Building& b) {
  Naming& n = b.plan().naming;
  n.mask = b.s.FilenameMask;
  n.keepSubfolders = b.s.KeepSubfolders != 0;
  n.date = Enumerated(b.s.FileTimestamp, OutputDate::Custom);
  n.customDate = b.s.CustomTimestamp;
  const int32_t choice = b.s.IfOutputExists;
  if (choice < 0 || choice > int(IfExists::Rename)) return RunFault::InvalidIfExists;
  if (IfExists(choice) == IfExists::Ask && b.request.front == FrontEnd::CommandLine) return RunFault::InvalidIfExists;
  n.ifExists = IfExists(choice);
  return RunFault::None;
}

// Outputs are known up to date by their names, which a run's numbers would change, and by their
// dates, which one custom date for all would make meaningless.
RunFault Update(Building& b) {
  Naming& n = b.plan().naming;
  n.update = b.s.UpdateOutputs != 0;
  if (n.update && MaskNamesRunNumbers(n.mask)) return RunFault::UpdateWithRunNumbers;
  if (n.update && n.date == OutputDate::Custom) return RunFault::UpdateWithCustomDate;
  return RunFault::None;
}

// Each check and the faults it can find, in the order of the command line's listing.
struct Check {
  RunFault (*check)(Building& b);
  std::array<RunFault, 3> faults;
};
const Check kChecks[] = {
    {OutputFolder, {RunFault::EmptyOutputFolder, RunFault::IncorrectOutputFolder, RunFault::InvalidOutputFolder}},
    {Format, {RunFault::InvalidFormat}},
    {MaxSize, {RunFault::InvalidMaxSize}},
    {Depth, {RunFault::InvalidDepth}},
    {Quality, {RunFault::InvalidQuality}},
    {Target, {RunFault::InvalidTarget}},
    {Background, {RunFault::InvalidBackground}},
    {Metadata, {RunFault::InvalidMetadata}},
    {IfLargerChoice, {RunFault::InvalidIfLarger}},
    {ColourChoiceCheck, {RunFault::InvalidColour, RunFault::InvalidColourIntent}},
    {ResizeSize, {RunFault::InvalidWidth, RunFault::InvalidHeight}},
    {LadderChoice, {RunFault::InvalidWidths, RunFault::InvalidHeights}},
    {Correction, {RunFault::InvalidBrightness, RunFault::InvalidContrast, RunFault::InvalidGamma}},
    {WatermarkChoice, {RunFault::InvalidWatermarkFont, RunFault::EmptyWatermarkImage, RunFault::InvalidWatermarkImage}},
    {Jobs, {RunFault::InvalidJobs}},
    {IfExistsChoice, {RunFault::InvalidIfExists}},
    {Update, {RunFault::UpdateWithRunNumbers, RunFault::UpdateWithCustomDate}},
};

}  // namespace

PlannedRun PlanRun(const Settings& settings, const PlanRequest& request) {
  PlannedRun run;
  Building building{settings, request, run};
  for (const Check& check : kChecks) {
    run.fault = check.check(building);
    if (!run.ok()) break;
  }
  if (!run.ok()) {
    run.plan.watermarkFont = nullptr;
    run.font.reset();
  } else if (run.plan.ladder.on()) {
    run.plan.naming.mask = LadderMask(run.plan.naming.mask, run.plan.ladder.side);
  }
  return run;
}

const std::vector<RunFault>& PlanChecks() {
  static const std::vector<RunFault> order = [] {
    std::vector<RunFault> faults;
    for (const Check& check : kChecks)
      for (RunFault fault : check.faults)
        if (fault != RunFault::None) faults.push_back(fault);
    return faults;
  }();
  return order;
}

}  // namespace rastello
