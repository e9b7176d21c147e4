// image_bench.cpp: the chart as a 2400 x 2400 PNG image, as the PNG export and the clipboard
// make it: drawing and encoding together. Target: 20,000 rows x 8 columns under 2 s.
#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/charts.h"
#include "bench/gui.h"
#include "demo_csv.h"
#include "internal/desktop/picture.h"
#include "internal/heatmap/chart.h"
#include "internal/heatmap/document.h"

namespace {

void png(benchmark::State& state, const heatmap::Chart& chart) {
  size_t bytes = 0;
  for (auto _ : state) {
    auto encoded = desktop::pngBytes(desktop::chartImage(chart));
    if (!encoded) std::abort();
    bytes = encoded->size();
    benchmark::DoNotOptimize(encoded->data());
  }
  state.counters["bytes"] = double(bytes);
}

void BM_PngSample(benchmark::State& state) { png(state, *chartOf(demoCSV)); }
void BM_Png2000x12(benchmark::State& state) { png(state, *chartOf(genesCSV(2000, 12))); }
void BM_Png20000x8(benchmark::State& state) { png(state, *chartOf(genesCSV(20000, 8))); }

// The two halves of the largest one apart: drawing, then encoding what was drawn.
void BM_Draw20000x8(benchmark::State& state) {
  const auto chart = chartOf(genesCSV(20000, 8));
  for (auto _ : state) benchmark::DoNotOptimize(desktop::chartImage(*chart).constBits());
}
void BM_Encode20000x8(benchmark::State& state) {
  const QImage image = desktop::chartImage(*chartOf(genesCSV(20000, 8)));
  for (auto _ : state) {
    auto encoded = desktop::pngBytes(image);
    if (!encoded) std::abort();
    benchmark::DoNotOptimize(encoded->data());
  }
}

DRAWING_BENCHMARK(BM_PngSample, 5);
DRAWING_BENCHMARK(BM_Png2000x12, 3);
DRAWING_BENCHMARK(BM_Png20000x8, 3)->Iterations(1);

DRAWING_BENCHMARK(BM_Draw20000x8, 3)->Iterations(1);
DRAWING_BENCHMARK(BM_Encode20000x8, 3);

}  // namespace

int main(int argc, char** argv) { return runWithGui(argc, argv); }
