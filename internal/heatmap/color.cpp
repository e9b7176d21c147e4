// placeholder
#include "internal/heatmap/color.h"
namespace heatmap {
RGB ColorFor(double) { return {}; }
const std::array<double, 1020>& colorSteps() {
  static std::array<double, 1020> s{};
  return s;
}
}  // namespace heatmap
