// Clustering of random standardised matrices of 8 columns. Targets: 10,000 rows under 1.5 s
// and 20,000 rows under 8 s on one core, peak memory about one double per pair of rows
// (check with /usr/bin/time -v and --benchmark_filter='Rows/10000$' or 'Rows/20000$').
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "internal/heatmap/cluster.h"

namespace {

heatmap::Matrix randomMatrix(int64_t rows, int64_t columns) {
  std::mt19937_64 random(7);
  std::normal_distribution<double> normal;
  heatmap::Matrix m;
  for (int64_t c = 0; c < columns; ++c)
    m.Columns.push_back(std::string(1, 'S').append(std::to_string(c + 1)));
  for (int64_t r = 0; r < rows; ++r) {
    m.Rows.push_back(std::string(1, 'G').append(std::to_string(r + 1)));
    std::vector<double> row(static_cast<size_t>(columns));
    double mean = 0;
    for (double& v : row) mean += v = normal(random);
    mean /= double(columns);
    double squares = 0;
    for (double& v : row) squares += (v - mean) * (v - mean);
    const double s = std::sqrt(squares / double(columns - 1));
    for (double& v : row) v = (v - mean) / s;
    m.Values.push_back(std::move(row));
  }
  return m;
}

void clusterRows(benchmark::State& state) {
  const heatmap::Matrix m = randomMatrix(state.range(0), 8);
  for (auto _ : state) {
    auto result = heatmap::cluster(m);
    benchmark::DoNotOptimize(result);
  }
}

// Every row but the last the same: all distances tie, and the rows join one at a time into a
// tree as deep as it can be.
void clusterChain(benchmark::State& state) {
  heatmap::Matrix m = randomMatrix(state.range(0), 8);
  for (size_t r = 1; r + 1 < m.Values.size(); ++r) m.Values[r] = m.Values[0];
  for (auto _ : state) {
    auto result = heatmap::cluster(m);
    benchmark::DoNotOptimize(result);
  }
}

BENCHMARK(clusterChain)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(clusterRows)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
