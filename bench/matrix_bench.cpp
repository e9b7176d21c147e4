// Reading a large matrix: time, and heap held at the peak compared with the file's size.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "internal/heatmap/matrix.h"

namespace {

// Live and peak heap bytes of the whole process, counted by the replaced operator new.
std::atomic<size_t> live{0}, peak{0};

void* allocate(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const size_t now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t high = peak.load();
  while (now > high && !peak.compare_exchange_weak(high, now)) {
  }
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

// `rows` rows of 12 values with three decimals, as a measuring instrument writes them.
std::string csv(int rows) {
  std::string text = "gene";
  for (int c = 1; c <= 12; ++c) text.append(",S").append(std::to_string(c));
  text += '\n';
  uint64_t state = 12345;
  char cell[32];
  for (int r = 0; r < rows; ++r) {
    text.append("G").append(std::to_string(r));
    for (int c = 0; c < 12; ++c) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      const int thousandths = static_cast<int>((state >> 33) % 200000) - 100000;
      std::snprintf(cell, sizeof cell, ",%.3f", thousandths / 1000.0);
      text += cell;
    }
    text += '\n';
  }
  return text;
}

void ReadMatrix(benchmark::State& state) {
  const std::string bytes = csv(static_cast<int>(state.range(0)));
  size_t matrixBytes = 0, peakBytes = 0;
  for (auto _ : state) {
    const size_t before = live.load();
    peak.store(before);
    auto matrix = heatmap::readMatrix(bytes);
    if (!matrix) state.SkipWithError(matrix.error().Message.c_str());
    matrixBytes = live.load() - before;
    peakBytes = peak.load() - before;
    benchmark::DoNotOptimize(matrix);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  const double file = static_cast<double>(bytes.size());
  state.counters["file_MB"] = file / 1e6;
  state.counters["matrix_MB"] = static_cast<double>(matrixBytes) / 1e6;
  // The file's buffer plus everything the reader held at its peak besides the finished
  // matrix, in multiples of the file's size.
  state.counters["peak_x_file"] = (file + static_cast<double>(peakBytes - matrixBytes)) / file;
}
BENCHMARK(ReadMatrix)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }

BENCHMARK_MAIN();
