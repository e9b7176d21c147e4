/*
 * Holds each distance version to a plain scalar sum computed here, bit for bit. One helper takes
 * the version as a function pointer and runs it over several table shapes; the wide version is
 * tried only where the processor has AVX2.
 */
#include "internal/heatmap/distances.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "internal/heatmap/cpu.h"

namespace heatmap {
namespace {

using distancesFunction = void (*)(const double*, const double*, std::size_t, std::size_t,
                                   std::size_t, double*);

// Every version must give the bits of the plain sum in column order: the tree's merge order,
// and so every PDF byte, follows from them on every processor.
void expectSameBits(distancesFunction version) {
  struct shape {
    std::size_t n, columns, b;
  };
  std::mt19937_64 random(20270102);
  std::normal_distribution<double> value(0, 1.5);
  // The wide loop takes eight rows at a time and leaves the rest to the plain version: 7 rows from
  // 1 never enter it, 8 from 0 fill it once, and 17 from 3 give rows 3 to 10 wide and 11 to 16
  // plain.
  for (const shape s : {shape{1, 2, 0}, shape{7, 3, 1}, shape{8, 8, 0}, shape{17, 12, 3},
                        shape{64, 2, 9}, shape{257, 5, 0}}) {
    std::vector<double> byColumn(s.n * s.columns), own(s.columns);
    for (double& v : byColumn) v = value(random);
    for (double& v : own) v = value(random);
    // No distance is negative, so -1 shows which rows were left unwritten.
    std::vector<double> out(s.n, -1);
    version(own.data(), byColumn.data(), s.n, s.columns, s.b, out.data());
    for (std::size_t r = 0; r < s.n; ++r) {
      if (r < s.b) {
        EXPECT_EQ(out[r], -1) << "row " << r << " lies before the first asked for";
        continue;
      }
      double sum = 0;
      for (std::size_t c = 0; c < s.columns; ++c) {
        const double d = own[c] - byColumn[c * s.n + r];
        sum += d * d;
      }
      // Comparing bits allows no rounding difference at all.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(out[r]), std::bit_cast<std::uint64_t>(std::sqrt(sum)))
          << "n " << s.n << ", columns " << s.columns << ", row " << r;
    }
  }
}

TEST(Distances, PlainIsTheSumInColumnOrder) { expectSameBits(distancesPlain); }

TEST(Distances, WideGivesThePlainBits) {
#if defined(__x86_64__)
  if (!cpu().avx2) GTEST_SKIP() << "this processor has no AVX2, so the wide version never runs";
  expectSameBits(distancesWide);
#else
  GTEST_SKIP() << "the wide version is built for x86-64 only";
#endif
}

}  // namespace
}  // namespace heatmap
