/*
 * Finds the bitmap path in a shared module and hands this finder to the core through
 * UseBitmapModule. The search runs once per process under call_once. Each module folder is tried
 * in turn, and the first module whose entry gives a path of the expected version wins. The result
 * and its error text stay in statics, so later calls never search again.
 */
#include "app/bitmap_module_loader.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/bitmap_module_api.h"
#include "app/install_layout.h"
#include "engine/session/bitmap_path.h"
#include "platform/files.h"

namespace rastello {

namespace {

const BitmapPath* FindModule(std::string& why) {
  static const BitmapPath* path = nullptr;
  static std::string error;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string program = ProgramFolder();
    if (program.empty()) {
      error = kProgramFolderUnknown;
      return;
    }
    const std::vector<std::string> folders = ModuleFolders(program);
    for (const std::string& folder : folders) {
      const std::string file = folder + kBitmapModuleName;
      void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        // A module that is there but does not load says more than the folders without one.
        if (FileSize(file) >= 0) error = ::dlerror();
        continue;
      }
      // A missing entry or a path of another version closes the handle, and the next folder is
      // tried; a found module's handle stays open because the path points into it.
      auto entry = reinterpret_cast<const BitmapPath* (*)()>(::dlsym(handle, kBitmapModuleEntry));
      const BitmapPath* found = entry ? entry() : nullptr;
      if (found && found->version == kBitmapPathVersion) {
        path = found;
        return;
      }
      error = "the bitmap module does not match this program";
      ::dlclose(handle);
    }
    if (error.empty()) error = ModuleNotFound(kBitmapModuleName, folders);
  });
  if (!path) why = error;
  return path;
}

}  // namespace

void UseBitmapModule() { UseBitmapPath(FindModule); }

}  // namespace rastello
