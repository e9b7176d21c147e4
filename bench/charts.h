// charts.h: the charts the drawing benchmarks paint.
#pragma once

#include <cstdlib>
#include <memory>
#include <string_view>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/document.h"
#include "tests/genes_csv.h"

// The chart of `csv` at the default settings; a benchmark without its chart cannot run.
inline std::shared_ptr<const heatmap::Chart> chartOf(std::string_view csv) {
  auto document = heatmap::Parse(csv);
  if (!document) std::abort();
  auto chart = (*document)->Layout(heatmap::Settings{});
  if (!chart) std::abort();
  return *chart;
}
