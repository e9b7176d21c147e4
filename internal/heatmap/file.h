// file.h: the engine's file rules: reading a file whole within a limit, the extension of a
// path, and replacing a file whole, so that a failure never leaves it half-written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

#include "internal/heatmap/error.h"

namespace heatmap {

// ---- reading ---------------------------------------------------------------------------

// The bytes of a file, in one anonymous mapping that grows in place or moves by its page
// tables, so that no byte is ever copied on the way in and the bytes and their mapping are
// all the memory the reading takes.
class fileBytes {
 public:
  fileBytes() = default;
  fileBytes(fileBytes&& other) noexcept { swap(other); }
  fileBytes& operator=(fileBytes&& other) noexcept {
    fileBytes(std::move(other)).swap(*this);
    return *this;
  }
  ~fileBytes();

  std::string_view view() const { return {data_, size_}; }
  size_t size() const { return size_; }

 private:
  friend class fileReading;
  void swap(fileBytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(mapped_, other.mapped_);
  }

  char* data_ = nullptr;
  size_t size_ = 0;    // bytes read
  size_t mapped_ = 0;  // bytes of the mapping, a whole number of pages
};

// How much readFile may take.
struct readLimits {
  // Whether a regular file of this many bytes may be read; it is sized before reading.
  std::function<bool(uint64_t bytes)> allows;
  // Input of unknown length (a pipe, a terminal, a device such as /dev/zero) stops here; asked
  // only for such input.
  std::function<uint64_t()> stream;
  // The refusal of input that needs `bytes`: a regular file that is not allowed, a stream
  // longer than its limit, or a mapping the system would not grow.
  std::function<Error(uint64_t bytes)> tooLarge;
  // Asked between chunks; when true, reading stops with `stopped()`.
  std::function<bool()> cancelled = {};
  std::function<Error()> stopped = {};
};

// Reads the file at `path` whole. A file that cannot be read fails with "open PATH: reason" or
// "read PATH: reason". A regular file is sized from its status and refused at once when larger
// than the limit; anything else is read in chunks until it ends or passes the stream limit.
[[nodiscard]] std::expected<fileBytes, Error> readFile(std::string_view path,
                                                       const readLimits& limits);

// ---- paths -----------------------------------------------------------------------------

// The extension starts at the last "." unless a slash, a backslash or the start comes first:
// "a.b/c" has none, "name." has ".", "data.CSV" has ".CSV".
std::string_view extension(std::string_view path);

// Whether the extension of `path` is `want` (".pdf") in any letter case.
bool hasExtension(std::string_view path, std::string_view want);

// ---- writing ---------------------------------------------------------------------------

// Whether `output` exists and is the same file as `input` (same device and inode, however the
// paths are spelled). A failing status query other than a missing output is returned.
[[nodiscard]] std::expected<bool, Error> sameExistingFile(std::string_view output,
                                                          std::string_view input);

// Refuses an `output` that is the existing file `input` with "输出文件不能覆盖输入文件。"; an
// empty input (data from memory) is never refused on this ground.
[[nodiscard]] std::expected<void, Error> notTheInput(std::string_view output,
                                                     std::string_view input);

// Refuses, before anything is made to be written there, a target that can never be replaced:
// a folder ("open PATH: Is a directory"), or one in a folder that is missing, not a folder or
// not writable ("open PATH: reason"). The path named is always the caller's.
[[nodiscard]] std::expected<void, Error> checkTarget(std::string_view path);

// Writes `bytes` beside `path` and puts them in its place in one step. Where the file system
// allows it the new file has no name until it is complete; elsewhere it is an exclusive
// temporary file ".rondel-<random>.tmp" that a SIGINT or SIGTERM during the save removes. On
// any failure the target is untouched and nothing is left behind; the error is the system's
// own and names `path` ("open PATH: reason", "write ...", "rename ..."). After the file is in
// place its folder is synced too, so that a power cut cannot bring the old file back.
// A regular file that is replaced keeps its permission bits and, where the caller may set
// them, its owner and group; a new file gets 0666 less the umask.
[[nodiscard]] std::expected<void, Error> replaceFile(std::string_view path, std::string_view bytes);
// The same for a file given as consecutive parts, so that a large one need not be joined first.
[[nodiscard]] std::expected<void, Error> replaceFile(std::string_view path,
                                                     std::span<const std::string_view> parts);

}  // namespace heatmap
