// preview_bench.cpp: one paint of a chart into a 1000 x 1000 image, antialiased.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "internal/desktop/preview.h"
#include "internal/heatmap/chart.h"

namespace {

// A chart shaped like a laid-out one, with the same number of cells, samples per edge,
// labels and tree branches, so that the paint does the same work.
heatmap::Chart chartLike(int rows, int columns) {
  constexpr double gap = 30, outer = 0.9, ring = 0.35, sampleStep = 2 * std::numbers::pi / 500;
  auto angleAt = [&](double x) { return 360 - x / rows * (360 - gap); };
  auto polar = [](double angle, double radius) {
    const double a = angle / 180 * std::numbers::pi;
    return heatmap::Point{(std::cos(a) * radius * 0.43981481481481477 + 0.5) * 576,
                          (radius * std::sin(a) * 0.43981481481481477 + 0.5) * 576};
  };
  auto sampled = [&](std::vector<heatmap::Point>& out, double x0, double r0, double x1, double r1,
                     bool straight) {
    const double da = std::abs(angleAt(x0) - angleAt(x1)) / 180 * std::numbers::pi;
    const int count = straight ? 1 : int(std::hypot(da, r1 - r0) / sampleStep) + 1;
    for (int m = 1; m <= count; ++m) {
      const double s = double(m) / count;
      out.push_back(polar(angleAt(x0 + s * (x1 - x0)), r0 + s * (r1 - r0)));
    }
  };
  heatmap::Chart chart;
  for (int i = 0; i < columns; ++i) {
    const double r0 = outer - ring * i / columns, r1 = outer - ring * (i + 1) / columns;
    for (int j = 0; j < rows; ++j) {
      heatmap::Path cell{.Color = {uint8_t(40 + j % 200), 90, uint8_t(200 - i * 9)},
                         .Closed = true};
      cell.Points.push_back(polar(angleAt(j), r1));
      sampled(cell.Points, j, r1, j, r0, false);
      sampled(cell.Points, j, r0, j + 1, r0, false);
      sampled(cell.Points, j + 1, r0, j + 1, r1, false);
      sampled(cell.Points, j + 1, r1, j, r1, false);
      chart.Paths.push_back(std::move(cell));
    }
  }
  // A balanced tree over the rows: every merge draws a radial branch and an arc per child.
  struct branch {
    double x, height;
  };
  std::vector<branch> level;
  for (int j = 0; j < rows; ++j) level.push_back({j + 0.5, 0});
  const double leaves = outer - ring - 0.02;
  for (double height = 1; level.size() > 1; ++height) {
    std::vector<branch> next;
    for (size_t a = 0; a + 1 < level.size(); a += 2) {
      const branch parent{(level[a].x + level[a + 1].x) / 2, height};
      for (const branch& child : {level[a], level[a + 1]}) {
        const double rc = leaves - child.height * 0.03, rp = leaves - height * 0.03;
        heatmap::Path radial{.Color = {223, 83, 107}};
        radial.Points.push_back(polar(angleAt(child.x), rc));
        sampled(radial.Points, child.x, rc, child.x, rp, true);
        heatmap::Path arc{.Color = {223, 83, 107}};
        arc.Points.push_back(polar(angleAt(child.x), rp));
        sampled(arc.Points, child.x, rp, parent.x, rp, false);
        chart.Paths.push_back(std::move(radial));
        chart.Paths.push_back(std::move(arc));
      }
      next.push_back(parent);
    }
    if (level.size() % 2 == 1) next.push_back(level.back());
    level = std::move(next);
  }
  for (int j = 0; j < rows; ++j) {
    const double b = angleAt(j + 0.5);
    const double rotation = b >= 90 && b < 270 ? b - 180 : b;
    chart.Rows.push_back({.Text = "G" + std::to_string(j + 1),
                          .Pos = polar(b, outer + 0.02),
                          .Size = 16,
                          .Rotation = rotation});
  }
  for (int i = 0; i < columns; ++i) {
    chart.Columns.push_back({.Text = "S" + std::to_string(i + 1),
                             .Pos = polar(gap, outer - ring * (i + 0.5) / columns),
                             .Size = std::min(7.0, 88.66666666666666 / columns),
                             .Rotation = gap - 90});
  }
  return chart;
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

void BM_PaintSample(benchmark::State& state) { paint(state, chartLike(48, 8)); }
void BM_PaintLarge(benchmark::State& state) { paint(state, chartLike(2000, 12)); }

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
