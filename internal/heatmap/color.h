// color.h: the blue-white-red colour scale of the heatmap cells.
#pragma once

#include <array>
#include <cstdint>

namespace heatmap {

struct RGB {
  uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const RGB&, const RGB&) = default;
};

// The colour of a standardised value: blue at -2.5, white at 0.3, red at 3.1, through
// CIE L*a*b*. Pure white means "no cell". A NaN gives red. Safe from any thread.
RGB ColorFor(double value);

// The 1020 thresholds behind ColorFor: four ascending runs of 255 (red and green on the
// cold side, green and blue on the warm side).
const std::array<double, 1020>& colorSteps();

}  // namespace heatmap
