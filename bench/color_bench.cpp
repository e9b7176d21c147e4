// Target: ColorFor at 50 million calls per second or more on one core.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "internal/heatmap/color.h"

namespace {

// Z-scores spread over the whole ramp and beyond, in an order the branch predictor cannot
// learn, as the cells of a clustered matrix are.
std::vector<double> spreadValues() {
  std::vector<double> values(4096);
  unsigned state = 12345;
  for (double& v : values) {
    state = state * 1103515245 + 12345;
    v = ((state >> 8) % 10000) / 10000.0 * 8 - 4;
  }
  return values;
}

void BM_ColorFor(benchmark::State& state) {
  const std::vector<double> values = spreadValues();
  heatmap::ColorFor(0);  // the table is built on first use, not measured here
  for (auto _ : state) {
    // One pass over a block of cells, as the layout makes them.
    unsigned sum = 0;
    for (double v : values) {
      heatmap::RGB c = heatmap::ColorFor(v);
      sum += c.R + c.G + c.B;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_ColorFor);

}  // namespace

BENCHMARK_MAIN();
