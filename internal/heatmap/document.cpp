// document.cpp: opening a data set and laying it out.
#include "internal/heatmap/document.h"

namespace heatmap {

std::expected<std::shared_ptr<const Chart>, Error> Document::Layout(
    const heatmap::Settings& settings) const {
  auto chart = layoutChart(*matrix, *root, order, settings.Tree, settings.Legend, settings.Gap,
                           settings.LabelSize);
  if (!chart) return std::unexpected(std::move(chart.error()));
  chart->source = Source;
  return std::make_shared<const Chart>(std::move(*chart));
}

std::expected<std::shared_ptr<const Document>, Error> Open(std::string_view) {
  return std::unexpected(Error("not yet"));
}

std::expected<std::shared_ptr<const Document>, Error> Parse(std::string_view) {
  return std::unexpected(Error("not yet"));
}

}  // namespace heatmap
