// document.h: opening a data set and laying it out.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/cluster.h"
#include "internal/heatmap/error.h"
#include "internal/heatmap/matrix.h"

namespace heatmap {

// How a chart is laid out.
struct LayoutOptions {
  // Keep every path in Chart::Paths (what a preview draws). Without them, the writer makes
  // the paths as it writes them, so that a conversion never holds them all at once.
  bool KeepPaths = true;
  // Bytes the chart's paths and its PDF file may take; 0: the process's memory budget.
  uint64_t MemoryLimit = 0;
  // Set from any thread to stop the layout at its next check point, between paths; it then
  // fails with cancelledMessage.
  const std::atomic<bool>* Cancel = nullptr;
  // Threads that may make the kept paths (the studio's cores); the chart is the same.
  int Threads = 1;
};

// Made only by Open and Parse, always held by a shared pointer: a chart with its paths on
// demand holds on to its document.
struct Document : std::enable_shared_from_this<Document> {
  std::string Source;  // the path given to Open; empty for bytes parsed in memory
  std::unique_ptr<const Matrix> matrix;
  std::unique_ptr<const node> root;
  std::vector<int64_t> order;  // display order of the rows

  // Lays the document out with `settings`; the chart's source is this document's Source.
  [[nodiscard]] std::expected<std::shared_ptr<const Chart>, Error> Layout(
      const heatmap::Settings& settings, const LayoutOptions& options = {}) const;
};

// How a data set is opened.
struct OpenOptions {
  uint64_t MemoryLimit = 0;  // bytes the clustering may take; 0: the process's memory budget
  uint64_t ReadLimit = 0;    // bytes reading the file may take; 0: the same budget
  // Set from any thread to stop the work at its next check point (between chunks of the file,
  // rows of the CSV, rows of distances, merges); the call then fails with cancelledMessage.
  const std::atomic<bool>* Cancel = nullptr;
  // Hears, on the working thread, the share of the expected time spent, 0 to 1 and rising;
  // 1 once when the document is made.
  std::function<void(double)> Progress = {};
};

// Reads, validates, standardises and clusters the CSV file at `path`. A file that cannot
// be read fails with "open PATH: reason" or "read PATH: reason"; one too large for the read
// limit with "CSV 文件过大：读取需要约 X MB 内存，超出本机可用内存。". Input that is not a
// regular file (a pipe, /dev/stdin) is read up to half the limit.
[[nodiscard]] std::expected<std::shared_ptr<const Document>, Error> Open(
    std::string_view path, const OpenOptions& options = {});

// The same for CSV bytes in memory; the document's Source is empty.
[[nodiscard]] std::expected<std::shared_ptr<const Document>, Error> Parse(
    std::string_view bytes, const OpenOptions& options = {});

}  // namespace heatmap
