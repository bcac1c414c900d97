#include "engine/run/checks.h"

#include <algorithm>

#include "engine/session/formats.h"
#include "platform/files.h"

namespace rastello {

RunFault CheckOutputFolder(std::string& folder, FolderRules rules) {
  if (rules == FolderRules::Window) {
    if (folder.empty()) return RunFault::EmptyOutputFolder;
  } else {
    // A ".." anywhere would lead the folder out of where it was named from.
    if (folder.starts_with("..")) return RunFault::IncorrectOutputFolder;
    for (size_t at = 0; at < folder.size();) {
      const size_t slash = std::min(folder.find('/', at), folder.size());
      if (folder.compare(at, slash - at, "..") == 0) return RunFault::IncorrectOutputFolder;
      at = slash + 1;
    }
    // Relative folders, and the empty folder of a bare input name, mean the current one.
    if (!folder.starts_with("/")) {
      if (folder == ".")
        folder.clear();
      else if (folder.starts_with("./"))
        folder.erase(0, 2);
      folder = CurrentFolder() + folder;
    }
  }
  if (folder.back() != '/') folder += '/';
  return IsFolder(folder) ? RunFault::None : RunFault::InvalidOutputFolder;
}

RunFault CheckOutputFormat(const std::string& extension) {
  return IsAllowedOutputFormat(extension) ? RunFault::None : RunFault::InvalidFormat;
}

}  // namespace rastello
