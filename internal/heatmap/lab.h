// lab.h: the sRGB <-> CIE L*a*b* conversion that every colour ramp of the cells runs through.
// Shared by the default scale and the presets, so that both round the same way.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace heatmap {

struct lab {
  double L, a, b;
};

inline constexpr double whiteX = 95.047, whiteY = 100, whiteZ = 108.883;

inline double toLinear(double u) {
  return u <= 0.03928 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
}

inline double toEncoded(double u) {
  return u > 0.00304 ? 1.055 * std::pow(u, 1 / 2.4) - 0.055 : 12.92 * u;
}

// Encoded sRGB channels in [0, 1] to L*a*b*.
inline lab toLab(double red, double green, double blue) {
  double r = toLinear(red), g = toLinear(green), b = toLinear(blue);
  double x = 100 * (0.412453 * r + 0.357580 * g + 0.180423 * b);
  double y = 100 * (0.212671 * r + 0.715160 * g + 0.072169 * b);
  double z = 100 * (0.019334 * r + 0.119193 * g + 0.950227 * b);
  auto f = [](double q) { return q > 0.008856 ? std::pow(q, 1.0 / 3) : 7.787 * q + 16.0 / 116; };
  double yr = y / whiteY;
  double L = yr > 0.008856 ? 116 * std::pow(yr, 1.0 / 3) - 16 : 903.3 * yr;
  return {L, 500 * (f(x / whiteX) - f(yr)), 200 * (f(yr) - f(z / whiteZ))};
}

// The point `t` of the way from `from` to `to`, component by component.
inline lab mix(const lab& from, const lab& to, double t) {
  return {from.L + (to.L - from.L) * t, from.a + (to.a - from.a) * t, from.b + (to.b - from.b) * t};
}

// Encoded sRGB channel `channel` (0 red, 1 green, 2 blue) of `c`, unclamped.
inline double encodedChannel(const lab& c, int channel) {
  double fy = (c.L + 16) / 116, fx = fy + c.a / 500, fz = fy - c.b / 200;
  auto inverse = [](double f, double white) {
    double cube = f * f * f;
    return cube > 0.008856 ? white * cube : white * (f - 16.0 / 116) / 7.787;
  };
  double x = inverse(fx, whiteX), y = whiteY * (fy * fy * fy), z = inverse(fz, whiteZ);
  double linear;
  switch (channel) {
    case 0:
      linear = (3.240479 * x - 1.537150 * y - 0.498535 * z) / 100;
      break;
    case 1:
      linear = (-0.969256 * x + 1.875992 * y + 0.041556 * z) / 100;
      break;
    default:
      linear = (0.055648 * x - 0.204043 * y + 1.057311 * z) / 100;
      break;
  }
  return toEncoded(linear);
}

// The smallest double in (lo, hi] at which `reached` holds; `reached` is false at lo,
// true at hi and flips once. Halving until no double lies between the ends gives the
// threshold to the last bit, independent of any tolerance.
template <typename F>
double firstWhere(double lo, double hi, F reached) {
  while (true) {
    double mid = lo + (hi - lo) / 2;
    if (mid <= lo || mid >= hi) return hi;
    (reached(mid) ? hi : lo) = mid;
  }
}

// An integer that orders like `v` for every double but NaN: comparing integers is shorter on a
// search's critical path than comparing doubles. -0 and +0 get different keys, which is
// harmless because no threshold is zero.
inline int64_t orderKey(double v) {
  auto bits = std::bit_cast<int64_t>(v);
  return bits ^ ((bits >> 63) & std::numeric_limits<int64_t>::max());
}

}  // namespace heatmap
