// The whole conversion as the command line runs it: read, cluster, lay out and save a PDF.
// Run pinned to one core (taskset -c N) to compare with the one-core figures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "demo_csv.h"
#include "internal/heatmap/cluster.h"
#include "internal/heatmap/document.h"

namespace {

// A CSV of `rows` genes in three patterns over `columns` samples, three decimals per value.
std::string writeCSV(int rows, int columns) {
  const std::string path = "/tmp/spindrel-bench-" + std::to_string(::getpid()) + "-" +
                           std::to_string(rows) + "x" + std::to_string(columns) + ".csv";
  std::ofstream out(path);
  out << "gene";
  for (int c = 1; c <= columns; ++c) out << ",S" << c;
  out << '\n';
  std::mt19937 random(7);
  std::normal_distribution<double> noise;
  char cell[32];
  for (int r = 0; r < rows; ++r) {
    out << 'g' << r;
    for (int c = 0; c < columns; ++c) {
      std::snprintf(cell, sizeof cell, ",%.3f", noise(random) + (c % 3 == r % 3 ? 3 : 0));
      out << cell;
    }
    out << '\n';
  }
  return path;
}

void convert(benchmark::State& state, const std::string& input) {
  const std::string output = input + ".pdf";
  // SkipWithError only marks the run; the loop must be left by hand before the failed
  // result is used.
  for (auto _ : state) {
    auto doc = heatmap::Open(input);
    if (!doc) {
      state.SkipWithError(doc.error().Message.c_str());
      break;
    }
    auto chart = (*doc)->Layout({});
    if (!chart) {
      state.SkipWithError(chart.error().Message.c_str());
      break;
    }
    auto saved = (*chart)->SavePDF(output);
    if (!saved) {
      state.SkipWithError(saved.error().Message.c_str());
      break;
    }
  }
  std::remove(output.c_str());
}

void BM_ConvertSample(benchmark::State& state) {
  const std::string path = "/tmp/spindrel-bench-" + std::to_string(::getpid()) + "-demo.csv";
  std::ofstream(path) << demoCSV;
  convert(state, path);
  std::remove(path.c_str());
}
BENCHMARK(BM_ConvertSample)->Unit(benchmark::kMillisecond);

void BM_Convert(benchmark::State& state) {
  const std::string path = writeCSV(int(state.range(0)), int(state.range(1)));
  convert(state, path);
  std::remove(path.c_str());
}
BENCHMARK(BM_Convert)->Args({2000, 12})->Args({10000, 8})->Unit(benchmark::kMillisecond);

// What the studio does before a file's first preview: read, cluster and lay out. With
// kept:1, as the studio runs it, each open clusters in the memory the last one left (one
// untimed open first).
void BM_OpenAgain(benchmark::State& state) {
  const std::string path = writeCSV(int(state.range(0)), 8);
  auto open = [&] {
    auto doc = heatmap::Open(path);
    if (!doc) return doc.error().Message;
    auto chart = (*doc)->Layout({});
    if (!chart) return chart.error().Message;
    benchmark::DoNotOptimize(chart);
    return std::string();
  };
  heatmap::keepTriangleMemory(state.range(1) != 0);
  std::string failed = state.range(1) != 0 ? open() : "";
  for (auto _ : state) {
    if (failed.empty()) failed = open();
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      break;
    }
  }
  heatmap::keepTriangleMemory(false);
  std::remove(path.c_str());
}
BENCHMARK(BM_OpenAgain)
    ->ArgsProduct({{10000, 20000}, {0, 1}})
    ->ArgNames({"rows", "kept"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
