// document.cpp: opening a data set and laying it out.
#include "internal/heatmap/document.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "internal/heatmap/file.h"
#include "internal/heatmap/memory.h"

namespace heatmap {
namespace {

// Input of unknown length (a pipe, a device such as /dev/zero or /dev/urandom) is read up to
// the smaller of these. An eighth of the budget, because each byte of CSV may become eight
// bytes of values (a cell of one comma holds a double) while the bytes are still held; and a
// fixed 256 MiB, because the budget counts memory that the whole machine shares (MemAvailable)
// and input that never ends must be refused before it takes a share that matters (reading
// 256 MiB takes well under a second). Larger data is read from a regular file, which is sized
// before it is read.
constexpr uint64_t streamShare = 8;
constexpr uint64_t streamCap = uint64_t{256} << 20;

// The file's bytes within `allowance`; see readFile.
[[nodiscard]] std::expected<fileBytes, Error> readInput(std::string_view path,
                                                        memoryAllowance& allowance,
                                                        const steps& progress) {
  return readFile(
      path,
      {.allows = [&allowance](uint64_t bytes) { return allowance.allows(bytes); },
       .stream = [&allowance] { return std::min(allowance.limit() / streamShare, streamCap); },
       .tooLarge = [](uint64_t bytes) { return csvTooLarge(bytes); },
       .cancelled = [&progress] { return progress.cancelled(); },
       .stopped = [] { return cancelledError(); }});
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
                             steps(m), options.Threads);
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
    auto read = readInput(path, allowance, whole);
    if (!read) return std::unexpected(std::move(read.error()));
    const std::string_view bytes = read->view();
    // The reader may take what the file's bytes leave; small input never reads the budget.
    uint64_t share = 0;
    if (options.ReadLimit != 0 || bytes.size() > smallMemory) {
      share = std::max<uint64_t>(
          1, allowance.limit() - std::min<uint64_t>(allowance.limit(), bytes.size()));
    }
    const double weight = whole.reporting() ? readingWeight(bytes) : 0;
    auto matrix = readMatrix(bytes, share, whole.part(0, weight));
    // The file's bytes are no longer needed; give them back before the clustering.
    *read = fileBytes();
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
