// placeholder
#include "internal/heatmap/pdf.h"

#include "internal/heatmap/chart.h"
namespace heatmap {
std::expected<void, Error> Chart::SavePDF(std::string_view) const {
  return std::unexpected(Error("not yet"));
}
std::expected<std::string, Error> Chart::pdf() const { return std::unexpected(Error("not yet")); }
std::string Chart::content() const { return {}; }
std::expected<std::string, Error> compressPDF(std::string_view) {
  return std::unexpected(Error("not yet"));
}
std::string_view legendStream() { return {}; }
std::string_view srgbProfile() { return {}; }
}  // namespace heatmap
