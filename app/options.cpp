/*
 * Declares every option the command line and profile files accept as an OptionInfo row. A row
 * gives the option's word, how its value is read, the Settings or RunChoices field it writes, its
 * word list, its scope and how the -d listing shows it. BuildTable runs once through Rows,
 * OptionTable keeps the rows that have a word, and FindOption looks one up. ApplyOption parses a
 * value into its field and sets any companion flag. NearestOptionWord suggests a close
 * command-line word for a mistyped one, and InvalidValue words the message for a bad value.
 */
#include "app/options.h"

#include <algorithm>
#include <cstdint>

#include "base/text.h"
#include "engine/session/colour.h"
#include "settings/numbers.h"
#include "settings/vocabulary.h"

namespace rastello {

namespace {

using K = OptionKind;
using S = Settings;
using F = RunFault;
using L = Listed;

// Shorthands for table rows. A vocabulary of -1 marks a row with no word list. `also` names a
// second Settings field that ApplyOption sets to alsoValue whenever the option is applied, so
// --ROTATION also turns on DoImageRotation.
OptionInfo Int(const char* word, SettingField field, int8_t S::*also = nullptr, int8_t alsoValue = 1) {
  return OptionInfo{word, K::Integer, field, -1, also, alsoValue};
}
OptionInfo Word(const char* word, SettingField field, int vocabulary, int8_t S::*also = nullptr) {
  return OptionInfo{word, K::Word, field, vocabulary, also};
}
// --WM-TEXT passes alsoValue 1 and --WM-IMAGE passes 2, which picks the watermark kind in
// DoWatermark. These are the same values that kTextWatermark and kImageWatermark test for below.
OptionInfo Text(const char* word, std::string S::*field, int8_t S::*also = nullptr, int8_t alsoValue = 1) {
  return OptionInfo{word, K::Text, field, -1, also, alsoValue};
}
// The stored value is `value` and not always 1: --NO-SUBFOLDERS stores 0 in KeepSubfolders.
OptionInfo Switch(const char* word, int8_t S::*field, int8_t value = 1, int8_t S::*also = nullptr) {
  return OptionInfo{word, K::Switch, field, -1, also, 1, value};
}
// A choice of the run alone, which a profile cannot hold.
OptionInfo RunText(const char* word, std::string RunChoices::*field, const char* notInProfile) {
  // The field points into RunChoices, so ApplyOption writes the run's own choices and returns
  // before any `also` flag. Scope is the command line alone, and notInProfile carries the reason a
  // profile cannot hold the option.
  OptionInfo option{word, K::Text, field};
  option.scope = kCommandLine;
  option.notInProfile = notInProfile;
  return option;
}
// A line of the listing that no option sets: a step's switch, shown as its word.
OptionInfo Line(const char* label, int8_t S::*field, int vocabulary) {
  // A null word keeps this row out of OptionTable. Scope 0 shares no bit with any scope, so
  // neither FindOption nor NearestOptionWord could match it; it lives only in ListingTable.
  OptionInfo line{nullptr, K::Word, field, vocabulary};
  line.scope = 0;
  return line.List(label, {L::Always}, Shown::Word);
}

// Conditions for listing a row. kAlways and kGiven take no field. Each StepOn names a step's
// switch and, where given, the value that switch must hold: 1 for a solid frame or a text
// watermark, 2 for an image watermark.
constexpr L kAlways{L::Always};
constexpr L kGiven{L::Given};
constexpr L kRotation{L::StepOn, &S::DoImageRotation};
constexpr L kResize{L::StepOn, &S::DoImageResize};
constexpr L kCorrection{L::StepOn, &S::DoImageColorCorrection};
constexpr L kSolidFrame{L::StepOn, &S::DoFrame, 1};
constexpr L kTextWatermark{L::StepOn, &S::DoWatermark, 1};
constexpr L kImageWatermark{L::StepOn, &S::DoWatermark, 2};

// Every row, in the order of the -d listing; the options it does not list come last.
std::vector<OptionInfo> BuildTable() {
  using Sh = Shown;
  // Width and height carry their unit field in `other` and the unit word list in `vocabulary`, for
  // the WithUnit listing, and setting either also turns on DoImageResize. The unit fields also
  // have their own unlisted --WIDTH-UNIT and --HEIGHT-UNIT rows.
  OptionInfo width = Int("--WIDTH", &S::ImageWidth, &S::DoImageResize).List("Width", kResize, Sh::WithUnit);
  width.vocabulary = kVocUnit;
  width.other = &S::ImageWidthUnit;
  width.Reports(F::InvalidWidth).Checked(F::InvalidWidth);
  OptionInfo height = Int("--HEIGHT", &S::ImageHeight, &S::DoImageResize).List("Height", kResize, Sh::WithUnit);
  height.vocabulary = kVocUnit;
  height.other = &S::ImageHeightUnit;
  height.Reports(F::InvalidHeight).Checked(F::InvalidHeight);
  // The Pair listing reaches the y offset through `other`. The y offset itself is set by the
  // unlisted --WM-TEXT-Y-OFFSET row near the end.
  OptionInfo textOffset =
      Int("--WM-TEXT-X-OFFSET", &S::TextXOffset).List("Watermark offset (x/y)", kTextWatermark, Sh::Pair);
  textOffset.other = &S::TextYOffset;
  OptionInfo imageOffset =
      Int("--WM-IMAGE-X-OFFSET", &S::ImageXOffset).List("Watermark offset (x/y)", kImageWatermark, Sh::Pair);
  imageOffset.other = &S::ImageYOffset;
  OptionInfo ifLarger = Word("--IF-LARGER", &S::IfLarger, kVocIfLarger).List("If Larger", kGiven, Sh::Word);
  // strict makes ApplyOption store -1 for an unknown word instead of the list's first value.
  ifLarger.strict = true;
  ifLarger.Reports(F::InvalidBackground, F::InvalidMetadata, F::InvalidIfLarger).Checked(F::InvalidIfLarger);
  OptionInfo colour = Word("--COLOUR", &S::Colour, kVocColour)
                          .List("Colour", kGiven, Sh::Word)
                          .Reports(F::InvalidColour)
                          .Checked(F::InvalidColour);
  OptionInfo intent = Word("--COLOUR-INTENT", &S::ColourIntent, kVocColourIntent)
                          .List("Colour Intent", kGiven, Sh::Word)
                          .Reports(F::InvalidColourIntent)
                          .Checked(F::InvalidColourIntent);
  colour.strict = intent.strict = true;
  // The same by their American spelling, listed and worded by the first.
  OptionInfo color = Word("--COLOR", &S::Colour, kVocColour);
  OptionInfo colorIntent = Word("--COLOR-INTENT", &S::ColourIntent, kVocColourIntent);
  color.strict = colorIntent.strict = true;
  // Asking about an output that exists needs a window: the command line's word for it is no
  // word; a profile holds it, as the window saves it.
  OptionInfo ifExists = Word("--IF-EXISTS", &S::IfOutputExists, kVocIfExistsCommandLine)
                            .List("If Output Exists", kGiven, Sh::Word)
                            .Reports(F::InvalidIfExists)
                            .Checked(F::InvalidIfExists);
  ifExists.strict = true;
  ifExists.scope = kCommandLine;
  // A second row with the same word, but with profile scope and the kVocIfExists list. FindOption
  // skips rows whose scope shares no bit with the scope asked for, which is how the command line
  // and a profile reach different word lists for one word.
  OptionInfo storedIfExists = Word("--IF-EXISTS", &S::IfOutputExists, kVocIfExists);
  storedIfExists.strict = true;
  storedIfExists.scope = kProfile;
  // The frame opacity goes by another word in profile files.
  OptionInfo opacity = Int("--FR-SOLID-OPACITY", &S::SolidOpacity).List("Frame opacity", kSolidFrame, Sh::Number);
  opacity.scope = kCommandLine;
  OptionInfo storedOpacity = Int("--WM-SOLID-OPACITY", &S::SolidOpacity);
  storedOpacity.scope = kProfile;

  // The order here is the listing order. A few rows differ from their neighbours: --NO-SUBFOLDERS
  // is a switch that stores 0 in KeepSubfolders, --JPG-MAX-SIZE reads a byte size and --JOBS a
  // count. --FILE-TIMESTAMP-CUSTOM is listed when FileTimestamp is 2, and the two Line rows head
  // the frame and watermark groups.
  return {
      Int("--JPG-BPP", &S::JPGBPP).List("JPG BPP", kAlways, Sh::Number).Checked(F::InvalidDepth),
      Int("--JPG-QUALITY", &S::JPGQuality).List("JPG Quality", kAlways, Sh::Number).Checked(F::InvalidQuality),
      Word("--JPG-CHROMA", &S::JPGChroma, kVocJpgChroma).List("JPG Chroma Subsampling", kAlways, Sh::Word),
      Word("--JPG-SAVE-AS", &S::JPGSaveAs, kVocJpgSaveAs).List("JPG Save As", kAlways, Sh::Word),
      OptionInfo{"--JPG-MAX-SIZE", K::ByteSize, &S::JPGMaxSize}
          .List("JPG Max Size", kGiven, Sh::Number)
          .Reports(F::InvalidMaxSize, F::InvalidDepth, F::InvalidQuality)
          .Checked(F::InvalidMaxSize),
      Text("--JPG-TARGET", &S::JPGTarget)
          .List("JPG Target", kGiven, Sh::LookScore)
          .Reports(F::InvalidTarget)
          .Checked(F::InvalidTarget),
      OptionInfo{"--BACKGROUND", K::Colour, &S::BackgroundColor}
          .List("Background", kGiven, Sh::Text)
          .Checked(F::InvalidBackground),
      Text("--METADATA", &S::KeepMetadata).List("Metadata", kGiven, Sh::Text).Checked(F::InvalidMetadata),
      ifLarger,
      colour,
      intent,
      Word("--ROTATION-TYPE", &S::ImageRotationType, kVocRotationType).List("Image Rotation Type", kRotation, Sh::Word),
      Int("--ROTATION", &S::ImageRotation, &S::DoImageRotation).List("Image Rotation", kRotation, Sh::Number),
      Text("--ROTATION-BACK-COLOR", &S::ImageRotationBackColor).List("Image Rotation Back Color", kRotation, Sh::Text),
      width,
      height,
      Switch("--KEEP-ASPECT-RATIO", &S::KeepAspectRatio).List("Keep Aspect Ratio", kResize, Sh::Number),
      Word("--RESIZE-TYPE", &S::ImageResizeType, kVocResizeType).List("Image Resize Type", kResize, Sh::Word),
      Word("--RESIZE-ALGORITHM", &S::ImageResizeAlgorithm, kVocResizeAlgorithm)
          .List("Image Resize Algorithm", kResize, Sh::Word),
      Text("--WIDTHS", &S::Widths).List("Widths", kGiven, Sh::Text).Reports(F::InvalidWidths).Checked(F::InvalidWidths),
      Text("--HEIGHTS", &S::Heights)
          .List("Heights", kGiven, Sh::Text)
          .Reports(F::InvalidHeights)
          .Checked(F::InvalidHeights),
      Switch("--FLIP-HORIZONTAL", &S::DoImageFlipHorizontal).List("Flip Horizontal", kAlways, Sh::Number),
      Switch("--FLIP-VERTICAL", &S::DoImageFlipVertical).List("Flip Vertical", kAlways, Sh::Number),
      Int("--BRIGHTNESS", &S::ImageBrightness, &S::DoImageColorCorrection)
          .List("Brightness", kCorrection, Sh::Number)
          .Reports(F::InvalidBrightness)
          .Checked(F::InvalidBrightness),
      Int("--CONTRAST", &S::ImageContrast, &S::DoImageColorCorrection)
          .List("Contrast", kCorrection, Sh::Number)
          .Reports(F::InvalidContrast)
          .Checked(F::InvalidContrast),
      OptionInfo{"--GAMMA", K::Float, &S::ImageGamma, -1, &S::DoImageColorCorrection}
          .List("Gamma", kCorrection, Sh::Decimals)
          .Reports(F::InvalidGamma)
          .Checked(F::InvalidGamma),
      Switch("--INVERT", &S::ImageInvert, 1, &S::DoImageColorCorrection).List("Invert", kCorrection, Sh::Number),
      Switch("--GREYSCALE", &S::DoImageGreyscale).List("Greyscale", kAlways, Sh::Number),
      Int("--THRESHOLD", &S::ImageThreshold, &S::DoImageThreshold)
          .List("Image Threshold", {L::StepOn, &S::DoImageThreshold}, Sh::Number),
      Word("--DITHER", &S::ImageDitherAlgorithm, kVocDither, &S::DoImageDither)
          .List("Image Dithering Algorithm", {L::StepOn, &S::DoImageDither}, Sh::Word),
      Line("Frame", &S::DoFrame, kVocFrame),
      Int("--FR-SOLID-LEFT", &S::SolidLeft, &S::DoFrame).List("Frame left", kSolidFrame, Sh::Number),
      Int("--FR-SOLID-RIGHT", &S::SolidRight, &S::DoFrame).List("Frame right", kSolidFrame, Sh::Number),
      Int("--FR-SOLID-TOP", &S::SolidTop, &S::DoFrame).List("Frame top", kSolidFrame, Sh::Number),
      Int("--FR-SOLID-BOTTOM", &S::SolidBottom, &S::DoFrame).List("Frame bottom", kSolidFrame, Sh::Number),
      Text("--FR-SOLID-LEFT-COLOR", &S::SolidLeftColor).List("Frame left color", kSolidFrame, Sh::Text),
      Text("--FR-SOLID-RIGHT-COLOR", &S::SolidRightColor).List("Frame right color", kSolidFrame, Sh::Text),
      Text("--FR-SOLID-TOP-COLOR", &S::SolidTopColor).List("Frame top color", kSolidFrame, Sh::Text),
      Text("--FR-SOLID-BOTTOM-COLOR", &S::SolidBottomColor).List("Frame bottom color", kSolidFrame, Sh::Text),
      opacity,
      Line("Watermark", &S::DoWatermark, kVocWatermark),
      Text("--WM-TEXT", &S::Text, &S::DoWatermark, 1).List("Watermark text", kTextWatermark, Sh::Text),
      Text("--WM-FONT", &S::Font).List("Watermark font", kTextWatermark, Sh::Text),
      Int("--WM-FONT-SIZE", &S::FontSize).List("Watermark font size", kTextWatermark, Sh::Number),
      Int("--WM-FONT-LEADING", &S::FontLeading).List("Watermark font leading", kTextWatermark, Sh::Number),
      Text("--WM-FONT-COLOR", &S::FontColor).List("Watermark font color", kTextWatermark, Sh::Text),
      Word("--WM-FONT-STYLE", &S::FontStyle, kVocFontStyle).List("Watermark font style", kTextWatermark, Sh::Word),
      Word("--WM-FONT-EFFECT", &S::FontEffect, kVocFontEffect).List("Watermark font effect", kTextWatermark, Sh::Word),
      Switch("--WM-TEXT-ANTIALIASING", &S::TextAntialiasing)
          .List("Watermark text antialiasing", kTextWatermark, Sh::Number),
      Word("--WM-TEXT-ALIGNMENT", &S::TextAlignment, kVocTextAlignment)
          .List("Watermark text alignment", kTextWatermark, Sh::Word),
      Int("--WM-TEXT-PADDING", &S::TextPadding).List("Watermark text padding", kTextWatermark, Sh::Number),
      Int("--WM-TEXT-OPACITY", &S::TextOpacity).List("Watermark text opacity", kTextWatermark, Sh::Number),
      Text("--WM-BACK-COLOR", &S::BackColor).List("Watermark background color", kTextWatermark, Sh::Text),
      Int("--WM-BACK-OPACITY", &S::BackOpacity).List("Watermark background opacity", kTextWatermark, Sh::Number),
      Word("--WM-TEXT-BOUNDARY", &S::TextBoundary, kVocBoundary).List("Watermark boundary", kTextWatermark, Sh::Word),
      Word("--WM-TEXT-POSITION", &S::TextPosition, kVocPosition).List("Watermark position", kTextWatermark, Sh::Word),
      textOffset,
      Int("--WM-TEXT-ROTATION", &S::TextRotation).List("Watermark rotation", kTextWatermark, Sh::Number),
      Word("--WM-TEXT-SIZE", &S::TextSize, kVocSize)
          .List("Watermark size/mode", kTextWatermark, Sh::Word)
          .Reports(F::InvalidWatermarkFont),
      Text("--WM-IMAGE", &S::Image, &S::DoWatermark, 2).List("Watermark image", kImageWatermark, Sh::Text),
      Switch("--WM-IMAGE-GREYSCALE", &S::ImageGreyscale).List("Watermark greyscale", kImageWatermark, Sh::Number),
      Int("--WM-IMAGE-OPACITY", &S::ImageOpacity).List("Watermark opacity", kImageWatermark, Sh::Number),
      Word("--WM-IMAGE-BOUNDARY", &S::ImageBoundary, kVocBoundary)
          .List("Watermark boundary", kImageWatermark, Sh::Word),
      Word("--WM-IMAGE-POSITION", &S::ImagePosition, kVocPosition)
          .List("Watermark position", kImageWatermark, Sh::Word),
      imageOffset,
      Int("--WM-IMAGE-ROTATION", &S::WatermarkImageRotation).List("Watermark rotation", kImageWatermark, Sh::Number),
      Word("--WM-IMAGE-SIZE", &S::ImageSize, kVocSize)
          .List("Watermark size/mode", kImageWatermark, Sh::Word)
          .Reports(F::EmptyWatermarkImage, F::InvalidWatermarkImage),
      Text("--FILENAME-MASK", &S::FilenameMask).List("Filename Mask", kAlways, Sh::Text),
      Word("--FILE-TIMESTAMP", &S::FileTimestamp, kVocFileTimestamp).List("File Timestamp", kAlways, Sh::Word),
      Int("--FILE-TIMESTAMP-CUSTOM", &S::CustomTimestamp)
          .List("Custom Timestamp", {L::StepOn, &S::FileTimestamp, 2}, Sh::Number),
      Switch("--NO-SUBFOLDERS", &S::KeepSubfolders, 0).List("Keep Subfolders", kAlways, Sh::Number),
      OptionInfo{"--JOBS", K::Count, &S::Jobs}
          .List("Jobs", {L::ManyFiles}, Sh::Jobs)
          .Reports(F::InvalidJobs)
          .Checked(F::InvalidJobs),
      ifExists,
      Switch("--UPDATE", &S::UpdateOutputs)
          .List("Update", kGiven, Sh::Number)
          .Reports(F::UpdateWithRunNumbers, F::UpdateWithCustomDate),
      RunText("--SHARD", &RunChoices::shard, "each run of a split takes its own share").List("Shard", kGiven, Sh::Text),
      RunText("--SHARD-COUNT", &RunChoices::shardCount, "each run of a split takes its own share")
          .List("Shard Count", kGiven, Sh::Text),
      RunText("--REPORT", &RunChoices::report, "it names the file of one run").List("Report", kGiven, Sh::Text),
      RunText("--SRCSET", &RunChoices::srcset, "it names the file of one run").List("Srcset", kGiven, Sh::Text),
      RunText("--UPDATE-FROM", &RunChoices::updateFrom, "it names the report of one run")
          .List("Update From", kGiven, Sh::Text),
      RunText("--WRITE", &RunChoices::write, "it says what the store one run writes to allows")
          .List("Write", kGiven, Sh::Text),
      // Not listed: the formats this program does not write, and values another line shows.
      color,
      colorIntent,
      Int("--RAW-HEADER-SIZE", &S::RAWHeaderSize),
      Int("--RAW-WIDTH", &S::RAWImageWidth),
      Int("--RAW-HEIGHT", &S::RAWImageHeight),
      Int("--BMP-BPP", &S::BMPBPP),
      Int("--DDS-BPP", &S::DDSBPP),
      Int("--EXR-BPP", &S::EXRBPP),
      Int("--GIF-BPP", &S::GIFBPP),
      Int("--HDR-BPP", &S::HDRBPP),
      Int("--ICO-BPP", &S::ICOBPP),
      Int("--J2K-BPP", &S::J2KBPP),
      Int("--JNG-BPP", &S::JNGBPP),
      Int("--JP2-BPP", &S::JP2BPP),
      Int("--JXR-BPP", &S::JXRBPP),
      Int("--PBM-BPP", &S::PBMBPP),
      Int("--PCX-BPP", &S::PCXBPP),
      Int("--PFM-BPP", &S::PFMBPP),
      Int("--PGM-BPP", &S::PGMBPP),
      Int("--PNG-BPP", &S::PNGBPP),
      Int("--PPM-BPP", &S::PPMBPP),
      Int("--PSD-BPP", &S::PSDBPP),
      Int("--TGA-BPP", &S::TGABPP),
      Int("--TIFF-BPP", &S::TIFFBPP),
      Int("--WBMP-BPP", &S::WBMPBPP),
      Int("--WEBP-BPP", &S::WEBPBPP),
      Int("--WEBP-QUALITY", &S::WEBPQuality),
      Int("--XPM-BPP", &S::XPMBPP),
      Word("--DDS-LOAD-AS", &S::DDSLoadAs, kVocDdsLoadAs),
      Word("--GIF-FRAME-LOADING", &S::GIFFrameLoading, kVocFrameLoading),
      Word("--ICO-FRAME-LOADING", &S::ICOFrameLoading, kVocFrameLoading),
      Word("--PSD-COLOR-MODE", &S::PSDColorMode, kVocColorMode),
      Word("--RAW-LOAD-AS", &S::RAWLoadAs, kVocRawLoadAs),
      Word("--RAW-TONE-MAPPING", &S::RAWToneMapping, kVocRawToneMapping),
      Word("--TIFF-FRAME-LOADING", &S::TIFFFrameLoading, kVocFrameLoading),
      Word("--BMP-COMPRESSION", &S::BMPCompression, kVocCompression),
      Word("--BMP-COLOR-TABLE", &S::BMPColorTable, kVocBmpColorTable),
      Word("--EXR-COMPRESSION", &S::EXRCompression, kVocCompression),
      Word("--PNG-COMPRESSION", &S::PNGCompression, kVocCompression),
      Word("--TGA-COMPRESSION", &S::TGACompression, kVocCompression),
      Word("--TIFF-COMPRESSION", &S::TIFFCompression, kVocCompression),
      Word("--TIFF-COLOR-MODE", &S::TIFFColorMode, kVocColorMode),
      Switch("--PNG-INTERLACED", &S::PNGInterlaced),
      Word("--WIDTH-UNIT", &S::ImageWidthUnit, kVocUnit),
      Word("--HEIGHT-UNIT", &S::ImageHeightUnit, kVocUnit),
      Int("--WM-TEXT-Y-OFFSET", &S::TextYOffset),
      Int("--WM-IMAGE-Y-OFFSET", &S::ImageYOffset),
      storedOpacity,
      storedIfExists,
  };
}

// Built on the first call and kept. C++ runs the initialisation of a function-local static once,
// even when several threads make that first call at the same time.
const std::vector<OptionInfo>& Rows() {
  static const std::vector<OptionInfo> rows = BuildTable();
  return rows;
}

// Edits between two words, a swap of neighbours counting as one.
size_t Distance(std::string_view a, std::string_view b) {
  // d[i][j] holds the distance between the first i characters of a and the first j characters of
  // b, so the table is (|a|+1) by (|b|+1).
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  // Turning a prefix into the empty word takes one deletion per character, and the other way round
  // one insertion per character.
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      // Takes the cheapest of a deletion, an insertion, or a substitution that costs nothing when
      // the two characters match.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two swapped neighbours cost one edit from the cell two back in each word. "jbos" against
      // "jobs" gives 1, not the 2 that a pair of substitutions would give.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  // The bottom-right cell covers both whole words; two empty words give 0.
  return d[a.size()][b.size()];
}

}  // namespace

// Copies the rows that have a word, in table order, so the Line rows (whose word is nullptr) never
// reach FindOption or NearestOptionWord.
const std::vector<OptionInfo>& OptionTable() {
  static const std::vector<OptionInfo> options = [] {
    std::vector<OptionInfo> words;
    for (const OptionInfo& row : Rows())
      if (row.word) words.push_back(row);
    return words;
  }();
  return options;
}

// Every row, including the Line rows that OptionTable drops.
const std::vector<OptionInfo>& ListingTable() { return Rows(); }

// A linear search returning the first row whose scope shares a bit with `scope` and whose word
// matches exactly. The comparison is case-sensitive against the table's upper-case words, and
// nullptr means no row matched.
const OptionInfo* FindOption(std::string_view word, OptionScope scope) {
  for (const OptionInfo& option : OptionTable())
    if ((option.scope & scope) && word == option.word) return &option;
  return nullptr;
}

// Lower-case words handled outside the table; NearestOptionWord weighs them alongside the table's
// words.
const std::vector<std::string>& FrontEndWords() {
  static const std::vector<std::string> words = {"-i",           "--input", "-o",       "--output", "-c",
                                                 "--conversion", "-d",      "--debug",  "-q",       "--quiet",
                                                 "-p",           "--pause", "--profile"};
  return words;
}

const std::vector<std::string>& FirstArgumentWords() {
  static const std::vector<std::string> words = {"-h", "-?", "--help", "-v", "--version", "-u", "-t"};
  return words;
}

std::string NearestOptionWord(std::string_view typed) {
  // The typed word and each candidate are both lower-cased, so a difference of case never counts
  // as an edit.
  const std::string word = AsciiLower(typed);
  std::string nearest;
  size_t best = std::string::npos;
  auto consider = [&](const std::string& known) {
    const size_t d = Distance(word, known);
    // Only a strictly smaller distance replaces the best. On a tie the word met first is kept, and
    // table words are met before FrontEndWords.
    if (d < best) {
      best = d;
      nearest = known;
    }
  };
  for (const OptionInfo& option : OptionTable())
    if (option.scope & kCommandLine) consider(AsciiLower(option.word));
  for (const std::string& known : FrontEndWords()) consider(known);
  // A slip of a key or two in a long word, of one in a shorter one; none for a word of a letter,
  // which is as near to every other.
  const size_t slips = word.size() >= 8 ? 2 : word.size() >= 4 ? 1 : 0;
  // A distance of 0 is an exact match and gives no suggestion. For example, "--qiuet" has 7
  // characters, so one slip is allowed; the swap puts it at distance 1 from "--quiet", which is
  // returned.
  return best > 0 && best <= slips ? nearest : std::string();
}

bool ApplyOption(Settings& settings, RunChoices& run, const OptionInfo& option, std::string_view value,
                 std::vector<std::string>* warnings) {
  // Only the Count kind can clear this flag. Every other kind reports success, even when it stores
  // -1 for an unreadable value.
  bool read = true;
  // A RunChoices field takes the raw text and returns at once, so no `also` flag is set for it.
  if (const auto* text = std::get_if<std::string RunChoices::*>(&option.field)) {
    run.*(*text) = std::string(value);
    return true;
  }
  const SettingField& field = std::get<SettingField>(option.field);
  switch (option.kind) {
    case OptionKind::Integer:
      // Dates keep all 64 bits; every other integer keeps its low 32.
      if (std::holds_alternative<int64_t Settings::*>(field))
        StoreNumber(settings, field, ReadInteger64(value));
      else
        StoreNumber(settings, field, ReadInteger(value));
      break;
    case OptionKind::Float:
      settings.*std::get<float Settings::*>(field) = ReadFloat(value);
      break;
    case OptionKind::Word: {
      // Blanks around the word are trimmed before the lookup, so a value padded with spaces still
      // matches its word.
      const std::string_view word = TrimBlanks(value);
      if (VocabularyHas(option.vocabulary, word)) {
        StoreNumber(settings, field, VocabularyValue(option.vocabulary, word));
      } else if (option.strict) {
        // A strict option stores -1, so the word list's first value is never used as a fallback.
        StoreNumber(settings, field, -1);
      } else {
        // A word no list knows gives the list's first, as it always has; said, not silent.
        StoreNumber(settings, field, VocabularyValue(option.vocabulary, word));
        // warnings may be null, in which case the fallback happens without a message.
        if (warnings)
          warnings->push_back("Warning: unknown " + AsciiLower(option.word) + " word " + std::string(word) + ": " +
                              VocabularyWord(option.vocabulary, 0) + " used");
      }
      break;
    }
    case OptionKind::Text:
      settings.*std::get<std::string Settings::*>(field) = std::string(value);
      break;
    case OptionKind::Switch:
      StoreNumber(settings, field, option.switchValue);
      break;
    case OptionKind::Colour: {
      // When ColourTextOf gives an empty string, the value is kept as typed.
      const std::string text = ColourTextOf(value);
      settings.*std::get<std::string Settings::*>(field) = text.empty() ? std::string(value) : text;
      break;
    }
    case OptionKind::ByteSize: {
      int64_t bytes = 0;
      // An unreadable size stores -1, and the return value stays true.
      StoreNumber(settings, field, ReadByteSize(value, bytes) ? bytes : -1);
      break;
    }
    case OptionKind::Count: {
      // A whole number from 1 up, however large (a run takes no more than the machine can use).
      const std::string_view digits = TrimBlanks(value);
      // Empty input starts at -1, and no digit can raise it from there.
      int64_t count = digits.empty() ? -1 : 0;
      for (char c : digits)
        count = c >= '0' && c <= '9' && count >= 0 ? std::min<int64_t>(count * 10 + (c - '0'), INT32_MAX) : -1;
      // "0" reads as 0, so it fails here and stores -1 like any other bad count.
      read = count >= 1;
      StoreNumber(settings, field, read ? count : -1);
      break;
    }
  }
  // The companion flag is set even when the value just stored was -1, so a bad --BRIGHTNESS still
  // turns on DoImageColorCorrection.
  if (option.also) settings.*option.also = option.alsoValue;
  return read;
}

std::string InvalidValue(const OptionInfo& option) {
  // Drops the first two characters of the word, so "--JPG-QUALITY" gives "Invalid jpg-quality
  // value". The option must carry a word, which Line rows do not.
  return "Invalid " + AsciiLower(std::string_view(option.word).substr(2)) + " value";
}

const Settings& CommandLineDefaults() {
  // Settings passed through ResetSettings with true, built once on first use and shared by every
  // caller.
  static const Settings defaults = [] {
    Settings s;
    ResetSettings(s, true);
    return s;
  }();
  return defaults;
}

}  // namespace rastello
