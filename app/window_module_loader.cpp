// The program's side of the window module: found and loaded only when a window is to open.
#include <dlfcn.h>

#include <string>

#include "app/window_module_api.h"
#include "platform/files.h"

#ifndef RASTELLO_MODULE_DIR
#define RASTELLO_MODULE_DIR "/usr/local/lib/rastello"
#endif

namespace rastello {

int RunWindowModule(const WindowModuleStart& start, std::string& error) {
  for (const std::string& folder : {ProgramFolder(), std::string(RASTELLO_MODULE_DIR) + "/"}) {
    void* handle = ::dlopen((folder + kWindowModuleName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      if (error.empty()) error = ::dlerror();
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
  return -1;
}

}  // namespace rastello
