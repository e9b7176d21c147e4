// preview_bench.cpp: one paint of a chart into a 1000 x 1000 image, antialiased, with the
// plain painter drawing beside it. Targets on one core: the sample under 3 ms, 2,000 x 12
// under 40 ms, 10,000 x 8 under 150 ms (90 ms on two), 20,000 x 8 under 300 ms, and at least
// four times faster than the plain drawing at 2,000 x 12 and 10,000 x 8.
//
// The _605 ones paint the page the default window shows at 100 % (605 px), where the cells'
// strokes are at most a pixel wide and take the thin-line path. Targets on one core: the
// sample under 2 ms, 2,000 x 12 under 25 ms, 10,000 x 8 under 80 ms (50 ms on two),
// 20,000 x 8 under 160 ms.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bench/charts.h"
#include "bench/gui.h"
#include "demo_csv.h"
#include "internal/desktop/preview.h"
#include "internal/heatmap/chart.h"
#include "internal/heatmap/document.h"

namespace {

using drawFn = void (*)(QPainter&, const heatmap::Chart&, QRectF);

// One paint into a `width` x `width` image at `percent` zoom with the page centred on `focus`
// (page points), as the preview positions it: at 100 % the page fills the image.
void paint(benchmark::State& state, const heatmap::Chart& chart, drawFn draw, int percent = 100,
           QPointF focus = {288, 288}, int width = 1000) {
  QImage image(width, width, QImage::Format_ARGB32_Premultiplied);
  const double half = width / 2.0, side = double(width) * percent / 100, s = side / 576;
  const QRectF square(half - focus.x() * s, half - (576 - focus.y()) * s, side, side);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRectF(0, 0, width, width));
    draw(painter, chart, square);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["paths"] = double(chart.Paths.size());
}

const heatmap::Chart& sample() {
  static const auto chart = chartOf(demoCSV);
  return *chart;
}
const heatmap::Chart& genes(int rows, int columns) {
  static std::map<std::pair<int, int>, std::shared_ptr<const heatmap::Chart>> charts;
  auto& chart = charts[{rows, columns}];
  if (!chart) chart = chartOf(genesCSV(rows, columns));
  return *chart;
}

void BM_PaintSample(benchmark::State& state) { paint(state, sample(), desktop::drawChart); }
void BM_Paint2000x12(benchmark::State& state) { paint(state, genes(2000, 12), desktop::drawChart); }
void BM_Paint10000x8(benchmark::State& state) { paint(state, genes(10000, 8), desktop::drawChart); }
void BM_Paint20000x8(benchmark::State& state) { paint(state, genes(20000, 8), desktop::drawChart); }

// The page of the default window (1120 x 800) at 100 %.
constexpr int windowPage = 605;
void atWindowPage(benchmark::State& state, const heatmap::Chart& chart, drawFn draw) {
  paint(state, chart, draw, 100, {288, 288}, windowPage);
}
void BM_PaintSample_605(benchmark::State& state) {
  atWindowPage(state, sample(), desktop::drawChart);
}
void BM_Paint2000x12_605(benchmark::State& state) {
  atWindowPage(state, genes(2000, 12), desktop::drawChart);
}
void BM_Paint10000x8_605(benchmark::State& state) {
  atWindowPage(state, genes(10000, 8), desktop::drawChart);
}
void BM_Paint20000x8_605(benchmark::State& state) {
  atWindowPage(state, genes(20000, 8), desktop::drawChart);
}
// The ring's right edge (3 o'clock) of `chart`, in page points.
QPointF ringRight(const heatmap::Chart& chart) {
  double right = 0;
  for (const heatmap::Path& path : chart.Paths) {
    for (const heatmap::Point& p : path.Points) right = std::max(right, p.X);
  }
  return {right, 288};
}

// Zoomed in on the ring's right edge: most of the chart lies off the image.
void BM_Paint10000x8_400(benchmark::State& state) {
  const heatmap::Chart& chart = genes(10000, 8);
  paint(state, chart, desktop::drawChart, 400, ringRight(chart));
}

