// distances_avx2.cpp: the row distances with 256-bit vectors; this file is built for AVX2.
#include <immintrin.h>

#include "internal/heatmap/distances.h"

namespace heatmap {

#if defined(__AVX2__)
// No fused multiply-add: the square and the sum round separately, as everywhere else.
void distancesWide(const double* own, const double* byColumn, std::size_t n, std::size_t columns,
                   std::size_t b, double* out) {
  for (; b + 8 <= n; b += 8) {
    __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
    for (std::size_t c = 0; c < columns; ++c) {
      const __m256d x = _mm256_set1_pd(own[c]);
      const double* other = byColumn + c * n + b;
      const __m256d d0 = _mm256_sub_pd(x, _mm256_loadu_pd(other));
      const __m256d d1 = _mm256_sub_pd(x, _mm256_loadu_pd(other + 4));
      low = _mm256_add_pd(low, _mm256_mul_pd(d0, d0));
      high = _mm256_add_pd(high, _mm256_mul_pd(d1, d1));
    }
    _mm256_storeu_pd(out + b, _mm256_sqrt_pd(low));
    _mm256_storeu_pd(out + b + 4, _mm256_sqrt_pd(high));
  }
  distancesPlain(own, byColumn, n, columns, b, out);
}
#endif

}  // namespace heatmap
