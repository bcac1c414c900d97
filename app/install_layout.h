#pragma once
// Where the program finds its modules and its data (theme packages, the manual).
//
// A build tree keeps both beside the program. An installed tree keeps them in folders given
// relative to the program's own folder, so that a tree moved or copied as a whole still finds
// them; the folders configured at build time come last.
#include <string>
#include <vector>

namespace rastello {

struct InstallLayout {
  std::string moduleRelative;  // from the program's folder to the modules, e.g. "../lib/rastello"
  std::string moduleAbsolute;  // the modules' configured folder
  std::string dataRelative;    // from the program's folder to the data, e.g. "../share/rastello"
  std::string dataAbsolute;    // the data's configured folder
};

// The layout this program was built for.
const InstallLayout& BuiltLayout();

// The folders to look for a module in, in order, each ending in "/": the program's folder,
// the relative module folder, the configured one (each once).
std::vector<std::string> ModuleFolders(const std::string& programFolder, const InstallLayout& layout = BuiltLayout());

// The data folder, ending in "/": the program's folder when it holds gfx/ (a build tree),
// else the relative data folder when it exists, else the configured one.
std::string DataFolderOf(const std::string& programFolder, const InstallLayout& layout = BuiltLayout());

// Why no module is loaded when ProgramFolder() is "": the current folder is never a stand-in.
inline constexpr const char* kProgramFolderUnknown =
    "the program's own folder cannot be found (/proc/self/exe cannot be read, and neither the name the program "
    "was started by nor its installed folder leads to it)";

// "NAME is in none of: A, B, C", for a module that no folder holds.
std::string ModuleNotFound(const std::string& name, const std::vector<std::string>& folders);

}  // namespace rastello
