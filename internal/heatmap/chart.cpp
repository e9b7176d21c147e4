// placeholder
#include "internal/heatmap/chart.h"
namespace heatmap {
std::expected<Chart, Error> layoutChart(const Matrix&, const node&, const std::vector<int64_t>&,
                                        bool, bool, double, double) {
  return std::unexpected(Error("not yet"));
}
Point polar(double, double) { return {}; }
Label textAt(std::string_view, double, double, double, double, double) { return {}; }
}  // namespace heatmap
