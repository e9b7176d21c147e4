// error.h: the error value that every layer passes on and shows unchanged.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace heatmap {

// What went wrong, for code that acts on it; the message says the same to people.
enum class ErrorKind {
  Other,
  RowNamesTooLong,  // the row names leave the tree no room; see FittingRowLabelSize
  Cancelled,        // stopped by its token; whoever set it knows, so nobody shows it
  TooLarge,         // more memory than the machine has left
};

struct Error {
  std::string Message;
  std::shared_ptr<const Error> Cause;  // the wrapped error, if any
  ErrorKind Kind = ErrorKind::Other;
  // RowNamesTooLong: the largest whole size below the one tried, in points, at which the row
  // names fit; 0 when none does.
  int FittingRowLabelSize = 0;

  explicit Error(std::string message, ErrorKind kind = ErrorKind::Other)
      : Message(std::move(message)), Kind(kind) {}

  // The cause's text ends the new message unchanged, and the cause stays attached; the new
  // error is of another kind, the cause keeps its own.
  Error(std::string_view prefix, Error cause)
      : Message(std::string(prefix) + cause.Message),
        Cause(std::make_shared<const Error>(std::move(cause))) {}
};

// "OPERATION PATH: reason", with the operating system's own text for `code` (an errno value).
// Safe on any thread.
Error systemError(std::string_view operation, std::string_view path, int code);

}  // namespace heatmap
