// standardize.cpp: each row to its z-score, with exactly rounded sums.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/heatmap/matrix.h"

namespace heatmap {
namespace {

constexpr std::string_view rangeMessage = "数值超出支持范围。";

// The exact sum of doubles as a two's-complement fixed-point integer in units of 2^-1074,
// the smallest subnormal. 36 limbs reach 2^1229: room for 2^150 terms near the largest
// double before the sign bit could be touched.
class exactSum {
 public:
  void add(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (mantissa == 0 && exponent == 0) return;
    if (exponent != 0) mantissa |= uint64_t{1} << 52;
    const int offset = exponent == 0 ? 0 : exponent - 1;  // of the mantissa's lowest bit
    const int limb = offset / 64, shift = offset % 64;
    const uint64_t low = mantissa << shift;
    const uint64_t high = shift == 0 ? 0 : mantissa >> (64 - shift);
    if (bits >> 63) {
      subtract(limb, low);
      subtract(limb + 1, high);
    } else {
      increase(limb, low);
      increase(limb + 1, high);
    }
  }

  // The sum divided by n, rounded once to the nearest double, ties to even. Infinite when
  // that rounding overflows.
  double quotient(uint64_t n) const {
    std::array<uint64_t, limbs> magnitude = value_;
    const bool negative = magnitude.back() >> 63;
    if (negative) {
      uint64_t carry = 1;
      for (uint64_t& limb : magnitude) {
        limb = ~limb + carry;
        carry = carry && limb == 0;
      }
    }
    int top = limbs - 1;
    while (top >= 0 && magnitude[top] == 0) --top;
    if (top < 0) return 0.0;

    // Long division from the top, kept only until the quotient has two limbs (at least
    // 65 significant bits); below that the dividend can only decide ties.
    unsigned __int128 window = 0;
    int taken = 0;
    uint64_t remainder = 0;
    int i = top;
    for (; i >= 0 && taken < 2; --i) {
      const unsigned __int128 part =
          (static_cast<unsigned __int128>(remainder) << 64) | magnitude[i];
      const uint64_t digit = static_cast<uint64_t>(part / n);
      remainder = static_cast<uint64_t>(part % n);
      if (taken > 0 || digit != 0) {
        window = (window << 64) | digit;
        ++taken;
      }
    }
    const int unit = (i + 1) * 64;  // window's lowest bit, in units of 2^-1074
    bool sticky = remainder != 0;
    for (int j = 0; j <= i; ++j) sticky = sticky || magnitude[j] != 0;

    const uint64_t high = static_cast<uint64_t>(window >> 64);
    const int length = high != 0 ? 128 - std::countl_zero(high)
                                 : 64 - std::countl_zero(static_cast<uint64_t>(window));
    uint64_t significand;
    int exponent;
    if (length <= 53) {
      // Only when the whole quotient is below 2^53 units: the unit itself is the last
      // place, and the remainder against n decides the rounding.
      significand = static_cast<uint64_t>(window);
      const unsigned __int128 twice = static_cast<unsigned __int128>(remainder) * 2;
      if (twice > n || (twice == n && (significand & 1))) ++significand;
      exponent = unit - 1074;
    } else {
      const int shift = length - 53;
      significand = static_cast<uint64_t>(window >> shift);
      const bool half = (window >> (shift - 1)) & 1;
      sticky = sticky || (window & ((static_cast<unsigned __int128>(1) << (shift - 1)) - 1)) != 0;
      if (half && (sticky || (significand & 1))) ++significand;
      exponent = unit + shift - 1074;
    }
    // Exact: at most 54 significant bits of which the last is 0 after a carry, and never
    // below the subnormal grid. Overflows to infinity as the rounding would.
    const double result = std::ldexp(static_cast<double>(significand), exponent);
    return negative ? -result : result;
  }

 private:
  static constexpr int limbs = 36;

  void increase(int limb, uint64_t amount) {
    for (; amount != 0 && limb < limbs; ++limb) {
      const uint64_t before = value_[limb];
      value_[limb] = before + amount;
      amount = value_[limb] < before ? 1 : 0;
    }
  }

  void subtract(int limb, uint64_t amount) {
    for (; amount != 0 && limb < limbs; ++limb) {
      const uint64_t before = value_[limb];
      value_[limb] = before - amount;
      amount = before < amount ? 1 : 0;
    }
  }

  std::array<uint64_t, limbs> value_{};
};

}  // namespace

std::expected<void, Error> normalize(std::vector<double>& row) {
  uint64_t n = 0;
  exactSum sum;
  for (const double x : row) {
    if (x != x) continue;
    sum.add(x);
    ++n;
  }
  if (n < 2) {
    std::fill(row.begin(), row.end(), 0.0);
    return {};
  }
  const double mean = sum.quotient(n);

  exactSum squares;
  for (double& x : row) {
    if (x != x) {
      x = 0;
      continue;
    }
    const double d = x - mean;
    const double q = d * d;
    if (std::isinf(q)) return std::unexpected(Error(std::string(rangeMessage)));
    squares.add(q);
    x = d;
  }
  const double total = squares.quotient(1);
  if (std::isinf(total)) return std::unexpected(Error(std::string(rangeMessage)));
  const double s = std::sqrt(total / static_cast<double>(n - 1));
  if (s == 0) {
    std::fill(row.begin(), row.end(), 0.0);
    return {};
  }
  for (double& x : row) x /= s;
  return {};
}

}  // namespace heatmap
