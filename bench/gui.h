// gui.h: what the benchmarks of the studio's drawing share.
#pragma once

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <vector>

// The machine is shared: the fastest of several runs is the figure to compare.
inline double fastest(const std::vector<double>& runs) {
  return *std::min_element(runs.begin(), runs.end());
}

// A drawing benchmark: in milliseconds, `repetitions` runs, the fastest reported beside
// the median.
#define DRAWING_BENCHMARK(name, repetitions) \
  BENCHMARK(name)                            \
      ->Unit(benchmark::kMillisecond)        \
      ->Repetitions(repetitions)             \
      ->ComputeStatistics("min", fastest)

// Runs the registered benchmarks inside a GUI application. Text needs a platform
// integration; none needs a display.
inline int runWithGui(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