// At 200 %, as a drag-pan shows it: centred on the ring's right edge and on the page.
void BM_Paint10000x8_200Edge(benchmark::State& state) {
  const heatmap::Chart& chart = genes(10000, 8);
  paint(state, chart, desktop::drawChart, 200, ringRight(chart));
}
void BM_Paint10000x8_200(benchmark::State& state) {
  paint(state, genes(10000, 8), desktop::drawChart, 200);
}

// A chart's labels and its paths on their own, to see where the time goes.
void labelsOnly(benchmark::State& state, int rows, int columns) {
  heatmap::Chart chart = genes(rows, columns);
  chart.Paths.clear();
  paint(state, chart, desktop::drawChart);
}
void pathsOnly(benchmark::State& state, int rows, int columns) {
  heatmap::Chart chart = genes(rows, columns);
  chart.Rows.clear();
  chart.Columns.clear();
  paint(state, chart, desktop::drawChart);
}
void BM_Paint2000x12Labels(benchmark::State& state) { labelsOnly(state, 2000, 12); }
void BM_Paint2000x12Paths(benchmark::State& state) { pathsOnly(state, 2000, 12); }
void BM_Paint10000x8Labels(benchmark::State& state) { labelsOnly(state, 10000, 8); }
void BM_Paint10000x8Paths(benchmark::State& state) { pathsOnly(state, 10000, 8); }

void BM_ReferenceSample(benchmark::State& state) {
  paint(state, sample(), desktop::drawChartReference);
}
void BM_Reference2000x12(benchmark::State& state) {
  paint(state, genes(2000, 12), desktop::drawChartReference);
}
void BM_Reference10000x8(benchmark::State& state) {
  paint(state, genes(10000, 8), desktop::drawChartReference);
}
void BM_ReferenceSample_605(benchmark::State& state) {
  atWindowPage(state, sample(), desktop::drawChartReference);
}
void BM_Reference2000x12_605(benchmark::State& state) {
  atWindowPage(state, genes(2000, 12), desktop::drawChartReference);
}
void BM_Reference10000x8_605(benchmark::State& state) {
  atWindowPage(state, genes(10000, 8), desktop::drawChartReference);
}

DRAWING_BENCHMARK(BM_PaintSample, 7);
DRAWING_BENCHMARK(BM_Paint2000x12, 5);
DRAWING_BENCHMARK(BM_Paint10000x8, 5);
DRAWING_BENCHMARK(BM_Paint20000x8, 5);
DRAWING_BENCHMARK(BM_PaintSample_605, 7);
DRAWING_BENCHMARK(BM_Paint2000x12_605, 5);
DRAWING_BENCHMARK(BM_Paint10000x8_605, 5);
DRAWING_BENCHMARK(BM_Paint20000x8_605, 5);
DRAWING_BENCHMARK(BM_Paint10000x8_400, 5);
DRAWING_BENCHMARK(BM_Paint10000x8_200Edge, 5);
DRAWING_BENCHMARK(BM_Paint10000x8_200, 5);
DRAWING_BENCHMARK(BM_Paint2000x12Labels, 3);
DRAWING_BENCHMARK(BM_Paint2000x12Paths, 3);
DRAWING_BENCHMARK(BM_Paint10000x8Labels, 3);
DRAWING_BENCHMARK(BM_Paint10000x8Paths, 3);
DRAWING_BENCHMARK(BM_ReferenceSample, 5);
DRAWING_BENCHMARK(BM_Reference2000x12, 3);
DRAWING_BENCHMARK(BM_Reference10000x8, 3);
DRAWING_BENCHMARK(BM_ReferenceSample_605, 5);
DRAWING_BENCHMARK(BM_Reference2000x12_605, 3);
DRAWING_BENCHMARK(BM_Reference10000x8_605, 3);

}  // namespace

int main(int argc, char** argv) { return runWithGui(argc, argv); }
