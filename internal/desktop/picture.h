// picture.h: the chart as a raster image, for the PNG export and the clipboard.
#pragma once

#include <QImage>
#include <expected>
#include <string>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/error.h"

namespace desktop {

// 300 dots per inch over the 8-inch page.
inline constexpr int imageSide = 2400;
inline constexpr int imageDotsPerMeter = 11811;  // 300 dpi, as PNG's pHYs stores it

// The chart drawn with drawChart on a white square of imageSide pixels, antialiased, with
// no shadow or border, tagged with its physical size. Safe on any thread: it draws into an
// image of its own.
QImage chartImage(const heatmap::Chart& chart);

// The image as 8-bit RGB, converted a strip of rows at a time on the calling thread. Qt
// shares a larger image's conversion out to its own pool of threads and, where none can be
// started (a limit on the user's processes), waits for them forever; each strip is under
// the size it shares out.
QImage rgb888(const QImage& image);

// The image as PNG file bytes, its physical size included.
[[nodiscard]] std::expected<std::string, heatmap::Error> pngBytes(const QImage& image);

}  // namespace desktop
