// picture.cpp: drawing the chart into an image and encoding it.
#include "internal/desktop/picture.h"

#include <libdeflate.h>

#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "internal/desktop/preview.h"

namespace desktop {

namespace {

constexpr int compressionLevel = 6;  // libdeflate's default

void put32(std::string& out, uint32_t v) {
  const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(bytes, 4);
}

// One chunk: its length, its type, the data and the CRC of type and data.
void chunk(std::string& out, std::string_view type, std::string_view data) {
  put32(out, uint32_t(data.size()));
  const size_t start = out.size();
  out.append(type);
  out.append(data);
  put32(out, uint32_t(libdeflate_crc32(0, out.data() + start, out.size() - start)));
}

struct compressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

QImage chartImage(const heatmap::Chart& chart) {
  QImage image(imageSide, imageSide, QImage::Format_RGB32);
  // Set before drawing: the text's point sizes are worked out from the device's resolution.
  image.setDotsPerMeterX(imageDotsPerMeter);
  image.setDotsPerMeterY(imageDotsPerMeter);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  drawChart(painter, chart, QRectF(0, 0, imageSide, imageSide));
  return image;
}

QImage rgb888(const QImage& image) {
  QImage out(image.size(), QImage::Format_RGB888);
  if (out.isNull() || image.isNull()) return out;
  // Qt converts on the calling thread below 2^17 pixels.
  const int width = image.width(), rows = std::max(1, ((1 << 17) - 1) / width);
  for (int y = 0; y < image.height(); y += rows) {
    const int n = std::min(rows, image.height() - y);
    const QImage strip =
        QImage(image.constScanLine(y), width, n, image.bytesPerLine(), image.format())
            .convertToFormat(QImage::Format_RGB888);
    if (strip.isNull()) return {};
    for (int k = 0; k < n; ++k) {
      std::memcpy(out.scanLine(y + k), strip.constScanLine(k), std::size_t(3) * width);
    }
  }
  return out;
}

// Written here rather than by Qt's PNG writer, which takes twice as long for a larger file:
// 8-bit RGB rows without a filter, compressed in one go by libdeflate, whose output the
// chart's large even areas suit.
std::expected<std::string, heatmap::Error> pngBytes(const QImage& image) {
  const QImage rgb = rgb888(image);
  const size_t width = size_t(rgb.width()), height = size_t(rgb.height());
  const size_t row = 1 + 3 * width;  // the filter byte, then the pixels
  std::string raw(height * row, '\0');
  for (size_t y = 0; y < height; ++y) {
    std::memcpy(raw.data() + y * row + 1, rgb.constScanLine(int(y)), 3 * width);
  }
  std::unique_ptr<libdeflate_compressor, compressorDeleter> compressor(
      libdeflate_alloc_compressor(compressionLevel));
  if (!compressor) return std::unexpected(heatmap::Error("PNG 图片编码失败。"));
  std::string packed(libdeflate_zlib_compress_bound(compressor.get(), raw.size()), '\0');
  const size_t size = libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(),
                                               packed.data(), packed.size());
  if (size == 0) return std::unexpected(heatmap::Error("PNG 图片编码失败。"));
  packed.resize(size);

  std::string header;
  put32(header, uint32_t(width));
  put32(header, uint32_t(height));
  header += std::string_view("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no interlace
  std::string physical;
  put32(physical, uint32_t(image.dotsPerMeterX()));
  put32(physical, uint32_t(image.dotsPerMeterY()));
  physical += '\x01';  // per metre

  std::string out("\x89PNG\r\n\x1a\n", 8);
  chunk(out, "IHDR", header);
  chunk(out, "pHYs", physical);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace desktop
