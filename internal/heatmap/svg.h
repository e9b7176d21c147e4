// svg.h: the chart as an SVG 1.1 file, drawn from the same Chart as the PDF: one path per
// cell and tree line, every name a text element an editor can change, on an 8 x 8 inch page.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "internal/heatmap/error.h"

namespace heatmap {

struct Chart;  // chart.h

// The font list of every text: Helvetica where it is installed, else a font of its widths.
inline constexpr std::string_view svgFontFamily = "Helvetica, Arial, sans-serif";

// The whole SVG file, in consecutive parts so that a large chart is never held in one buffer.
[[nodiscard]] std::expected<std::vector<std::string>, Error> svgParts(const Chart& chart);

// The whole SVG file in one string.
[[nodiscard]] std::expected<std::string, Error> svgFile(const Chart& chart);

// Writes the SVG to `path` the way SavePDF writes its file: through an exclusive temporary
// file renamed over the target. Refuses an extension other than .svg and the input file.
[[nodiscard]] std::expected<void, Error> SaveSVG(const Chart& chart, std::string_view path);

}  // namespace heatmap
