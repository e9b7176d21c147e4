// figure.h: the chart as a raster figure at a chosen resolution, as PNG or TIFF.
#pragma once

#include <QImage>
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/error.h"

namespace desktop {

// The resolutions offered for the 8-inch page: 1200, 2400 and 4800 pixels a side.
inline constexpr std::array<int, 3> figureResolutions = {150, 300, 600};

enum class figureFormat { png, tiff };

// Pixels a side of the page at `dpi`.
constexpr int figureSide(int dpi) { return 8 * dpi; }

// The chart drawn on a white square of figureSide(dpi) pixels, tagged with `dpi`. Refuses,
// with "图片过大：导出 4800 × 4800 像素的图片需要约 X 内存，超出本机可用内存。", an image
// the process cannot hold (or, given `memoryLimit`, one above that many bytes). Safe on any
// thread: it draws into an image of its own.
[[nodiscard]] std::expected<QImage, heatmap::Error> figureImage(const heatmap::Chart& chart,
                                                                int dpi, uint64_t memoryLimit = 0);

// The image as a TIFF file: 8-bit RGB, Deflate with the horizontal predictor, its
// resolution in dots per inch.
[[nodiscard]] std::expected<std::string, heatmap::Error> tiffBytes(const QImage& image);

// Draws the chart at `dpi` and writes it to `path` as `format`, through a temporary file
// renamed over the target. Refuses another extension (.png; .tif or .tiff) and the input.
[[nodiscard]] std::expected<void, heatmap::Error> saveFigure(const heatmap::Chart& chart,
                                                             std::string_view path,
                                                             figureFormat format, int dpi);

}  // namespace desktop
