// placeholder
#include "internal/heatmap/matrix.h"
namespace heatmap {
std::expected<std::unique_ptr<Matrix>, Error> readMatrix(std::string_view) {
  return std::unexpected(Error("not yet"));
}
void columnNames(std::vector<std::string>&) {}
std::expected<void, Error> normalize(std::vector<double>&) { return {}; }
}  // namespace heatmap
