// document.cpp: opening a data set and laying it out.
#include "internal/heatmap/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace heatmap {
namespace {

// The whole file in one buffer, sized from the file's status so that a large file is
// neither copied nor reallocated on the way in.
std::expected<std::string, Error> readFile(std::string_view path) {
  const std::string name(path);
  // open(2) would silently stop at an embedded NUL and read another file.
  if (name.find('\0') != std::string::npos)
    return std::unexpected(systemError("open", path, EINVAL));
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return std::unexpected(systemError("open", path, errno));

  struct stat status {};
  size_t expected = 0;
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    expected = static_cast<size_t>(status.st_size);
  }
  // One byte of room beyond the expected size, so that the end of the file is seen
  // without growing the buffer; a file that grows meanwhile is read to its new end.
  std::string bytes(expected + 1, '\0');
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() < 4096 ? 4096 : bytes.size() * 2);
    const ssize_t got = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(descriptor);
      return std::unexpected(systemError("read", path, code));
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  ::close(descriptor);
  bytes.resize(filled);
  return bytes;
}

// Clusters a finished matrix into a document that only lacks its Source.
std::expected<Document, Error> assemble(std::unique_ptr<Matrix> matrix,
                                        const OpenOptions& options) {
  auto clusters = cluster(*matrix, options.MemoryLimit);
  if (!clusters) return std::unexpected(std::move(clusters.error()));
  Document doc;
  doc.matrix = std::move(matrix);
  doc.root = std::move(clusters->root);
  doc.order = std::move(clusters->order);
  return doc;
}

}  // namespace

std::expected<std::shared_ptr<const Chart>, Error> Document::Layout(
    const heatmap::Settings& settings) const {
  auto chart = layoutChart(*matrix, *root, order, settings);
  if (!chart) return std::unexpected(std::move(chart.error()));
  chart->source = Source;
  return std::make_shared<const Chart>(std::move(*chart));
}

std::expected<std::shared_ptr<const Document>, Error> Open(std::string_view path,
                                                           const OpenOptions& options) {
  auto bytes = readFile(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto matrix = readMatrix(*bytes);
  // The file's bytes are no longer needed; give them back before the clustering.
  std::string().swap(*bytes);
  if (!matrix) return std::unexpected(std::move(matrix.error()));
  auto doc = assemble(std::move(*matrix), options);
  if (!doc) return std::unexpected(std::move(doc.error()));
  doc->Source = std::string(path);
  return std::make_shared<const Document>(std::move(*doc));
}

std::expected<std::shared_ptr<const Document>, Error> Parse(std::string_view bytes,
                                                            const OpenOptions& options) {
  auto matrix = readMatrix(bytes);
  if (!matrix) return std::unexpected(std::move(matrix.error()));
  auto doc = assemble(std::move(*matrix), options);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return std::make_shared<const Document>(std::move(*doc));
}

}  // namespace heatmap
