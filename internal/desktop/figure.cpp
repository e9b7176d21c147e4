// figure.cpp: drawing the chart at an export resolution and encoding it as TIFF.
#include "internal/desktop/figure.h"

#include <tiffio.h>

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRawFont>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "internal/desktop/picture.h"
#include "internal/desktop/raster/chart.h"
#include "internal/desktop/raster/scan.h"
#include "internal/heatmap/embed.h"
#include "internal/heatmap/export.h"
#include "internal/heatmap/file.h"
#include "internal/heatmap/labels.h"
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

// The bytes of the first font file that can be read; empty when none can.
QByteArray fontFile(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    QFile file(QString::fromStdString(path));
    if (file.open(QIODevice::ReadOnly)) return file.readAll();
  }
  return {};
}

QRawFont loadFace(const QByteArray& data, bool bold) {
  if (!data.isEmpty()) {
    QRawFont font(data, 16, QFont::PreferNoHinting);
    if (font.isValid()) return font;
  }
  QFont helvetica("Helvetica");
  helvetica.setBold(bold);
  helvetica.setHintingPreference(QFont::PreferNoHinting);
  return QRawFont::fromFont(helvetica);
}

// A raw font belongs to the thread that made it (its engine lives in that thread's font
// cache), so each drawing makes its own from the file bytes, which are read once.
faces figureFaces() {
  static const QByteArray regular = fontFile(heatmap::embeddedFaces{}.Regular);
  static const QByteArray bold = fontFile(heatmap::embeddedFaces{}.Bold);
  return faces{loadFace(regular, false), loadFace(bold, true)};
}

// Texts as the PDF sets them, filled glyph by glyph (as a PDF rasteriser fills them) with
// the studio's scan converter, on bands of the image in parallel: a chart of 20,000 rows
// has 100,000 glyphs.
class typesetter {
 public:
  explicit typesetter(double s) : s_(s) {}

  // The glyphs of `text` in `font` from the baseline origin `at` (page points), `rotation`
  // degrees counter-clockwise, `size` points. A measured text (the names) goes at the
  // Helvetica advances readers give the PDF's codes and the kerning the layout measured; the
  // legend's bold title at the face's own advances (Helvetica-Bold's), unkerned, as readers
  // set it in the PDF.
  void add(const QRawFont& font, std::string_view text, heatmap::Point at, double size,
           double rotation, bool measured = true) {
    if (text.empty() || !font.isValid()) return;
    auto advance = [&font, measured](unsigned char code) {
      if (measured) return heatmap::shownWidth(code) / 1000.0;
      const QList<quint32> glyph = font.glyphIndexesForString(QString(QChar(code)));
      if (glyph.isEmpty()) return 0.0;
      const QList<QPointF> a = font.advancesForGlyphIndexes(glyph, QRawFont::UseDesignMetrics);
      return a.isEmpty() ? 0.0 : std::round(a[0].x() / font.pixelSize() * 1000) / 1000;
    };
    const double pixels = size * s_;
    const int set = outlineSet(font, pixels);
    const double angle = -rotation * std::numbers::pi / 180;
    const double c = std::cos(angle), sn = std::sin(angle);
    const double ox = at.X * s_, oy = (heatmap::pageSide - at.Y) * s_;
    double x = 0;
    unsigned char previous = 0;
    for (char ch : text) {
      const auto code = static_cast<unsigned char>(ch);
      if (measured) x += heatmap::kerning(previous, code) / 1000.0 * pixels;
      // Each glyph's origin goes on the grid a PDF rasteriser sets it on (a quarter pixel
      // across, a whole pixel down, both rounded down, as poppler does), and the glyph is
      // turned about it: the names then fall on the pixels they cover there.
      placed_.push_back(
          {set, code, std::floor((ox + x * c) * 4) / 4, std::floor(oy + x * sn), c, sn});
      x += advance(code) * pixels;
      previous = code;
    }
  }

  // Fills every glyph gathered, in `color` (black unless given), and starts again.
  void draw(QImage& image, uint32_t color = 0xff000000u) {
    color_ = color;
    prepare();
    const int threads = std::min(paintThreads(), std::max(1, image.height() / 64));
    const int step = (image.height() + threads - 1) / threads;
    auto band = [&](int top) {
      std::vector<float> cells;
      coverage cover(image, top, top + step, cells);
      for (const glyph& g : placed_) fill(cover, g);
    };
    drawBands(threads, threads, [&band, step](int i) { band(i * step); });
    placed_.clear();
  }

