// Targets: with a preset colour scale (and a limit), laying out and writing the PDF of 2,000
// rows x 12 columns and of 20,000 x 8 take within 5 % of the default scale's time. Compare
// the Default and Preset lines of one size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/heatmap/chart.h"

namespace {

struct dataSet {
  heatmap::Matrix matrix;
  std::unique_ptr<heatmap::node> root;
  std::vector<int64_t> order;
};

// A balanced tree over positions [from, to), grouped into 15 bands of rows.
std::unique_ptr<heatmap::node> balanced(int64_t from, int64_t to, int64_t rows, int64_t& next) {
  auto n = std::make_unique<heatmap::node>();
  n->group = 1 + (from * 15) / rows;
  if (to - from == 1) {
    n->index = from;
    n->x = static_cast<double>(from) + 0.5;
    return n;
  }
  const int64_t middle = (from + to) / 2;
  n->children.push_back(balanced(from, middle, rows, next));
  n->children.push_back(balanced(middle, to, rows, next));
  n->index = next++;
  n->height = 1 + std::max(n->children[0]->height, n->children[1]->height);
  n->x = (n->children[0]->x + n->children[1]->x) / 2;
  if (n->children[0]->group != n->children[1]->group) n->group = 0;
  return n;
}

// Values spread evenly over -3..3, so that every scale paints most cells.
const dataSet& genes(int rows, int columns) {
  static std::map<std::pair<int, int>, dataSet> made;
  dataSet& data = made[{rows, columns}];
  if (!data.root) {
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
    for (int c = 0; c < columns; ++c) data.matrix.Columns.push_back("S" + std::to_string(c));
    int64_t next = rows;
    data.root = balanced(0, rows, rows, next);
  }
  return data;
}

heatmap::Settings settingsOf(int which) {
  heatmap::Settings s;
  if (which == 1) s.Scale = heatmap::Palette::BlueOrange;
  if (which == 2) {
    s.Scale = heatmap::Palette::Viridis;
    s.Limit = 2.5;
  }
  return s;
}

void run(benchmark::State& state, bool writePDF) {
  const dataSet& data = genes(int(state.range(0)), int(state.range(1)));
  const heatmap::Settings settings = settingsOf(int(state.range(2)));
  auto chart = heatmap::layoutChart(data.matrix, *data.root, data.order, settings);
  for (auto _ : state) {
    if (writePDF) {
      benchmark::DoNotOptimize(chart->pdf());
    } else {
      benchmark::DoNotOptimize(heatmap::layoutChart(data.matrix, *data.root, data.order, settings));
    }
  }
  state.SetLabel(state.range(2) == 0 ? "Default" : state.range(2) == 1 ? "Preset" : "Preset+limit");
}

void BM_LayoutScale(benchmark::State& state) { run(state, false); }
void BM_PdfScale(benchmark::State& state) { run(state, true); }

// Default, preset, preset with a limit, interleaved per size.
void sizes(benchmark::internal::Benchmark* b) {
  for (auto [rows, columns] : {std::pair{2000, 12}, std::pair{20000, 8}}) {
    for (int which : {0, 1, 2, 0, 1, 2}) b->Args({rows, columns, which});
  }
}
BENCHMARK(BM_LayoutScale)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfScale)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
