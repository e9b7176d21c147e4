// Targets: layoutChart of 2,000 rows x 12 columns under 50 ms; glyphs of a 10-character
// name under 100 ns.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/metrics.h"

namespace {

struct dataSet {
  heatmap::Matrix matrix;
  std::unique_ptr<heatmap::node> root;
  std::vector<int64_t> order;
};

// A balanced tree over positions [from, to), grouped into 15 bands of rows.
std::unique_ptr<heatmap::node> balanced(int64_t from, int64_t to, int64_t rows) {
  auto n = std::make_unique<heatmap::node>();
  n->group = 1 + (from * 15) / rows;
  if (to - from == 1) {
    n->x = static_cast<double>(from) + 0.5;
    return n;
  }
  int64_t middle = (from + to) / 2;
  n->children.push_back(balanced(from, middle, rows));
  n->children.push_back(balanced(middle, to, rows));
  n->height = 1 + std::max(n->children[0]->height, n->children[1]->height);
  n->x = (n->children[0]->x + n->children[1]->x) / 2;
  if (n->children[0]->group != n->children[1]->group) n->group = 0;
  return n;
}

dataSet genes(int rows, int columns) {
  dataSet data;
  unsigned state = 7;
  for (int r = 0; r < rows; ++r) {
    char name[16];
    std::snprintf(name, sizeof name, "GENE%05d", r);
    data.matrix.Rows.emplace_back(name);
    data.matrix.Values.emplace_back();
    for (int c = 0; c < columns; ++c) {
      state = state * 1103515245 + 12345;
      data.matrix.Values.back().push_back(((state >> 8) % 6000) / 1000.0 - 3);
    }
    data.order.push_back(r);
  }
  for (int c = 0; c < columns; ++c) data.matrix.Columns.push_back("Sample" + std::to_string(c));
  data.root = balanced(0, rows, rows);
  return data;
}

void BM_LayoutChart(benchmark::State& state) {
  const dataSet data = genes(static_cast<int>(state.range(0)), 12);
  for (auto _ : state) {
    auto chart = heatmap::layoutChart(data.matrix, *data.root, data.order, heatmap::Settings{});
    benchmark::DoNotOptimize(chart);
  }
}
BENCHMARK(BM_LayoutChart)->Arg(48)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_GlyphsOfAName(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(heatmap::glyphs("Wyoming-12"));
}
BENCHMARK(BM_GlyphsOfAName);

}  // namespace

BENCHMARK_MAIN();