 private:
  // A glyph's outline flattened into closed polygons, in pixels from its origin, y down.
  struct outline {
    std::vector<QPointF> points;
    std::vector<int> ends;  // one past the last point of each polygon
    QRectF box;
  };
  struct outlines {
    QRawFont font;
    std::array<std::optional<outline>, 128> glyphs;
  };
  struct glyph {
    int set;
    unsigned char code;
    double x, y, c, s;  // origin, and cosine and sine of the turn
  };

  uint32_t color_ = 0xff000000u;

  int outlineSet(const QRawFont& font, double pixels) {
    for (size_t i = 0; i < sets_.size(); ++i) {
      if (sets_[i].font.pixelSize() == pixels && sets_[i].font.familyName() == font.familyName() &&
          sets_[i].font.weight() == font.weight()) {
        return int(i);
      }
    }
    outlines& made = sets_.emplace_back();
    made.font = font;
    made.font.setPixelSize(pixels);
    return int(sets_.size() - 1);
  }

  // Flattened within a tenth of a pixel, made the first time a code is set at a size. Only
  // the UI of this drawing's own thread asks before the bands start.
  const outline& outlineOf(outlines& set, unsigned char code) {
    std::optional<outline>& made = set.glyphs[code & 127];
    if (made) return *made;
    made.emplace();
    // The PDF's encoding shows code 45 as the minus sign.
    const char32_t shown = code == '-' ? U'\u2212' : char32_t(code);
    const QList<quint32> index = set.font.glyphIndexesForString(QString::fromUcs4(&shown, 1));
    if (index.isEmpty()) return *made;
    const QPainterPath path = set.font.pathForGlyph(index.front());
    std::vector<QPointF>& points = made->points;
    auto close = [&] {
      if (points.empty() || (!made->ends.empty() && made->ends.back() == int(points.size())))
        return;
      made->ends.push_back(int(points.size()));
    };
    for (int i = 0; i < path.elementCount(); ++i) {
      const QPainterPath::Element e = path.elementAt(i);
      if (e.isMoveTo()) {
        close();
        points.emplace_back(e.x, e.y);
      } else if (e.isLineTo()) {
        points.emplace_back(e.x, e.y);
      } else if (e.isCurveTo()) {
        const QPointF p0 = points.back(), p1 = e, p2 = path.elementAt(i + 1),
                      p3 = path.elementAt(i + 2);
        i += 2;
        // Segments enough that the chords stay within a tenth of a pixel of the curve.
        const QPointF d1 = p0 - 2 * p1 + p2, d2 = p1 - 2 * p2 + p3;
        const double bend = std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
        const int n = std::clamp(int(std::ceil(std::sqrt(0.75 * bend / 0.1))), 1, 64);
        for (int k = 1; k <= n; ++k) {
          const double t = double(k) / n, u = 1 - t;
          points.push_back(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 +
                           t * t * t * p3);
        }
      }
    }
    close();
    made->box = path.boundingRect();
    return *made;
  }

