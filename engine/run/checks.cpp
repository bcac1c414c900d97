/*
 * Checks a run's settings before any file is converted, and builds its RunPlan. Each check returns
 * the first RunFault it meets, or RunFault::None. The checks do not depend on one another.
 * CheckOutputFolder is the only one that also rewrites its argument: under the command-line rules
 * it becomes an absolute folder ending in "/". CheckWatermark hands the loaded font back through
 * its argument for the caller to keep.
 */
#include "engine/run/checks.h"

#include <algorithm>

#include "base/text.h"
#include "engine/session/colour.h"
#include "engine/session/colour_choice.h"
#include "engine/session/formats.h"
#include "engine/session/metadata_choice.h"
#include "engine/session/watermark_font.h"
#include "platform/files.h"
#include "settings/numbers.h"

namespace rastello {

RunFault CheckOutputFolder(std::string& folder, FolderRules rules) {
  // Under the window's rules only an empty folder is refused; the folder is neither searched for
  // ".." nor completed.
  if (rules == FolderRules::Window) {
    if (folder.empty()) return RunFault::EmptyOutputFolder;
  } else {
    // A ".." anywhere would lead the folder out of where it was named from.
    if (folder.starts_with("..")) return RunFault::IncorrectOutputFolder;
    // Walks the elements between slashes, refusing only one that is exactly "..": "out/../x"
    // fails, "a/..b/c" passes.
    for (size_t at = 0; at < folder.size();) {
      const size_t slash = std::min(folder.find('/', at), folder.size());
      if (folder.compare(at, slash - at, "..") == 0) return RunFault::IncorrectOutputFolder;
      // At the last element slash equals the size, so at goes one past it and the loop ends.
      at = slash + 1;
    }
    // Relative folders, and the empty folder of a bare input name, mean the current one.
    if (!folder.starts_with("/")) {
      // "." becomes empty and "./out" becomes "out" before the current folder is put in front.
      if (folder == ".")
        folder.clear();
      else if (folder.starts_with("./"))
        folder.erase(0, 2);
      folder = CurrentFolder() + folder;
    }
  }
  // The trailing "/" makes "out" and "out/" the same folder for IsFolder and for later joins.
  if (folder.back() != '/') folder += '/';
  return IsFolder(folder) ? RunFault::None : RunFault::InvalidOutputFolder;
}

RunFault CheckOutputFormat(const std::string& extension) {
  return IsAllowedOutputFormat(extension) ? RunFault::None : RunFault::InvalidFormat;
}

RunFault CheckJpegSettings(const Settings& s) {
  if (!IsAllowedDepth("jpg", s.JPGBPP)) return RunFault::InvalidDepth;
  // Quality is accepted from 1 to 100 inclusive.
  if (s.JPGQuality < 1 || s.JPGQuality > 100) return RunFault::InvalidQuality;
  return RunFault::None;
}

RunFault CheckResize(const Settings& s) {
  if (!s.DoImageResize) return RunFault::None;
  // Width and height are checked only when resizing is on, width first, so a 0 in both reports
  // InvalidWidth.
  if (s.ImageWidth == 0) return RunFault::InvalidWidth;
  if (s.ImageHeight == 0) return RunFault::InvalidHeight;
  return RunFault::None;
}

RunFault CheckColourCorrection(const Settings& s) {
  if (!s.DoImageColorCorrection) return RunFault::None;
  // Both brightness and contrast accept −100 to 100 inclusive.
  if (s.ImageBrightness < -100 || s.ImageBrightness > 100) return RunFault::InvalidBrightness;
  if (s.ImageContrast < -100 || s.ImageContrast > 100) return RunFault::InvalidContrast;
  // Written so that a gamma that is no number fails too.
  if (!(s.ImageGamma >= 0.01f && s.ImageGamma <= 9.99f)) return RunFault::InvalidGamma;
  return RunFault::None;
}

RunFault CheckPngChoices(const Settings& s) {
  // A background colour with no text form is refused.
  if (ColourTextOf(s.BackgroundColor).empty()) return RunFault::InvalidBackground;
  MetadataChoice choice;
  if (!ParseMetadataChoice(s.KeepMetadata, choice)) return RunFault::InvalidMetadata;
  // IfLarger accepts 0, 1 or 2.
  if (s.IfLarger < 0 || s.IfLarger > 2) return RunFault::InvalidIfLarger;
  if (!ValidColour(s)) return RunFault::InvalidColour;
  if (!ValidColourIntent(s)) return RunFault::InvalidColourIntent;
  return RunFault::None;
}

RunFault CheckWatermark(const Settings& s, FontHandle& font) {
  // Only the values 1 (a font to load) and 2 (an image file) are checked; any other value passes.
  if (s.DoWatermark == 1) {
    font = LoadFont(WatermarkFontRequest(s));
    if (!font) return RunFault::InvalidWatermarkFont;
  } else if (s.DoWatermark == 2) {
    if (s.Image.empty()) return RunFault::EmptyWatermarkImage;
    // A watermark image whose size is zero or less is refused.
    if (FileSize(s.Image) <= 0) return RunFault::InvalidWatermarkImage;
  }
  return RunFault::None;
}

RunPlan PlanRun(const Settings& settings, const std::string& folder, const std::string& extension) {
  RunPlan plan;
  plan.settings = settings;
  plan.OutputFolder = folder;
  plan.OutputFormat = extension;
  // The input format is the first of AllowedInputFormats.
  plan.InputFormat = AllowedInputFormats().front();
  // The depth setting is looked up by name in "Output": "jpg" looks up "JPG BPP". A format without
  // one gets a depth of 0.
  const SettingInfo* depth = FindSetting("Output", AsciiUpper(extension) + " BPP");
  plan.TargetBpp = depth ? static_cast<int32_t>(NumericValue(settings, depth->field)) : 0;
  plan.jpeg = JpegOptionsFor(settings);
  return plan;
}

}  // namespace rastello
