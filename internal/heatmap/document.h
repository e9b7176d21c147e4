// document.h: opening a data set and laying it out.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/cluster.h"
#include "internal/heatmap/error.h"
#include "internal/heatmap/matrix.h"

namespace heatmap {

struct Document {
  std::string Source;  // the path given to Open; empty for bytes parsed in memory
  std::unique_ptr<const Matrix> matrix;
  std::unique_ptr<const node> root;
  std::vector<int64_t> order;  // display order of the rows

  // Lays the document out with `settings`; the chart's source is this document's Source.
  [[nodiscard]] std::expected<std::shared_ptr<const Chart>, Error> Layout(
      const heatmap::Settings& settings) const;
};

// How a data set is opened.
struct OpenOptions {
  uint64_t MemoryLimit = 0;  // bytes the clustering may take; 0: the process's memory budget
};

// Reads, validates, standardises and clusters the CSV file at `path`. A file that cannot
// be read fails with "open PATH: reason" or "read PATH: reason".
[[nodiscard]] std::expected<std::shared_ptr<const Document>, Error> Open(
    std::string_view path, const OpenOptions& options = {});

// The same for CSV bytes in memory; the document's Source is empty.
[[nodiscard]] std::expected<std::shared_ptr<const Document>, Error> Parse(
    std::string_view bytes, const OpenOptions& options = {});

}  // namespace heatmap
