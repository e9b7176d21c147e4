// preview_bench.cpp: one paint of a chart into a 1000 x 1000 image, antialiased.
// Targets: the built-in sample under 5 ms, 2,000 rows x 12 columns under 120 ms.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "demo_csv.h"
#include "internal/desktop/preview.h"
#include "internal/heatmap/chart.h"
#include "internal/heatmap/document.h"

namespace {

std::shared_ptr<const heatmap::Chart> chartOf(std::string_view csv) {
  auto document = heatmap::Parse(csv);
  if (!document) std::abort();
  auto chart = (*document)->Layout(heatmap::Settings{});
  if (!chart) std::abort();
  return *chart;
}

// Random values in [-3, 3) under gene-like names.
std::string genesCSV(int rows, int columns) {
  std::string csv = "ID";
  for (int c = 0; c < columns; ++c) csv += ",Sample" + std::to_string(c + 1);
  unsigned state = 7;
  for (int r = 0; r < rows; ++r) {
    char name[16];
    std::snprintf(name, sizeof name, "\nGENE%05d", r);
    csv += name;
    for (int c = 0; c < columns; ++c) {
      state = state * 1103515245 + 12345;
      csv += "," + std::to_string(int((state >> 8) % 6000) - 3000);
    }
  }
  return csv + "\n";
}

void paint(benchmark::State& state, const heatmap::Chart& chart) {
  QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    desktop::drawChart(painter, chart, QRectF(0, 0, 1000, 1000));
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["paths"] = double(chart.Paths.size());
}

void BM_PaintSample(benchmark::State& state) { paint(state, *chartOf(demoCSV)); }
void BM_PaintLarge(benchmark::State& state) { paint(state, *chartOf(genesCSV(2000, 12))); }

// The large chart split into its labels and its paths, to see where the time goes.
void BM_PaintLargeLabels(benchmark::State& state) {
  heatmap::Chart chart = *chartOf(genesCSV(2000, 12));
  chart.Paths.clear();
  paint(state, chart);
}
void BM_PaintLargePaths(benchmark::State& state) {
  heatmap::Chart chart = *chartOf(genesCSV(2000, 12));
  chart.Rows.clear();
  chart.Columns.clear();
  paint(state, chart);
}

// The machine is shared: the fastest of several runs is the figure to compare.
double fastest(const std::vector<double>& runs) {
  return *std::min_element(runs.begin(), runs.end());
}

BENCHMARK(BM_PaintSample)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_PaintLarge)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_PaintLargeLabels)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_PaintLargePaths)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

}  // namespace

int main(int argc, char** argv) {
  // Text needs a platform integration; none needs a display.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
