// pdf.h: pieces of the PDF file that tests and benchmarks look at. Chart::pdf,
// Chart::content and Chart::SavePDF (chart.h) are the writer's interface.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "internal/heatmap/error.h"

namespace heatmap {

// zlib (RFC 1950) form of `bytes` at the default level.
[[nodiscard]] std::expected<std::string, Error> compressPDF(std::string_view bytes);

// The fixed drawing of the colour legend, LF line ends.
std::string_view legendStream();

// The standard "sRGB IEC61966-2.1" ICC profile, 3144 bytes.
std::string_view srgbProfile();

}  // namespace heatmap
