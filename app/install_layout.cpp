/*
 * Turns the program's own folder and an InstallLayout into the folders searched for modules and
 * data. BuiltLayout holds the layout from the build's macros, and Beside joins a relative folder
 * to the program's folder by text. Every returned folder ends in "/", so a file name can be
 * appended directly. ModuleNotFound formats the list that ModuleFolders returned.
 */
#include "app/install_layout.h"

#include <algorithm>
#include <filesystem>

#include "platform/files.h"

#ifndef RASTELLO_MODULE_DIR
// Each default applies only when the build leaves the macro undefined, for example when no -D on
// the compiler line sets it.
#define RASTELLO_MODULE_DIR "/usr/local/lib/rastello"
#endif
#ifndef RASTELLO_MODULE_RELDIR
#define RASTELLO_MODULE_RELDIR "../lib/rastello"
#endif
#ifndef RASTELLO_DATA_DIR
#define RASTELLO_DATA_DIR "/usr/local/share/rastello"
#endif
#ifndef RASTELLO_DATA_RELDIR
#define RASTELLO_DATA_RELDIR "../share/rastello"
#endif

namespace rastello {

namespace {

// `relative` seen from `folder`, without "..", ending in "/". The program's folder comes from
// /proc/self/exe and holds no symbolic links, so resolving ".." by the text is safe.
std::string Beside(const std::string& folder, const std::string& relative) {
  // folder must already end in "/", because the join is plain text. For example, "/opt/x/bin/"
  // with "../lib/rastello" normalises to "/opt/x/lib/rastello", and then "/" is added.
  std::string joined = std::filesystem::path(folder + relative).lexically_normal().string();
  if (joined.empty() || joined.back() != '/') joined += '/';
  return joined;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

const InstallLayout& BuiltLayout() {
  static const InstallLayout layout{RASTELLO_MODULE_RELDIR, RASTELLO_MODULE_DIR, RASTELLO_DATA_RELDIR,
                                    RASTELLO_DATA_DIR};
  return layout;
}

std::vector<std::string> ModuleFolders(const std::string& programFolder, const InstallLayout& layout) {
  // The program's folder always comes first. The other two are added only when not already
  // present, so a relative folder that resolves to the configured one is listed once.
  std::vector<std::string> folders = {programFolder};
  for (const std::string& folder : {Beside(programFolder, layout.moduleRelative), WithSlash(layout.moduleAbsolute)})
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  return folders;
}

std::string DataFolderOf(const std::string& programFolder, const InstallLayout& layout) {
  if (IsFolder(programFolder + "gfx")) return programFolder;
  std::string relative = Beside(programFolder, layout.dataRelative);
  if (IsFolder(relative)) return relative;
  // The configured folder is returned without checking that it exists.
  return WithSlash(layout.dataAbsolute);
}

std::string ModuleNotFound(const std::string& name, const std::vector<std::string>& folders) {
  std::string text = name + " is in none of: ";
  for (size_t i = 0; i < folders.size(); ++i) text += (i ? ", " : "") + folders[i];
  return text;
}

}  // namespace rastello
