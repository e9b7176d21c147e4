// placeholder
#include "internal/heatmap/cluster.h"
namespace heatmap {
node::~node() = default;
std::expected<clustering, Error> cluster(const Matrix& m) {
  clustering c;
  c.root = std::make_unique<node>();
  for (size_t i = 0; i < m.Rows.size(); ++i) c.order.push_back(int64_t(i));
  return c;
}
}  // namespace heatmap
