// The PDF of a 2,000 x 12 chart: building the content stream, compressing it (the writer's
// parallel zlib against one-pass zlib and libdeflate) and the whole file.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/pdf.h"

namespace {

using heatmap::Chart;
using heatmap::Label;
using heatmap::Path;
using heatmap::Point;

constexpr double pi = 3.141592653589793;

// Polar to page coordinates about the centre (288, 288), with angles growing towards larger y:
// radius 220 gives (508, 288) at 0 degrees and (288, 508) at 90.
Point polarPoint(double degrees, double radius) {
  return {288 + radius * std::cos(degrees * pi / 180), 288 + radius * std::sin(degrees * pi / 180)};
}

// Shaped like a laid-out chart: one sector of 28 points (4 + 10 + 4 + 10) per cell, a label
// per row and column and a tree of three-point paths, with colours that vary cell by cell.
Chart syntheticChart(int rows, int columns) {
  Chart c;
  // The fixed seed gives the same colours in every run, so compressed sizes can be compared
  // between runs.
  std::mt19937 random(11);
  // The rows share 330 degrees, 0.165 each for 2,000 rows, and run from 0 down to -330. The 30
  // degrees left open hold the column labels, at 15.
  const double span = 330.0 / rows;
  for (int r = 0; r < rows; ++r) {
    const double angle = -span * (r + 0.5);
    // The text operator is supplied ready-made, and (dx, dy) is the label's size turned by its
    // rotation. The column labels below carry the same as constants: size 5 at -60 degrees gives
    // 2.5 and -4.33.
    c.Rows.push_back(Label{.Text = "",
                           .operand = "(GENE" + std::to_string(r) + ") Tj",
                           .Pos = polarPoint(angle, 220),
                           .Size = 1.5,
                           .Rotation = angle,
                           .dx = 1.5 * std::cos(angle * pi / 180),
                           .dy = 1.5 * std::sin(angle * pi / 180)});
  }
  for (int k = 0; k < columns; ++k) {
    c.Columns.push_back(Label{.Text = "",
                              .operand = "(Sample" + std::to_string(k) + ") Tj",
                              .Pos = polarPoint(15, 210 - 6 * k),
                              .Size = 5,
                              .Rotation = -60,
                              .dx = 2.5000000000000004,
                              .dy = -4.330127018922193});
  }
  for (int k = 0; k < columns; ++k) {
    // Rings are 6 points wide and go inwards: column 0 spans radii 212 to 206, column 11 spans 146
    // to 140. The tree starts at radius 133, so 12 columns leave it clear.
    const double outer = 212 - 6.0 * k, inner = outer - 6;
    for (int r = 0; r < rows; ++r) {
      const double a0 = -span * r, a1 = -span * (r + 1);
      const auto level = static_cast<uint8_t>(random() % 256);
      Path cell{
          .Points = {},
          .Color = random() % 2 ? heatmap::RGB{255, level, level} : heatmap::RGB{level, level, 255},
          .Closed = true};
      cell.Points.reserve(28);
      // The outline goes out along one side, along the outer arc, back in along the other side and
      // home along the inner arc. Each run includes both its ends, so corners occur twice: the
      // first side ends at inner + 6, which is where the outer arc begins.
      for (int i = 0; i < 4; ++i) cell.Points.push_back(polarPoint(a0, inner + 2.0 * i));
      for (int i = 0; i < 10; ++i) cell.Points.push_back(polarPoint(a0 + (a1 - a0) * i / 9, outer));
      for (int i = 0; i < 4; ++i) cell.Points.push_back(polarPoint(a1, outer - 2.0 * i));
      for (int i = 0; i < 10; ++i) cell.Points.push_back(polarPoint(a1 + (a0 - a1) * i / 9, inner));
      c.Paths.push_back(std::move(cell));
    }
  }
  // One path fewer than there are rows, as a binary tree has one join fewer than leaves; 2,000
  // rows by 12 columns make 24,000 cells and 1,999 tree paths.
  for (int r = 0; r + 1 < rows; ++r) {
    const double radius = 130 - 100.0 * r / rows;
    c.Paths.push_back(
        {{polarPoint(-span * (r + 0.5), radius + 3), polarPoint(-span * (r + 0.5), radius),
          polarPoint(-span * (r + 1.5), radius)},
         {static_cast<uint8_t>(r % 8 * 30), 120, 60},
         false});
  }
  return c;
}

const Chart& chart() {
  static const Chart c = syntheticChart(2000, 12);
  return c;
}

// Made once from the shared chart, so that every compressor gets the same bytes and the
// "compressed" counters can be set side by side.
const std::string& stream() {
  static const std::string s = chart().content();
  return s;
}

void BM_Content(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(chart().content());
  state.SetBytesProcessed(state.iterations() * int64_t(stream().size()));
}
BENCHMARK(BM_Content)->Unit(benchmark::kMillisecond);

// Throughput counts the bytes going in, not those coming out, as in the other compression
// benchmarks.
void BM_CompressPDF(benchmark::State& state) {
  size_t out = 0;
  for (auto _ : state) out = heatmap::compressPDF(stream())->size();
  state.SetBytesProcessed(state.iterations() * int64_t(stream().size()));
  state.counters["compressed"] = double(out);
}
// Wall time is reported because the compression is spread over threads, whose work the CPU time of
// the calling thread would leave out.
BENCHMARK(BM_CompressPDF)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZlibOnePass(benchmark::State& state) {
  // Room for the worst case, allocated once so that the loop times compression alone.
  std::string out(compressBound(stream().size()), '\0');
  uLongf size = 0;
  for (auto _ : state) {
    // compress2 reads `size` as the room available and overwrites it with the length written, so
    // it is set back to the full buffer before each pass.
    size = out.size();
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(stream().data()), stream().size(), 6);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(stream().size()));
  state.counters["compressed"] = double(size);
}
BENCHMARK(BM_ZlibOnePass)->Unit(benchmark::kMillisecond);

void BM_LibdeflateOnePass(benchmark::State& state) {
  // The argument is the compression level. Level 6 matches the one-pass zlib run above, and level
  // 1 shows what speed costs in size.
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(static_cast<int>(state.range(0)));
  std::string out(libdeflate_zlib_compress_bound(compressor, stream().size()), '\0');
  size_t size = 0;
  for (auto _ : state) {
    // Returns the compressed length, or 0 if the output does not fit, which the bound taken for
    // this compressor rules out.
    size = libdeflate_zlib_compress(compressor, stream().data(), stream().size(), out.data(),
                                    out.size());
  }
  libdeflate_free_compressor(compressor);
  state.SetBytesProcessed(state.iterations() * int64_t(stream().size()));
  state.counters["compressed"] = double(size);
}
BENCHMARK(BM_LibdeflateOnePass)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

// The two counters put the finished file beside its uncompressed content stream.
void BM_Pdf(benchmark::State& state) {
  size_t size = 0;
  for (auto _ : state) size = chart().pdf()->size();
  state.counters["file"] = double(size);
  state.counters["stream"] = double(stream().size());
}
BENCHMARK(BM_Pdf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
