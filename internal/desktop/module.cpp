// module.cpp: the studio's entry as the loadable module sees it, with a C interface so
// that the program needs nothing of Qt to call it.
#include <cstddef>
#include <string>
#include <string_view>

#include "internal/desktop/studio.h"

// Runs the studio with the sample bytes. Returns 0 when it ends normally; otherwise stores
// the error's text in *error (a std::string owned by the caller) and returns 1.
extern "C" __attribute__((visibility("default"))) int spindrelRunStudio(const char* sample,
                                                                        size_t size, int argc,
                                                                        char** argv, void* error) {
  auto ran = desktop::Run(std::string_view(sample, size), argc, argv);
  if (ran) return 0;
  *static_cast<std::string*>(error) = ran.error().Message;
  return 1;
}
