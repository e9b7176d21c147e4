// error.h: the error value that every layer passes on and shows unchanged.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace heatmap {

struct Error {
  std::string Message;
  std::shared_ptr<const Error> Cause;  // the wrapped error, if any

  explicit Error(std::string message) : Message(std::move(message)) {}

  // The cause's text ends the new message unchanged, and the cause stays attached.
  Error(std::string_view prefix, Error cause)
      : Message(std::string(prefix) + cause.Message),
        Cause(std::make_shared<const Error>(std::move(cause))) {}
};

// "OPERATION PATH: reason", with the operating system's own text for `code` (an errno value).
// Safe on any thread.
Error systemError(std::string_view operation, std::string_view path, int code);

}  // namespace heatmap
