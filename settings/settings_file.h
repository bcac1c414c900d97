#pragma once
// config.ini: where the window mode keeps its settings, the exact text it writes, and reading
// that text back, hand edits and older layouts included.
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace rastello {

// The layout version written as [General] CFG.
inline constexpr int32_t kSettingsLayoutVersion = 19;

// $XDG_CONFIG_HOME (else ~/.config), then "Tessaly/", then "rastello/", each missing level
// created, but only inside a folder of the user's own; ends in "/". A level that cannot be
// created is not reported: the write fails later.
// Empty when no home folder can be found. Computed on the first call and kept.
std::string SettingsFolder();
// The same, computed afresh from the environment on every call.
std::string BuildSettingsFolder();
// SettingsFolder() + "config.ini"; empty when there is no folder.
std::string SettingsFilePath();

// The formats whose own keys [Input] and [Output] carry, in list order: the program's
// input and output format lists, given by the caller.
struct SettingsFileFormats {
  std::vector<std::string> input;
  std::vector<std::string> output;
};

// The complete bytes of config.ini for `s`: BOM line, CR LF line ends, "key = value".
std::string SettingsFileText(const Settings& s, const SettingsFileFormats& formats);

// Replaces the file at `path` with SettingsFileText(s, formats) through a temporary file beside it, so
// that a failure or a crash leaves the previous file whole. Only in a folder of the user's own:
// another user's folder (a run as root with that user's home) gets nothing. A symbolic link is
// not followed. A link, a file that is not regular, belongs to another user or has no write
// permission for its owner, and another user's folder are left as they are, with a line on
// standard error that says why. False when nothing was written; other failures are silent.
bool WriteSettingsFile(const Settings& s, const SettingsFileFormats& formats, const std::string& path);
bool WriteSettingsFile(const Settings& s, const SettingsFileFormats& formats);  // at SettingsFilePath()

// Fills every field of `s` from the file at `path`; a missing key takes its read default and
// older layouts are upgraded. A file that cannot be opened gives the window-mode defaults
// with the window centred on `desktop`.
void ReadSettingsFile(Settings& s, const std::string& path, DesktopSize desktop = {});
void ReadSettingsFile(Settings& s, DesktopSize desktop = {});  // from SettingsFilePath()

}  // namespace rastello
