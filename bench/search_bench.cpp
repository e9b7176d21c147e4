// search_bench.cpp: finding rows by name as the user types, and drawing the marks, on a
// 20,000-row chart. Target: one keystroke (find and draw) well within a frame, 16 ms.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/gui.h"
#include "internal/desktop/search.h"
#include "internal/heatmap/document.h"
#include "tests/genes_csv.h"

namespace {

std::shared_ptr<const heatmap::Document> genes(int rows, int columns) {
  auto document = heatmap::Parse(genesCSV(rows, columns));
  if (!document) std::abort();
  return *document;
}

const std::shared_ptr<const heatmap::Document>& large() {
  static const auto doc = genes(20000, 8);
  return doc;
}

// One keystroke's matching: "gene1" matches 11,111 of the names.
void BM_FindRows20000(benchmark::State& state) {
  const QString query = "gene1";
  const heatmap::Document& doc = *large();
  size_t found = 0;
  for (auto _ : state) found = desktop::findRows(doc, query).size();
  state.counters["matches"] = double(found);
}

// Drawing the marks of a query, over a 1000 x 1000 preview: a few matches, or every row.
void marks(benchmark::State& state, const QString& query) {
  auto chart = large()->Layout({});
  if (!chart) std::abort();
  desktop::rowSearch search;
  search.setChart(large(), *chart);
  search.setQuery(query);
  QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    search.draw(painter, QRectF(0, 0, 1000, 1000), QColor(0x62, 0x44, 0xe8),
                QColor(0xf1, 0xee, 0xff));
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["matches"] = double(search.matches().size());
}
void BM_MarksFew20000(benchmark::State& state) { marks(state, "gene0001"); }
void BM_MarksAll20000(benchmark::State& state) { marks(state, "gene"); }
// The same at 400 %, the view on the ring's right edge, where a few hundred names show.
void BM_MarksAllZoomed20000(benchmark::State& state) {
  auto chart = large()->Layout({});
  if (!chart) std::abort();
  desktop::rowSearch search;
  search.setChart(large(), *chart);
  search.setQuery("gene");
  QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setClipRect(QRectF(0, 0, 1000, 1000));
    search.draw(painter, QRectF(-3000, -1500, 4000, 4000), QColor(0x62, 0x44, 0xe8),
                QColor(0xf1, 0xee, 0xff));
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}

BENCHMARK(BM_FindRows20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarksFew20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarksAll20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarksAllZoomed20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return runWithGui(argc, argv); }
