// cpu.cpp: the processor's features, and the one place the upper vector halves are cleared.
#include "internal/heatmap/cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace heatmap {

namespace {

cpuFeatures read() {
  cpuFeatures f;
#if defined(__x86_64__)
  __builtin_cpu_init();
  f.avx = __builtin_cpu_supports("avx");
  f.avx2 = __builtin_cpu_supports("avx2");
#endif
  return f;
}

#if defined(__x86_64__)
[[gnu::target("avx")]] void zeroUpper() { _mm256_zeroupper(); }
#endif

}  // namespace

const cpuFeatures& cpu() {
  static const cpuFeatures features = read();
  return features;
}

void clearUpperVectors() {
#if defined(__x86_64__)
  if (cpu().avx) zeroUpper();
#endif
}

}  // namespace heatmap
