// figure.cpp: drawing the chart at an export resolution and encoding it as TIFF.
#include "internal/desktop/figure.h"

#include <tiffio.h>

#include <QPainter>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "internal/desktop/picture.h"
#include "internal/desktop/preview.h"
#include "internal/heatmap/export.h"
#include "internal/heatmap/file.h"
#include "internal/heatmap/memory.h"

namespace desktop {
namespace {

// Bytes an export at `side` pixels may hold at once: the drawn image, its RGB rows and the
// encoded file.
uint64_t figureMemory(int side) { return uint64_t(side) * uint64_t(side) * (4 + 3 + 3); }

heatmap::Error figureTooLarge(int side) {
  return heatmap::Error("图片过大：导出 " + std::to_string(side) + " × " + std::to_string(side) +
                        " 像素的图片需要约 " + heatmap::readableSize(figureMemory(side)) +
                        " 内存，超出本机可用内存。");
}

// libtiff writes through these into a string that grows as it goes.
struct memoryFile {
  std::string bytes;
  toff_t at = 0;
};

tsize_t readNothing(thandle_t, tdata_t, tsize_t) { return 0; }

tsize_t writeAt(thandle_t handle, tdata_t data, tsize_t size) {
  auto* file = static_cast<memoryFile*>(handle);
  try {
    if (file->at + size > file->bytes.size()) file->bytes.resize(file->at + size);
  } catch (const std::bad_alloc&) {
    return 0;  // libtiff reports the short write
  }
  std::memcpy(file->bytes.data() + file->at, data, size_t(size));
  file->at += size;
  return size;
}

toff_t seekTo(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<memoryFile*>(handle);
  const toff_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->bytes.size() : 0;
  file->at = base + offset;
  return file->at;
}

int closeNothing(thandle_t) { return 0; }
toff_t sizeOf(thandle_t handle) { return static_cast<memoryFile*>(handle)->bytes.size(); }
int mapNothing(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapNothing(thandle_t, tdata_t, toff_t) {}

heatmap::Error encodingFailed() { return heatmap::Error("TIFF 图片编码失败。"); }

}  // namespace

std::expected<QImage, heatmap::Error> figureImage(const heatmap::Chart& chart, int dpi,
                                                  uint64_t memoryLimit) {
  const int side = figureSide(dpi);
  if (!heatmap::memoryAllowance(memoryLimit).allows(figureMemory(side))) {
    return std::unexpected(figureTooLarge(side));
  }
  QImage image(side, side, QImage::Format_RGB32);
  if (image.isNull()) return std::unexpected(figureTooLarge(side));
  // Set before drawing: the text's point sizes are worked out from the device's resolution.
  const int dotsPerMeter = int(std::lround(dpi / 0.0254));
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  drawChart(painter, chart, QRectF(0, 0, side, side));
  return image;
}

std::expected<std::string, heatmap::Error> tiffBytes(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull()) return std::unexpected(encodingFailed());
  memoryFile file;
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(
      TIFFClientOpen("figure.tif", "w", &file, readNothing, writeAt, seekTo, closeNothing, sizeOf,
                     mapNothing, unmapNothing),
      TIFFClose);
  if (!tiff) return std::unexpected(encodingFailed());
  const uint32_t width = uint32_t(rgb.width()), height = uint32_t(rgb.height());
  // About 256 KB a strip: large enough to compress well, small enough to read in pieces.
  const uint32_t rows = std::max<uint32_t>(1, (256 * 1024) / (3 * width));
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // PNG keeps whole dots per metre and TIFF whole dots per inch here: 11811 is 300 dpi.
  TIFFSetField(t, TIFFTAG_XRESOLUTION, float(std::lround(image.dotsPerMeterX() * 0.0254)));
  TIFFSetField(t, TIFFTAG_YRESOLUTION, float(std::lround(image.dotsPerMeterY() * 0.0254)));
  TIFFSetField(t, TIFFTAG_SOFTWARE, "Spindrel");
  std::vector<unsigned char> line(3 * size_t(width));
  for (uint32_t y = 0; y < height; ++y) {
    // libtiff's predictor works on the row in place, so it gets a copy.
    std::memcpy(line.data(), rgb.constScanLine(int(y)), line.size());
    if (TIFFWriteScanline(t, line.data(), y, 0) < 0) return std::unexpected(encodingFailed());
  }
  tiff.reset();  // writes the directory
  if (file.bytes.size() < 8) return std::unexpected(encodingFailed());
  return std::move(file.bytes);
}

std::expected<void, heatmap::Error> saveFigure(const heatmap::Chart& chart, std::string_view path,
                                               figureFormat format, int dpi) {
  const bool tiff = format == figureFormat::tiff;
  if (tiff && heatmap::hasExtension(path, ".tiff")) {
    auto checked = heatmap::checkExportPath(chart, path, ".tiff");
    if (!checked) return checked;
  } else {
    auto checked = heatmap::checkExportPath(chart, path, tiff ? ".tif" : ".png");
    if (!checked) return checked;
  }
  try {
    auto image = figureImage(chart, dpi);
    if (!image) return std::unexpected(image.error());
    auto bytes = tiff ? tiffBytes(*image) : pngBytes(*image);
    if (!bytes) return std::unexpected(bytes.error());
    return heatmap::replaceFile(path, *bytes);
  } catch (const std::bad_alloc&) {
    return std::unexpected(figureTooLarge(figureSide(dpi)));
  }
}

}  // namespace desktop
