#pragma once
// Choosing input and output without widgets: the recent output folders, the open-file filter,
// and the start folder of the folder requester.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rastello {
struct Settings;
}

namespace rastello::gui {

// The item at a 0-based index of `Recent Out Folders` (tab-separated), trimmed of blanks;
// empty when there is none.
std::string RecentOutFolder(const Settings& settings, int index);

// Puts `folder` at the head of `Recent Out Folders`, keeping at most `Out Folders Number`
// items and dropping the items equal to it when both are upper-cased. False for an empty
// folder, which changes nothing.
bool RememberOutFolder(Settings& settings, const std::string& folder);

// "All Supported Files|*.png|<description>|*.png|All Files (*.*)|*.*" for the accepted
// input formats.
std::string InputFileFilter();
// "Settings Files (*.ini)|*.ini|All Files (*.*)|*.*": the profile files Load and Save Settings take.
std::string SettingsFileFilter();

// Where the folder requester starts: the output folder, or the folder part of the text the
// output folder box shows.
std::string OutputFolderStart(const std::string& outputFolder, const std::string& boxText);

// What the input field shows when it holds more than one file or a folder, so that it reads as
// a choice rather than a path: "photos — 248 pictures" for one folder, else the count and the
// inputs' names as far as `budget` characters allow, a folder's with "/" after it: "3 pictures:
// a.png, b.png, …". At least one name is shown.
std::string InputSummary(const std::vector<std::string>& inputs, size_t pictures, size_t budget = 60);

}  // namespace rastello::gui
