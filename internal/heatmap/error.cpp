// error.cpp: the one way file errors are worded.
#include "internal/heatmap/error.h"

#include <system_error>

namespace heatmap {

// system_category().message is thread-safe, unlike std::strerror, and gives glibc's text.
Error systemError(std::string_view operation, std::string_view path, int code) {
  std::string message(operation);
  message.append(" ").append(path).append(": ").append(std::system_category().message(code));
  return Error(std::move(message));
}

}  // namespace heatmap
