/*
 * Turns settings and input lists into the text used when choosing inputs and outputs. The recent
 * output folders are one tab-separated settings string. RecentOutFolder reads one item of it by
 * index. RememberOutFolder builds the new string from those reads and stores it only at the end,
 * so the old list stays readable the whole time. The other functions build dialog filter text and
 * a one-line summary of the inputs.
 */
#include "gui/selection.h"

#include <map>
#include <vector>

#include "base/text.h"
#include "engine/session/formats.h"
#include "i18n/strings.h"
#include "platform/files.h"
#include "settings/settings.h"

namespace rastello::gui {

// Each pass drops one item and its tab. For "a\tb\tc" and index 1 the rest is "b\tc", and the text
// up to its next tab gives "b". An index past the last item finds no tab and gives an empty
// string.
std::string RecentOutFolder(const Settings& settings, int index) {
  if (index < 0) return {};
  std::string_view list = settings.RecentOutFolders;
  for (int i = 0; i < index; ++i) {
    const size_t tab = list.find('\t');
    if (tab == std::string_view::npos) return {};
    list.remove_prefix(tab + 1);
  }
  return std::string(TrimBlanks(list.substr(0, list.find('\t'))));
}

bool RememberOutFolder(Settings& settings, const std::string& folder) {
  if (folder.empty()) return false;
  const int limit = settings.OutFoldersNumber;  // NOLINT(bugprone-signed-char-misuse): a count, not a character
  const std::string upper = UnicodeUpper(folder);
  std::string list = folder;
  int count = 1;
  // The count starts at 1 for the new folder, and empty old items are skipped. With limit 3, old
  // list "x\ty\tz" and folder "Y": x is kept, y equals Y upper-cased and is dropped, and z is
  // kept, giving "Y\tx\tz".
  for (int i = 0; i < limit; ++i) {
    const std::string item = RecentOutFolder(settings, i);
    if (!item.empty() && count <= limit - 1 && UnicodeUpper(item) != upper) {
      list += '\t';
      list += item;
      ++count;
    }
  }
  settings.RecentOutFolders = list;
  return true;
}

// Families that share a description are merged into one pair, with later patterns in front. For
// example, "jpg" then "jpeg", both described "JPEG", give "JPEG|*.jpeg;*.jpg|".
std::string InputFileFilter() {
  std::string all;
  std::vector<std::string> descriptions;
  std::map<std::string, std::string> patterns;
  for (const std::string& family : AllowedInputFormats()) {
    const std::string pattern = "*." + family;
    all += (all.empty() ? "" : ";") + pattern;
    auto format = InputFormats().find(family);
    const std::string description = format != InputFormats().end() ? format->second.description : family;
    auto seen = patterns.find(description);
    if (seen == patterns.end()) {
      descriptions.push_back(description);
      patterns[description] = pattern;
    } else {
      seen->second = pattern + ";" + seen->second;
    }
  }
  std::string filter = LookupString("Dialog", "All Supported Files") + "|" + all + "|";
  for (const std::string& description : descriptions) filter += description + "|" + patterns[description] + "|";
  return filter + LookupString("Dialog", "All Files") + " (*.*)|*.*";
}

std::string SettingsFileFilter() {
  return LookupString("Dialog", "Settings Files") + " (*.ini)|*.ini|" + LookupString("Dialog", "All Files") +
         " (*.*)|*.*";
}

namespace {

std::string Pictures(size_t count) { return std::to_string(count) + (count == 1 ? " picture" : " pictures"); }

// The last element of a path, whether or not it ends in "/".
std::string LastName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1));
}

// Counts every byte except UTF-8 continuation bytes, so "…" counts 1 though it takes 3 bytes.
size_t Characters(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

// The first name is always added, because the budget test starts at the second name.
std::string InputSummary(const std::vector<std::string>& inputs, size_t pictures, size_t budget) {
  if (inputs.size() == 1 && IsFolder(inputs.front())) return LastName(inputs.front()) + " — " + Pictures(pictures);
  std::string text = Pictures(pictures) + ":";
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string name = LastName(inputs[i]);
    if (IsFolder(inputs[i]) && name != "/") name += '/';
    const bool last = i + 1 == inputs.size();
    // Room is kept for ", …" unless this is the last name.
    if (i > 0 && Characters(text) + 2 + Characters(name) + (last ? 0 : 3) > budget) {
      text += ", …";
      break;
    }
    text += (i > 0 ? ", " : " ") + name;
  }
  return text;
}

std::string OutputFolderStart(const std::string& outputFolder, const std::string& boxText) {
  return boxText.empty() ? outputFolder : FolderPart(boxText);
}

}  // namespace rastello::gui
