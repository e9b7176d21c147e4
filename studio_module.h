// studio_module.h: finding and loading the studio module, which holds everything of Qt, so
// that a command pays for loading the toolkit only when it draws with it.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <expected>
#include <string>

// SPINDREL_STUDIO_MODULE (its file name) and SPINDREL_STUDIO_INSTALLED (its folder relative to
// the installed program's) come from the build.

// The module beside the program (a build) or in its installed place; the loader's reason when
// neither loads.
[[nodiscard]] inline std::expected<void*, std::string> loadStudioModule(const char* argv0) {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string folder = length > 0 ? std::string(self, size_t(length)) : std::string(argv0);
  folder.erase(folder.find_last_of('/') + 1);
  std::string reason;
  for (const std::string& candidate :
       {folder + SPINDREL_STUDIO_MODULE,
        folder + SPINDREL_STUDIO_INSTALLED "/" SPINDREL_STUDIO_MODULE}) {
    if (void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    if (reason.empty()) reason = ::dlerror();
  }
  return std::unexpected(reason);
}
