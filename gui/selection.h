#pragma once
// Choosing input and output without widgets: the recent output folders, the open-file filter,
// and the start folder of the folder requester.
#include <string>
#include <string_view>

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

// Where the folder requester starts: the output folder, or the folder part of the text the
// output folder box shows.
std::string OutputFolderStart(const std::string& outputFolder, const std::string& boxText);

}  // namespace rastello::gui
