// figure.cpp: drawing the chart at an export resolution and encoding it as TIFF.
#include "internal/desktop/figure.h"

#include <tiffio.h>

#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>

#include "internal/desktop/chartraster.h"
#include "internal/desktop/picture.h"
#include "internal/heatmap/embed.h"
#include "internal/heatmap/export.h"
#include "internal/heatmap/file.h"
#include "internal/heatmap/legend.h"
#include "internal/heatmap/memory.h"
#include "internal/heatmap/metrics.h"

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

// The faces the embedded-font PDF carries, so that the names look as they do there; where
// they are not installed, whatever the system gives for Helvetica.
struct faces {
  QRawFont regular, bold;
};

QRawFont loadFace(const std::vector<std::string>& candidates, bool bold) {
  for (const std::string& path : candidates) {
    QRawFont font(QString::fromStdString(path), 16, QFont::PreferNoHinting);
    if (font.isValid()) return font;
  }
  QFont helvetica("Helvetica");
  helvetica.setBold(bold);
  helvetica.setHintingPreference(QFont::PreferNoHinting);
  return QRawFont::fromFont(helvetica);
}

const faces& figureFaces() {
  // Loaded once; each drawing works on its own copies (QRawFont is shared implicitly).
  static const faces loaded{loadFace(heatmap::embeddedFaces{}.Regular, false),
                            loadFace(heatmap::embeddedFaces{}.Bold, true)};
  return loaded;
}

// The character the PDF shows for a code: its encoding maps 45 to the minus sign.
char32_t shownAs(unsigned char code) { return code == '-' ? U'\u2212' : char32_t(code); }

// One text as the PDF sets it: the glyphs of `text` at the Helvetica advances and kerning the
// layout measured, from the baseline origin `at` (page points), `rotation` degrees
// counter-clockwise, `size` points, `s` pixels a point.
void setText(QPainter& p, QRawFont font, std::string_view text, heatmap::Point at, double size,
             double rotation, double s) {
  if (text.empty() || !font.isValid()) return;
  font.setPixelSize(size * s);
  QList<quint32> indexes;
  QList<QPointF> positions;
  double x = 0;
  unsigned char previous = 0;
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    x += heatmap::kerning(previous, code) / 1000.0 * size * s;
    const char32_t shown = shownAs(code);
    const QList<quint32> glyph = font.glyphIndexesForString(QString::fromUcs4(&shown, 1));
    if (!glyph.isEmpty()) {
      indexes.append(glyph.front());
      positions.append(QPointF(x, 0));
    }
    x += heatmap::glyphWidth(code) / 1000.0 * size * s;
    previous = code;
  }
  // Each glyph is filled as its outline, rotated about its own origin, and the origin is set
  // on the grid a PDF rasteriser puts it on (a quarter pixel across, a whole pixel down, both
  // rounded down, as poppler does): the names then fall on the pixels they cover there.
  const double angle = -rotation * std::numbers::pi / 180;
  const double c = std::cos(angle), sn = std::sin(angle);
  const QPointF origin(at.X * s, (heatmap::pageSide - at.Y) * s);
  QTransform turn;
  turn.rotate(-rotation);
  for (qsizetype i = 0; i < indexes.size(); ++i) {
    const double gx = origin.x() + positions[i].x() * c, gy = origin.y() + positions[i].x() * sn;
    const QPointF snapped(std::floor(gx * 4) / 4, std::floor(gy));
    QPainterPath glyph = turn.map(font.pathForGlyph(indexes[i]));
    p.fillPath(glyph.translated(snapped), p.pen().color());
  }
}

// The PDF's legend: the bar's rectangles filled and stroked in their colours, the white
// marks, the title in bold and the values, all at the PDF's places.
void drawFigureLegend(QPainter& p, const faces& f, double s) {
  const heatmap::legendDrawing& d = heatmap::legend();
  QPen pen(Qt::black, 0.75 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  for (const heatmap::legendBar& bar : d.Bars) {
    const QColor color(bar.Color.R, bar.Color.G, bar.Color.B);
    pen.setColor(color);
    p.setPen(pen);
    p.setBrush(color);
    p.drawRect(
        QRectF(d.X * s, (heatmap::pageSide - bar.Y - bar.Height) * s, d.Width * s, bar.Height * s));
  }
  pen.setColor(QColor(d.MarkColor.R, d.MarkColor.G, d.MarkColor.B));
  p.setPen(pen);
  for (const heatmap::legendTick& tick : d.Ticks) {
    const double y = (heatmap::pageSide - tick.Y) * s;
    p.drawLine(QPointF(d.X * s, y), QPointF((d.X + d.Mark) * s, y));
    p.drawLine(QPointF((d.X + d.Width) * s, y), QPointF((d.X + d.Width - d.Mark) * s, y));
  }
  p.setPen(QColor(d.TextColor.R, d.TextColor.G, d.TextColor.B));
  setText(p, f.bold, d.Title, d.TitleAt, d.TextSize, 0, s);
  for (const heatmap::legendTick& tick : d.Ticks) {
    setText(p, f.regular, tick.Text, {d.TextX, tick.Y - d.TextDrop}, d.TextSize, 0, s);
  }
}

// The chart as its PDF shows it, on `image` (white, side by side pixels): the cells and the
// tree with the studio's fast drawing, the names and the legend as the PDF sets them.
void drawFigure(QImage& image, const heatmap::Chart& chart) {
  const double s = double(image.width()) / heatmap::pageSide;
  // The paths alone: the names are set below in the PDF's font, not the preview's.
  heatmap::Chart paths;
  paths.Settings = chart.Settings;
  paths.Ring = chart.Ring;
  paths.pathCount = chart.pathCount;
  paths.pointCount = chart.pointCount;
  paths.pathsOnDemand = [&chart](const std::function<void(const heatmap::Path&)>& take) {
    chart.eachPath(take);
  };
  QImage layer(image.size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  rasterChart(
      layer, paths,
      chartFrame{.x = 0, .y = 0, .s = float(s), .toImage = {}, .device = &layer, .deviceRect = {}},
      paintThreads());
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const faces& f = figureFaces();
  // The PDF clips the chart, not its legend, to the page less 0.2 inch on every side.
  p.setClipRect(
      QRectF(14.4 * s, 14.4 * s, (heatmap::pageSide - 28.8) * s, (heatmap::pageSide - 28.8) * s));
  p.setPen(Qt::black);
  for (const heatmap::Label& l : chart.Rows)
    setText(p, f.regular, l.Text, l.Pos, l.Size, l.Rotation, s);
  p.drawImage(0, 0, layer);
  for (const heatmap::Label& l : chart.Columns) {
    setText(p, f.regular, l.Text, l.Pos, l.Size, l.Rotation, s);
  }
  p.setClipping(false);
  if (chart.Settings.Legend) drawFigureLegend(p, f, s);
}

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
  drawFigure(image, chart);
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
