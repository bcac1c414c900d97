// The program's side of the window module: found and loaded only when a window is to open.
#include <dlfcn.h>

#include <string>
#include <vector>

#include "app/install_layout.h"
#include "app/window_module_api.h"
#include "platform/files.h"

namespace rastello {

int RunWindowModule(const WindowModuleStart& start, std::string& error) {
  const std::string program = ProgramFolder();
  if (program.empty()) {
    error = kProgramFolderUnknown;
    return -1;
  }
  const std::vector<std::string> folders = ModuleFolders(program);
  for (const std::string& folder : folders) {
    const std::string path = folder + kWindowModuleName;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      if (FileSize(path) >= 0) error = ::dlerror();
      continue;
    }
    auto entry = reinterpret_cast<WindowModuleEntry>(::dlsym(handle, kWindowModuleEntry));
    if (!entry) {
      error = "the window module has no entry";
      ::dlclose(handle);
      continue;
    }
    // The module stays mapped: the toolkit keeps threads and handlers until the process ends.
    return entry(&start);
  }
  if (error.empty()) error = ModuleNotFound(kWindowModuleName, folders);
  return -1;
}

}  // namespace rastello
