// file.h: replacing a file whole, so that a failure never leaves it half-written.
#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "internal/heatmap/error.h"

namespace heatmap {

// Writes `bytes` to an exclusive temporary file ".rondel-<random>.tmp" beside `path` and
// renames it over `path`. On any failure the target is untouched and the temporary file is
// gone; the error is the system's own ("open PATH: reason", "write ...", "rename ...").
// A regular file that is replaced keeps its permission bits and, where the caller may set
// them, its owner and group; a new file gets 0666 less the umask.
[[nodiscard]] std::expected<void, Error> replaceFile(std::string_view path, std::string_view bytes);
// The same for a file given as consecutive parts, so that a large one need not be joined first.
[[nodiscard]] std::expected<void, Error> replaceFile(std::string_view path,
                                                     std::span<const std::string_view> parts);

// Whether `output` exists and is the same file as `input` (same device and inode, however the
// paths are spelled). A failing status query other than a missing output is returned.
[[nodiscard]] std::expected<bool, Error> sameExistingFile(std::string_view output,
                                                          std::string_view input);

}  // namespace heatmap
