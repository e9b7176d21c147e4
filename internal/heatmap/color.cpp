// color.cpp: the cell colour scale, a blue-white-red ramp in CIE L*a*b*.
#include "internal/heatmap/color.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace heatmap {
namespace {

struct lab {
  double L, a, b;
};

constexpr double whiteX = 95.047, whiteY = 100, whiteZ = 108.883;

double toLinear(double u) { return u <= 0.03928 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4); }

double toEncoded(double u) {
  return u > 0.00304 ? 1.055 * std::pow(u, 1 / 2.4) - 0.055 : 12.92 * u;
}

lab toLab(double red, double green, double blue) {
  double r = toLinear(red), g = toLinear(green), b = toLinear(blue);
  double x = 100 * (0.412453 * r + 0.357580 * g + 0.180423 * b);
  double y = 100 * (0.212671 * r + 0.715160 * g + 0.072169 * b);
  double z = 100 * (0.019334 * r + 0.119193 * g + 0.950227 * b);
  auto f = [](double q) { return q > 0.008856 ? std::pow(q, 1.0 / 3) : 7.787 * q + 16.0 / 116; };
  double yr = y / whiteY;
  double L = yr > 0.008856 ? 116 * std::pow(yr, 1.0 / 3) - 16 : 903.3 * yr;
  return {L, 500 * (f(x / whiteX) - f(yr)), 200 * (f(yr) - f(z / whiteZ))};
}

// Encoded sRGB channel `channel` (0 red, 1 green, 2 blue) of the ramp at `v`.
double channelAt(double v, int channel) {
  static const lab blue = toLab(0, 0, 1), white = toLab(1, 1, 1), red = toLab(1, 0, 0);
  const lab& from = v <= 0.3 ? blue : white;
  const lab& to = v <= 0.3 ? white : red;
  double t = v <= 0.3 ? (v + 2.5) / 2.8 : (v - 0.3) / 2.8;
  lab c{from.L + (to.L - from.L) * t, from.a + (to.a - from.a) * t, from.b + (to.b - from.b) * t};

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

// The thresholds, and the same values as integers that order like the doubles: comparing
// integers is shorter on the search's critical path than comparing doubles (about 40 %
// faster per call).
struct stepTables {
  std::array<double, 1020> values{};
  std::array<int64_t, 1020> keys{};
};

// Order-preserving for every double but NaN; -0 and +0 get different keys, which is harmless
// because no threshold is zero.
inline int64_t orderKey(double v) {
  auto bits = std::bit_cast<int64_t>(v);
  return bits ^ ((bits >> 63) & std::numeric_limits<int64_t>::max());
}

stepTables buildSteps() {
  stepTables tables;
  auto& steps = tables.values;
  for (int k = 0; k < 255; ++k) {
    // Cold side: red and green rise towards white; a channel reaches level k + 1 where it
    // passes the midpoint between the two levels.
    double rise = (k + 0.5) / 255;
    steps[k] = firstWhere(-2.5, 0.3, [&](double v) { return channelAt(v, 0) >= rise; });
    steps[255 + k] = firstWhere(-2.5, 0.3, [&](double v) { return channelAt(v, 1) >= rise; });
    // Warm side: green and blue fall from white towards red.
    double fall = 1 - (k + 0.5) / 255;
    steps[510 + k] = firstWhere(0.3, 3.1, [&](double v) { return channelAt(v, 1) <= fall; });
    steps[765 + k] = firstWhere(0.3, 3.1, [&](double v) { return channelAt(v, 2) <= fall; });
  }
  for (std::size_t i = 0; i < steps.size(); ++i) tables.keys[i] = orderKey(steps[i]);
  return tables;
}

const stepTables& tables() {
  // Built on first use; a function-local static is initialised exactly once even when
  // several threads lay out at the same time.
  static const stepTables built = buildSteps();
  return built;
}

// Entries of the run that are <= v (as keys): the halving search over 255 ascending
// entries in eight fixed steps; the probe never passes entry 254. Measured faster than a
// mask-and-add form that avoids branches, since the loads can run ahead speculatively.
inline unsigned countUpTo(const int64_t* run, int64_t key) {
  unsigned count = 0;
  for (unsigned step = 128; step != 0; step /= 2) {
    count += run[count + step - 1] <= key ? step : 0;
  }
  return count;
}

}  // namespace

const std::array<double, 1020>& colorSteps() { return tables().values; }

RGB ColorFor(double value) {
  // Both sides count two runs the same way, so the side only picks the runs and how the
  // counts become channels.
  // A NaN is not <= 0.3, takes the warm side and, being above every entry, counts all 255.
  const int64_t* keys = tables().keys.data();
  const bool cold = value <= 0.3;
  const int64_t key = std::isnan(value) ? std::numeric_limits<int64_t>::max() : orderKey(value);
  const unsigned first = countUpTo(keys + (cold ? 0 : 510), key);
  const unsigned second = countUpTo(keys + (cold ? 255 : 765), key);
  return {static_cast<uint8_t>(cold ? first : 255),
          static_cast<uint8_t>(cold ? second : 255 - first),
          static_cast<uint8_t>(cold ? 255 : 255 - second)};
}

}  // namespace heatmap
