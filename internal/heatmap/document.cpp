// document.cpp: opening a data set and laying it out.
#include "internal/heatmap/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "internal/heatmap/memory.h"

namespace heatmap {
namespace {

// The whole file in one buffer, at most `limit` bytes. A regular file is sized from its status,
// so that it is neither copied nor reallocated on the way in, and refused at once when it
// is larger than the limit. Anything else (a pipe, a terminal, a device such as /dev/zero)
// is read in growing chunks until it ends or the limit is reached.
[[nodiscard]] std::expected<std::string, Error> readFile(std::string_view path,
                                                         memoryAllowance& allowance,
                                                         const steps& progress) {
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
    if (!allowance.allows(uint64_t(status.st_size))) {
      ::close(descriptor);
      return std::unexpected(csvTooLarge(uint64_t(status.st_size)));
    }
    expected = static_cast<size_t>(status.st_size);
  }
  // One byte of room beyond the expected size, so that the end of the file is seen
  // without growing the buffer; a file that grows meanwhile is read to its new end.
  std::string bytes(expected + 1, '\0');
  size_t filled = 0;
  for (;;) {
    if (progress.cancelled()) {
      ::close(descriptor);
      return std::unexpected(cancelledError());
    }
    if (filled == bytes.size()) {
      // Input of unknown length stops at half the limit: its bytes and the matrix made of
      // them are held together, and the matrix is rarely the smaller.
      uint64_t grown = bytes.size() < 65536 ? 65536 : bytes.size() * 2;
      if (!allowance.allows(2 * grown)) grown = allowance.limit() / 2;
      if (grown <= filled) {
        ::close(descriptor);
        return std::unexpected(csvTooLarge(filled));
      }
      bytes.resize(grown);
    }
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

// Reading and standardising one byte of CSV takes about this long (matrix_bench: 85 MB/s).
constexpr double readNanoseconds = 12;

// The share of the expected time that reading takes, for CSV bytes that are then clustered.
// Rows and columns are guessed from the line ends and the first line's commas, which is close
// enough to weigh the steps and costs a small part of the reading itself.
double readingWeight(std::string_view bytes) {
  const double rows = double(std::count(bytes.begin(), bytes.end(), '\n'));
  const std::string_view header = bytes.substr(0, bytes.find('\n'));
  const double columns = double(std::count(header.begin(), header.end(), ','));
  const double reading = double(bytes.size()) * readNanoseconds;
  const double clustering = clusterTime(int64_t(rows), int64_t(columns));
  return reading / (reading + clustering);
}

// The token and callback of `options`, for the steps of one call.
meter meterOf(const OpenOptions& options) {
  return meter{.cancel = options.Cancel,
               .progress = options.Progress ? &options.Progress : nullptr,
               .shown = 0};
}

// Clusters a finished matrix into a document that only lacks its Source.
[[nodiscard]] std::expected<Document, Error> assemble(std::unique_ptr<Matrix> matrix,
                                                      const OpenOptions& options,
                                                      const steps& progress) {
  auto clusters = cluster(*matrix, options.MemoryLimit, progress);
  if (!clusters) return std::unexpected(std::move(clusters.error()));
  Document doc;
  doc.matrix = std::move(matrix);
  doc.root = std::move(clusters->root);
  doc.order = std::move(clusters->order);
  return doc;
}

}  // namespace

std::expected<std::shared_ptr<const Chart>, Error> Document::Layout(
    const heatmap::Settings& settings, const LayoutOptions& options) const {
  try {
    // A document outside a shared pointer cannot be kept alive by its chart; it keeps paths.
    std::shared_ptr<const void> owner = options.KeepPaths ? nullptr : weak_from_this().lock();
    meter m{.cancel = options.Cancel, .progress = nullptr, .shown = 0};
    auto chart = layoutChart(*matrix, *root, order, settings, std::move(owner), options.MemoryLimit,
                             steps(m));
    if (!chart) return std::unexpected(std::move(chart.error()));
    chart->source = Source;
    return std::make_shared<const Chart>(std::move(*chart));
  } catch (const std::bad_alloc&) {
    return std::unexpected(chartTooLarge(chartMemory(*matrix)));
  }
}

std::expected<std::shared_ptr<const Document>, Error> Open(std::string_view path,
                                                           const OpenOptions& options) {
  memoryAllowance allowance(options.ReadLimit);
  meter m = meterOf(options);
  const steps whole(m);
  try {
    auto bytes = readFile(path, allowance, whole);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // The reader may take what the file's bytes leave; small input never reads the budget.
    uint64_t share = 0;
    if (options.ReadLimit != 0 || bytes->size() > smallMemory) {
      share = std::max<uint64_t>(
          1, allowance.limit() - std::min<uint64_t>(allowance.limit(), bytes->size()));
    }
    const double weight = whole.reporting() ? readingWeight(*bytes) : 0;
    auto matrix = readMatrix(*bytes, share, whole.part(0, weight));
    // The file's bytes are no longer needed; give them back before the clustering.
    std::string().swap(*bytes);
    if (!matrix) return std::unexpected(std::move(matrix.error()));
    auto doc = assemble(std::move(*matrix), options, whole.part(weight, 1));
    if (!doc) return std::unexpected(std::move(doc.error()));
    doc->Source = std::string(path);
    whole.report(1);
    return std::make_shared<const Document>(std::move(*doc));
  } catch (const std::bad_alloc&) {
    return std::unexpected(csvTooLarge(allowance.limit()));
  }
}

std::expected<std::shared_ptr<const Document>, Error> Parse(std::string_view bytes,
                                                            const OpenOptions& options) {
  meter m = meterOf(options);
  const steps whole(m);
  try {
    const double weight = whole.reporting() ? readingWeight(bytes) : 0;
    auto matrix = readMatrix(bytes, options.ReadLimit, whole.part(0, weight));
    if (!matrix) return std::unexpected(std::move(matrix.error()));
    auto doc = assemble(std::move(*matrix), options, whole.part(weight, 1));
    if (!doc) return std::unexpected(std::move(doc.error()));
    whole.report(1);
    return std::make_shared<const Document>(std::move(*doc));
  } catch (const std::bad_alloc&) {
    return std::unexpected(csvTooLarge(2 * bytes.size()));
  }
}

}  // namespace heatmap