  void fill(coverage& cover, const glyph& g) const {
    const outline& o = *sets_[size_t(g.set)].glyphs[g.code & 127];
    if (o.points.empty()) return;
    // The turned box of the outline, whole pixels around it.
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    for (const QPointF& corner :
         {o.box.topLeft(), o.box.topRight(), o.box.bottomLeft(), o.box.bottomRight()}) {
      const double x = g.x + corner.x() * g.c - corner.y() * g.s;
      const double y = g.y + corner.x() * g.s + corner.y() * g.c;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
    const QRect box(QPoint(int(std::floor(left)) - 1, int(std::floor(top)) - 1),
                    QPoint(int(std::ceil(right)) + 1, int(std::ceil(bottom)) + 1));
    if (!cover.begin(box)) return;
    auto at = [&g](const QPointF& p) {
      return QPointF(g.x + p.x() * g.c - p.y() * g.s, g.y + p.x() * g.s + p.y() * g.c);
    };
    int start = 0;
    for (int end : o.ends) {
      QPointF from = at(o.points[size_t(end - 1)]);
      for (int i = start; i < end; ++i) {
        const QPointF to = at(o.points[size_t(i)]);
        cover.line(float(from.x()), float(from.y()), float(to.x()), float(to.y()));
        from = to;
      }
      start = end;
    }
    cover.fill(color_);
  }

 public:
  // Makes every outline the gathered glyphs need; the bands then only read them.
  void prepare() {
    for (const glyph& g : placed_) outlineOf(sets_[size_t(g.set)], g.code);
  }

 private:
  double s_;
  std::vector<outlines> sets_;
  std::vector<glyph> placed_;
};

// The PDF's legend drawing: the bar's rectangles filled and stroked in their colours and
// the white marks, at the PDF's places.
void drawFigureLegend(QPainter& p, double s, const heatmap::legendDrawing& d) {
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
  if (d.Swatch) {
    const QColor color(d.SwatchColor.R, d.SwatchColor.G, d.SwatchColor.B);
    pen.setColor(color);
    p.setPen(pen);
    p.setBrush(color);
    p.drawRect(QRectF(d.X * s, (heatmap::pageSide - d.SwatchY - d.SwatchHeight) * s, d.Width * s,
                      d.SwatchHeight * s));
  }
}

// The legend's title and values (black, as its TextColor says).
void legendTexts(typesetter& text, const faces& f, const heatmap::legendDrawing& d) {
  text.add(f.bold, d.Title, d.TitleAt, d.TextSize, 0, false);
  for (const heatmap::legendTick& tick : d.Ticks) {
    text.add(f.regular, tick.Text, {d.TextX, tick.Y - d.TextDrop}, d.TextSize, 0);
  }
  // The PDF's word for the swatch: these are the PDF's faces, without Chinese.
  if (d.Swatch) text.add(f.regular, d.SwatchPDFText, {d.TextX, d.SwatchTextY}, d.TextSize, 0);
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
  const faces f = figureFaces();
  // The PDF clips the chart, not its legend, to the page less 0.2 inch on every side; the
  // layout keeps every name inside the ring's unit radius, well within that.
  typesetter text(s);
  // In the PDF's order: row names, cells and tree, column names, legend. The opaque image
  // takes the scan converter's source-over as a premultiplied one would.
  const heatmap::RGB black{0, 0, 0};
  for (const heatmap::Label& l : chart.Rows) {
    if (l.Color == black) text.add(f.regular, l.Text, l.Pos, l.Size, l.Rotation);
  }
  text.draw(image);
  rasterChart(
      image, paths,
      chartFrame{.x = 0, .y = 0, .s = float(s), .toImage = {}, .device = &image, .deviceRect = {}},
      paintThreads());
  // The highlight bands and the chosen names' leaders, then the names in their own colour,
  // as the PDF draws them after the tree.
  if (!chart.Marks.empty() || !chart.Leaders.empty()) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    auto toImage = [s](heatmap::Point q) {
      return QPointF(q.X * s, (heatmap::pageSide - q.Y) * s);
    };
    QPolygonF line;
    for (const heatmap::Path& band : chart.Marks) {
      line.clear();
      for (const heatmap::Point& q : band.Points) line.append(toImage(q));
      const QColor color(band.Color.R, band.Color.G, band.Color.B);
      p.setPen(QPen(color, 0.75 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(color);
      p.drawPolygon(line);
    }
    for (const heatmap::Path& leader : chart.Leaders) {
      line.clear();
      for (const heatmap::Point& q : leader.Points) line.append(toImage(q));
      const QColor color(leader.Color.R, leader.Color.G, leader.Color.B);
      p.setPen(QPen(color, heatmap::leaderWidth * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(line);
    }
  }
  for (const heatmap::Label& l : chart.Rows) {
    if (l.Color == black) continue;
    text.add(f.regular, l.Text, l.Pos, l.Size, l.Rotation);
    text.draw(image, qRgb(l.Color.R, l.Color.G, l.Color.B));
  }
  for (const heatmap::Label& l : chart.Columns) {
    text.add(f.regular, l.Text, l.Pos, l.Size, l.Rotation);
  }
  text.draw(image);
  if (chart.Settings.Legend) {
    const heatmap::legendDrawing d = heatmap::legendFor(chart.Settings);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      drawFigureLegend(p, s, d);
    }
    legendTexts(text, f, d);
    text.draw(image);
  }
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
  const QImage rgb = rgb888(image);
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
