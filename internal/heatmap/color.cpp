// color.cpp: the cell colour scale, a blue-white-red ramp in CIE L*a*b*.
#include "internal/heatmap/color.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "internal/heatmap/lab.h"

namespace heatmap {
namespace {

// Encoded sRGB channel `channel` (0 red, 1 green, 2 blue) of the ramp at `v`.
double channelAt(double v, int channel) {
  static const lab blue = toLab(0, 0, 1), white = toLab(1, 1, 1), red = toLab(1, 0, 0);
  const lab& from = v <= 0.3 ? blue : white;
  const lab& to = v <= 0.3 ? white : red;
  double t = v <= 0.3 ? (v + 2.5) / 2.8 : (v - 0.3) / 2.8;
  return encodedChannel(mix(from, to, t), channel);
}

// The thresholds, and the same values as integers that order like the doubles: comparing
// integers is shorter on the search's critical path than comparing doubles (about 40 %
// faster per call).
struct stepTables {
  std::array<double, 1020> values{};
  std::array<int64_t, 1020> keys{};
};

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
