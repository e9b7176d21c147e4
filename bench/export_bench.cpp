// export_bench.cpp: each export of a 2,000 x 12 and a 20,000 x 8 chart, as the studio makes
// its file (everything but the write to disk): the SVG, the PDF with embedded fonts, and
// the PNG and TIFF figures at 300 and 600 dpi. Run under taskset on one core and on two.
// Target: the 600 dpi figure of 20,000 x 8 within 6 s on one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/charts.h"
#include "bench/gui.h"
#include "internal/desktop/figure.h"
#include "internal/desktop/picture.h"
#include "internal/heatmap/chart.h"
#include "internal/heatmap/embed.h"
#include "internal/heatmap/svg.h"

namespace {

// Keeps two charts for the life of the process: 2000 rows selects the small slot and any other row
// count the large one. `columns` matters only on the call that fills a slot, so each slot must be
// asked for with a single shape, as the benchmarks below do (12 and 8 columns).
const heatmap::Chart& chart(int rows, int columns) {
  static std::shared_ptr<const heatmap::Chart> small, large;
  auto& held = rows == 2000 ? small : large;
  if (!held) held = chartOf(genesCSV(rows, columns));
  return *held;
}

// Adds up the sizes without joining the parts, so no copy of the whole file enters the
// measurement.
template <typename Parts>
size_t total(const Parts& parts) {
  size_t n = 0;
  for (const auto& part : parts) n += part.size();
  return n;
}

// The file's parts made by `write` (svgParts, embeddedPDFParts), and their size.
template <typename Write>
void parts(benchmark::State& state, Write write, int rows, int columns) {
  // Fetched before the loop, so that generating the CSV, parsing it and laying it out stay out of
  // the timing.
  const heatmap::Chart& c = chart(rows, columns);
  size_t bytes = 0;
  for (auto _ : state) {
    auto made = write(c);
    // A failed export ends the whole run rather than leaving a time for work that was not done.
    if (!made) std::abort();
    bytes = total(*made);
  }
  state.counters["bytes"] = double(bytes);
}

// Times rasterising at `dpi` and encoding together. The image is drawn afresh in each iteration,
// so a PNG and a TIFF run at the same size and dpi differ only in the encoder.
void figure(benchmark::State& state, int rows, int columns, desktop::figureFormat format, int dpi) {
  const heatmap::Chart& c = chart(rows, columns);
  size_t bytes = 0;
  for (auto _ : state) {
    auto image = desktop::figureImage(c, dpi);
    if (!image) std::abort();
    auto encoded = format == desktop::figureFormat::tiff ? desktop::tiffBytes(*image)
                                                         : desktop::pngBytes(*image);
    if (!encoded) std::abort();
    bytes = encoded->size();
  }
  state.counters["bytes"] = double(bytes);
}

const auto svgWriter = [](const heatmap::Chart& c) { return heatmap::svgParts(c); };
const auto fontsWriter = [](const heatmap::Chart& c) { return heatmap::embeddedPDFParts(c); };

using desktop::figureFormat;

void BM_Svg2000x12(benchmark::State& s) { parts(s, svgWriter, 2000, 12); }
void BM_Svg20000x8(benchmark::State& s) { parts(s, svgWriter, 20000, 8); }
void BM_EmbeddedPdf2000x12(benchmark::State& s) { parts(s, fontsWriter, 2000, 12); }
void BM_EmbeddedPdf20000x8(benchmark::State& s) { parts(s, fontsWriter, 20000, 8); }
void BM_Png300dpi2000x12(benchmark::State& s) { figure(s, 2000, 12, figureFormat::png, 300); }
void BM_Tiff300dpi2000x12(benchmark::State& s) { figure(s, 2000, 12, figureFormat::tiff, 300); }
void BM_Png600dpi2000x12(benchmark::State& s) { figure(s, 2000, 12, figureFormat::png, 600); }
void BM_Tiff600dpi2000x12(benchmark::State& s) { figure(s, 2000, 12, figureFormat::tiff, 600); }
void BM_Png300dpi20000x8(benchmark::State& s) { figure(s, 20000, 8, figureFormat::png, 300); }
void BM_Tiff300dpi20000x8(benchmark::State& s) { figure(s, 20000, 8, figureFormat::tiff, 300); }
void BM_Png600dpi20000x8(benchmark::State& s) { figure(s, 20000, 8, figureFormat::png, 600); }
void BM_Tiff600dpi20000x8(benchmark::State& s) { figure(s, 20000, 8, figureFormat::tiff, 600); }

// Iterations can be chained because the macro ends in the pointer that the registration returns.
// Where it is given, each of the three repetitions makes the export exactly once; elsewhere the
// library repeats the loop until it has a long enough sample.
DRAWING_BENCHMARK(BM_Svg2000x12, 3);
DRAWING_BENCHMARK(BM_Svg20000x8, 3)->Iterations(1);
DRAWING_BENCHMARK(BM_EmbeddedPdf2000x12, 3);
DRAWING_BENCHMARK(BM_EmbeddedPdf20000x8, 3)->Iterations(1);
DRAWING_BENCHMARK(BM_Png300dpi2000x12, 3)->Iterations(1);
DRAWING_BENCHMARK(BM_Tiff300dpi2000x12, 3)->Iterations(1);
DRAWING_BENCHMARK(BM_Png600dpi2000x12, 3)->Iterations(1);
DRAWING_BENCHMARK(BM_Tiff600dpi2000x12, 3)->Iterations(1);
DRAWING_BENCHMARK(BM_Png300dpi20000x8, 3)->Iterations(1);
DRAWING_BENCHMARK(BM_Tiff300dpi20000x8, 3)->Iterations(1);
DRAWING_BENCHMARK(BM_Png600dpi20000x8, 3)->Iterations(1);
DRAWING_BENCHMARK(BM_Tiff600dpi20000x8, 3)->Iterations(1);

}  // namespace

// The GUI application has to exist before the benchmarks run, because the figures draw text. The
// charts are built inside it too, when a benchmark first asks for one.
int main(int argc, char** argv) { return runWithGui(argc, argv); }
