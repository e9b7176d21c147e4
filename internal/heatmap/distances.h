// distances.h: the Euclidean distances from one row to the rows after it, in one version
// per instruction set; the clustering picks the widest the processor runs.
#pragma once

#include <cstddef>

namespace heatmap {

// The distances from row `own` to the rows b..n - 1 of the column-major `byColumn`
// (`columns` values each), into out[b..n - 1].
void distancesPlain(const double* own, const double* byColumn, std::size_t n, std::size_t columns,
                    std::size_t b, double* out);

#if defined(__x86_64__)
// The same with 256-bit vectors, for processors with AVX2 (distances_avx2.cpp).
void distancesWide(const double* own, const double* byColumn, std::size_t n, std::size_t columns,
                   std::size_t b, double* out);
#endif

}  // namespace heatmap
