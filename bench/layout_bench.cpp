// Targets: layoutChart of 2,000 rows x 12 columns under 50 ms; glyphs of a 10-character
// name under 100 ns; 500 chosen names on 20,000 rows placed, spread and joined under 20 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/document.h"
#include "internal/heatmap/labels.h"
#include "internal/heatmap/metrics.h"

// With the studio built, the benchmark links its drawing and measures a layout right after
// a paint, as a settings change in the studio does.
#if __has_include(<QGuiApplication>)
#define SPINDREL_LAYOUT_AFTER_PAINT 1
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "internal/desktop/preview.h"
#include "tests/genes_csv.h"
#endif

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

// Every 40th row of 20,000 x 8 chosen, spread out of a shuffled order so that they bunch.
std::vector<int64_t> everyFortieth(const dataSet& data) {
  std::vector<int64_t> chosen;
  for (size_t row = 0; row < data.matrix.Rows.size(); row += 40) chosen.push_back(int64_t(row));
  return chosen;
}

// The chosen names' own step: finding their rows, sizing, spreading, labels and leaders.
void BM_PlaceChosenNames(benchmark::State& state) {
  dataSet data = genes(20000, 8);
  // Clusters put the chosen rows anywhere: a scrambled order makes them bunch and gape.
  for (size_t i = 0; i < data.order.size(); ++i) {
    std::swap(data.order[i], data.order[(i * 7919) % data.order.size()]);
  }
  const std::vector<int64_t> chosen = everyFortieth(data);
  for (auto _ : state) {
    const std::vector<int64_t> positions =
        heatmap::chosenPositions(data.order, data.matrix.Rows.size(), chosen);
    std::vector<double> widths;
    widths.reserve(positions.size());
    for (int64_t j : positions) {
      widths.push_back(heatmap::glyphs(data.matrix.Rows[size_t(data.order[size_t(j)])]).width);
    }
    auto laid = heatmap::placeChosen(data.matrix, data.order, positions, widths, 16, 30, true);
    benchmark::DoNotOptimize(laid);
  }
}
BENCHMARK(BM_PlaceChosenNames)->Unit(benchmark::kMillisecond);

// The whole layout of 20,000 x 8 with all names (0) or 500 chosen ones (1): what the
// chosen names add to a settings change.
void BM_LayoutChosenNames(benchmark::State& state) {
  const dataSet data = genes(20000, 8);
  heatmap::Settings settings;
  if (state.range(0) == 1) {
    settings.ChosenOnly = true;
    settings.Chosen = everyFortieth(data);
  }
  for (auto _ : state) {
    auto chart = heatmap::layoutChart(data.matrix, *data.root, data.order, settings);
    benchmark::DoNotOptimize(chart);
  }
}
BENCHMARK(BM_LayoutChosenNames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GlyphsOfAName(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(heatmap::glyphs("Wyoming-12"));
}
BENCHMARK(BM_GlyphsOfAName);

#ifdef SPINDREL_LAYOUT_AFTER_PAINT
// A settings change in the studio: the preview has just painted, then the document is laid
// out again on the same thread. Only the layout is timed. Targets: 10,000 x 8 under 60 ms,
// 20,000 x 8 under 120 ms.
void BM_LayoutAfterPaint(benchmark::State& state) {
  auto document = heatmap::Parse(genesCSV(int(state.range(0)), 8));
  if (!document) std::abort();
  auto first = (*document)->Layout(heatmap::Settings{});
  if (!first) std::abort();
  QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
  double gap = 30;
  for (auto _ : state) {
    state.PauseTiming();
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      desktop::drawChart(painter, **first, QRectF(0, 0, 1000, 1000));
    }
    gap = gap == 30 ? 31 : 30;  // a slider step
    state.ResumeTiming();
    auto chart = (*document)->Layout(heatmap::Settings{.Gap = gap});
    benchmark::DoNotOptimize(chart);
  }
}
BENCHMARK(BM_LayoutAfterPaint)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The same layouts with no paint before them; the second argument is the threads the paths
// may be made on (the studio passes its cores).
void BM_Layout(benchmark::State& state) {
  auto document = heatmap::Parse(genesCSV(int(state.range(0)), 8));
  if (!document) std::abort();
  double gap = 30;
  for (auto _ : state) {
    gap = gap == 30 ? 31 : 30;
    auto chart =
        (*document)->Layout(heatmap::Settings{.Gap = gap}, {.Threads = int(state.range(1))});
    benchmark::DoNotOptimize(chart);
  }
}
BENCHMARK(BM_Layout)
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Args({20000, 1})
    ->Args({20000, 2})
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef SPINDREL_LAYOUT_AFTER_PAINT
  // Text needs a platform integration; none needs a display.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
