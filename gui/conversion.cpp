#include "gui/conversion.h"

#include "base/text.h"
#include "engine/batch.h"
#include "engine/inputs.h"
#include "engine/session/formats.h"
#include "engine/session/session.h"
#include "engine/session/watermark_font.h"
#include "i18n/placeholders.h"
#include "i18n/strings.h"
#include "platform/files.h"

namespace rastello::gui {

namespace {

Refusal Ready(std::string_view key, std::string_view s1 = {}) {
  return {FillPlaceholders(LookupString("Msg", key), s1), true};
}
Refusal StillPreparing(std::string_view key, std::string_view s1 = {}) {
  return {FillPlaceholders(LookupString("Msg", key), s1), false};
}

}  // namespace

std::optional<Refusal> PrepareConversion(Session& session, const ConversionChoices& choices, FontHandle& font,
                                         std::vector<FileNote>* skipped) {
  RunState& st = session.state;
  const Settings& s = session.settings;
  session.queue.clear();
  if (choices.inputs.empty()) {
    st.InputPath = std::string(TrimBlanks(choices.inputField));
    if (FileSize(st.InputPath) != 0 && IsAcceptedExtension(AsciiLower(ExtensionPart(st.InputPath))))
      session.queue.Add(st.InputPath, QueueEntry{1, "", {}});
  } else {
    // Scanned again: a folder may have changed since it was chosen.
    st.InputPath.clear();
    InputScan scan;
    QueueInputPaths(session, choices.inputs, OutputPlace::RunFolder, scan);
    if (skipped) skipped->insert(skipped->end(), scan.problems.begin(), scan.problems.end());
  }
  if (!choices.removed.empty()) {
    ConversionQueue kept;
    for (const auto& [path, entry] : session.queue)
      if (!choices.removed.count(path)) kept.Add(path, entry);
    session.queue = std::move(kept);
  }
  st.OutputFolder = std::string(TrimBlanks(choices.folderText));
  st.OutputFormat = choices.outputFormat;

  if (session.queue.empty()) return Ready("Empty input files");
  if (st.OutputFolder.empty()) return Ready("Empty output folder");
  if (st.OutputFolder.back() != '/') st.OutputFolder += '/';
  if (!IsFolder(st.OutputFolder)) return Ready("Invalid output folder", st.OutputFolder);
  if (s.DoImageResize) {
    if (s.ImageWidth == 0) return Ready("Invalid width");
    if (s.ImageHeight == 0) return Ready("Invalid height");
  }
  if (s.DoWatermark == 1) {
    font = LoadFont(WatermarkFontRequest(s));
    if (!font) return StillPreparing("Invalid watermark font", s.Font);
  }
  if (s.DoWatermark == 2) {
    if (s.Image.empty()) return StillPreparing("Empty watermark image");
    if (FileSize(s.Image) <= 0) return StillPreparing("Invalid watermark image", s.Image);
  }
  SelectOutputFormat(session);
  return std::nullopt;
}

}  // namespace rastello::gui
