// labels.cpp: the labels of one paint: fonts and outlines gathered once, glyphs placed as
// the text layout places them, and each label's light drawn down in its band.
#include "internal/desktop/raster/labels.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "internal/desktop/geometry.h"
#include "internal/desktop/raster/outline.h"
#include "internal/desktop/raster/paths.h"

namespace desktop::raster {

namespace {

void dropStraightPoints(QPolygonF& points, bool closed) {
  points.resize(raster::dropStraightPoints(points.data(), points.size(), closed));
}

// The contours of `path` as polygons, each curve cut into as many equal steps as keep it
// within `tolerance` of the curve (from the bound on a cubic's second differences). The
// path's own flattening is far coarser than the font engine's rasteriser, and at label
// sizes the difference shows as glyph edges moved by a tenth of a pixel.
std::vector<QPolygonF> flatten(const QPainterPath& path, double tolerance) {
  std::vector<QPolygonF> out;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.isMoveTo() || out.empty()) {
      out.emplace_back();
      out.back() << QPointF(e);
    } else if (e.isLineTo()) {
      out.back() << QPointF(e);
    } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
      const QPointF p0 = out.back().back(), p1(e), p2(path.elementAt(i + 1)),
                    p3(path.elementAt(i + 2));
      i += 2;
      const QPointF d1 = p0 - 2 * p1 + p2, d2 = p1 - 2 * p2 + p3;
      const double m =
          std::sqrt(std::max(QPointF::dotProduct(d1, d1), QPointF::dotProduct(d2, d2)));
      const int n = std::clamp(int(std::ceil(std::sqrt(0.75 * m / tolerance))), 1, 64);
      for (int k = 1; k <= n; ++k) {
        const double t = double(k) / n, u = 1 - t;
        out.back() << u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
      }
    }
  }
  return out;
}

// A glyph the paint sets this often, at one size from the glyph cache, is tabulated once
// and stamped: below it, tabulating costs more than walking each copy's outline.
constexpr int stampedCopies = 128;

// Tabulates the glyphs that the labels set often enough at one size.
void tabulate(labelSet& set) {
  std::vector<int> copies(set.shapes.size(), 0);
  std::vector<float> scales(set.shapes.size(), 0);
  for (const placedLabel& label : set.labels) {
    if (!label.snapped) continue;
    for (int g = label.first; g < label.first + label.count; ++g) {
      const auto shape = std::size_t(set.glyphs[std::size_t(g)].shape);
      if (copies[shape]++ == 0) scales[shape] = label.scale;
    }
  }
  set.stamps.resize(set.shapes.size());
  for (std::size_t i = 0; i < set.shapes.size(); ++i) {
    const glyphShape& shape = set.shapes[i];
    if (copies[i] < stampedCopies || shape.points.empty()) continue;
    set.stamps[i] = std::make_unique<glyphStamp>(shape.points.data(), shape.ends.data(),
                                                 shape.ends.size(), scales[i]);
  }
}

// Fonts and outlines gathered during one paint; dropped with it.
class fontShelf {
 public:
  // `tolerance`: how far, in the fonts' pixels, a flattened curve may stray from the outline.
  fontShelf(const QPaintDevice* device, double tolerance, std::vector<glyphShape>& shapes)
      : device_(device),
        tolerance_(tolerance),
        dpi_(labelDpi(device)),
        base_(labelFont()),
        shapes_(shapes) {}

  struct sized {
    float size;
    QFont font;
    qreal ascent;
    int raw;  // index into fonts_
  };

  const sized& at(float size) {
    for (const sized& f : sizes_) {
      if (f.size == size) return f;
    }
    QFont font = base_;
    font.setPointSizeF(labelPoints(size, dpi_));
    const qreal ascent =
        device_ ? QFontMetricsF(font, device_).ascent() : QFontMetricsF(font).ascent();
    QRawFont raw = QRawFont::fromFont(device_ ? QFont(font, device_) : font);
    // Kept at the font's own pixel size: the text layout rounds it to whole pixels too.
    sizes_.push_back({size, font, ascent, rawIndex(raw)});
    return sizes_.back();
  }

  const QRawFont& raw(int index) const { return fonts_[std::size_t(index)].font; }

  // A printable ASCII character of font `index`: its glyph (0 when the font lacks it), its
  // outline and its advance, asked of the font once per paint. Row names repeat a few
  // dozen characters thousands of times.
  struct character {
    quint32 glyph = 0;
    int shape = -1;
    qreal advance = 0;
    bool known = false;
  };
  static constexpr char firstPrintable = ' ', lastPrintable = '~';
  static constexpr int printable = lastPrintable - firstPrintable + 1;

  const character& ascii(int index, char c) {
    character& known = fonts_[std::size_t(index)].ascii[std::size_t(c - firstPrintable)];
    if (known.known) return known;
    const QRawFont& font = raw(index);
    const QList<quint32> glyphs = font.glyphIndexesForString(QString(QChar(c)));
    known.known = true;
    known.glyph = glyphs.size() == 1 ? glyphs[0] : 0;
    if (known.glyph != 0) {
      known.shape = shape(index, known.glyph);
      known.advance = font.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances)[0].x();
    }
    return known;
  }

  // What kerning adds to the advance of `a` before `b` (both known, with glyphs).
  qreal kerning(int index, char a, char b) {
    rawFont& font = fonts_[std::size_t(index)];
    if (font.kerning.empty()) font.kerning.assign(printable * printable, qQNaN());
    qreal& known =
        font.kerning[std::size_t((a - firstPrintable) * printable + (b - firstPrintable))];
    if (qIsNaN(known)) {
      const character& first = ascii(index, a);
      const QList<quint32> pair{first.glyph, ascii(index, b).glyph};
      known =
          font.font.advancesForGlyphIndexes(pair, QRawFont::KernedAdvances)[0].x() - first.advance;
    }
    return known;
  }

  int rawIndex(const QRawFont& font) {
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
      if (fonts_[i].font == font) return int(i);
    }
    fonts_.push_back({font, {}, nullptr, {}, {}});
    return int(fonts_.size() - 1);
  }

  // The outline of `glyph` in font `index`, taken from the font the first time.
  int shape(int index, quint32 glyph) {
    auto& known = fonts_[std::size_t(index)].shapes;
    if (auto it = known.find(glyph); it != known.end()) return it->second;
    glyphShape shape;
    rawFont& font = fonts_[std::size_t(index)];
    if (!font.file) font.file = std::make_unique<fontFile>(font.font);
    const QPainterPath path =
        font.file->open() ? font.file->path(glyph) : font.font.pathForGlyph(glyph);
    for (QPolygonF contour : flatten(path, tolerance_)) {
      // Straight runs of the flattened outline cost edges and draw nothing more.
      contour.erase(std::unique(contour.begin(), contour.end()), contour.end());
      if (contour.size() > 1 && contour.back() == contour.front()) contour.removeLast();
      dropStraightPoints(contour, true);
      shape.points.insert(shape.points.end(), contour.begin(), contour.end());
      shape.ends.push_back(uint32_t(shape.points.size()));
    }
    shape.bounds = path.boundingRect();
    shapes_.push_back(std::move(shape));
    known.emplace(glyph, int(shapes_.size() - 1));
    return int(shapes_.size() - 1);
  }

 private:
  struct rawFont {
    QRawFont font;
    std::unordered_map<quint32, int> shapes;
    std::unique_ptr<fontFile> file;  // opened on the first outline
    std::array<character, printable> ascii{};
    std::vector<qreal> kerning;  // per pair of printable characters; NaN until asked
  };
  const QPaintDevice* device_;
  double tolerance_;
  int dpi_;
  QFont base_;
  std::vector<glyphShape>& shapes_;
  std::vector<sized> sizes_;
  std::vector<rawFont> fonts_;
};

// Places each label's glyphs as the text layout places them: from the font's own
// characters and kerned advances, or, where the font lacks a character, from a layout
// of the text with the toolkit's font fallback. Labels wholly outside `visible` are left
// out.
void placeLabels(const std::vector<heatmap::Label>& labels, const chartFrame& f, QRect visible,
                 fontShelf& fonts, labelSet& out) {
  for (const heatmap::Label& label : labels) {
    // Names in a colour of their own are drawn over the picture afterwards (drawChart).
    if (label.Color != heatmap::RGB{0, 0, 0}) continue;
    const float size = float(label.Size) * f.s;
    if (!(size > 0)) continue;
    const fontShelf::sized& font = fonts.at(size);
    const QPointF anchor = screenPoint(f, label.Pos);
    QTransform local;
    local.translate(anchor.x(), anchor.y());
    local.rotate(-label.Rotation);  // the screen's y axis points down
    // The baseline lies one ascent below the layout's top.
    const qreal baseline = qreal(labelTop(size)) + font.ascent;
    const int first = int(out.glyphs.size());
    const QRawFont& raw = fonts.raw(font.raw);
    // Names of printable ASCII characters that the font has, from the characters' glyphs,
    // advances and kerning as the font gives them for the whole name; any other name from
    // the font's answers for the whole name, or from a text layout.
    const std::string& name = label.Text;
    bool plain = std::all_of(name.begin(), name.end(), [](char c) {
      return c >= fontShelf::firstPrintable && c <= fontShelf::lastPrintable;
    });
    for (std::size_t i = 0; plain && i < name.size(); ++i) {
      plain = fonts.ascii(font.raw, name[i]).glyph != 0;
    }
    const QString text = plain ? QString() : QString::fromStdString(name);
    const QList<quint32> indexes = plain ? QList<quint32>() : raw.glyphIndexesForString(text);
    if (plain) {
      qreal pen = 0;
      for (std::size_t i = 0; i < name.size(); ++i) {
        const fontShelf::character& c = fonts.ascii(font.raw, name[i]);
        out.glyphs.push_back({c.shape, QPointF(pen, baseline)});
        pen += i + 1 < name.size() ? c.advance + fonts.kerning(font.raw, name[i], name[i + 1])
                                   : c.advance;
      }
    } else if (!indexes.contains(0)) {
      const QList<QPointF> advances =
          raw.advancesForGlyphIndexes(indexes, QRawFont::KernedAdvances);
      qreal pen = 0;
      for (qsizetype i = 0; i < indexes.size(); ++i) {
        out.glyphs.push_back({fonts.shape(font.raw, indexes[i]), QPointF(pen, baseline)});
        pen += advances[i].x();
      }
    } else {
      QTextLayout layout(text, font.font);
      layout.beginLayout();
      QTextLine line = layout.createLine();
      layout.endLayout();
      const qreal lineAscent = line.ascent();
      for (const QGlyphRun& run : layout.glyphRuns()) {
        const int rawIndex = fonts.rawIndex(run.rawFont());
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
          out.glyphs.push_back(
              {fonts.shape(rawIndex, glyphs[i]),
               QPointF(positions[i].x(), baseline + positions[i].y() - lineAscent)});
        }
      }
    }
    QRectF bounds;
    for (std::size_t i = std::size_t(first); i < out.glyphs.size(); ++i) {
      const QRectF b = out.shapes[std::size_t(out.glyphs[i].shape)].bounds;
      if (!b.isEmpty()) bounds |= b.translated(out.glyphs[i].origin);
    }
    const QTransform toImage = local * f.toImage;
    const QRect box = toImage.mapRect(bounds).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (bounds.isEmpty() || !box.intersects(visible)) {
      out.glyphs.resize(std::size_t(first));
      continue;
    }
    // The painter draws glyphs under 64 device pixels from its cache, larger ones as paths.
    const qreal pixels = raw.pixelSize();
    const bool snapped = pixels * pixels * std::abs(toImage.determinant()) < 64 * 64;
    const float scale = snapped ? float(std::sqrt(std::abs(toImage.determinant()))) : 0;
    out.labels.push_back({toImage, first, int(out.glyphs.size()) - first, box, snapped, scale});
  }
}

// How a label maps its glyphs into the image: a rotation and a scale (as a QTransform
// holds them) and a translation, applied inline.
struct labelMap {
  float m[4], dx, dy;
  bool snapped;

  explicit labelMap(const placedLabel& label)
      : m{float(label.toImage.m11()), float(label.toImage.m12()), float(label.toImage.m21()),
          float(label.toImage.m22())},
        dx(float(label.toImage.dx())),
        dy(float(label.toImage.dy())),
        snapped(label.snapped) {}

  // A glyph's origin in image pixels.
  std::pair<float, float> origin(const placedGlyph& glyph) const {
    const float ox = float(glyph.origin.x()), oy = float(glyph.origin.y());
    float gx = m[0] * ox + m[2] * oy + dx, gy = m[1] * ox + m[3] * oy + dy;
    if (snapped) {
      // As the painter places glyphs from its cache: on whole pixel rows, and across at
      // quarter pixels.
      // (The painter nudges a position by 1/64 before choosing its quarter.)
      gy = std::floor(gy + 0.5f);
      const float whole = std::floor(gx);
      gx = whole + std::floor((gx - whole + 1.0f / 64) * 4) / 4;
    }
    return {gx, gy};
  }
};

}  // namespace

std::size_t prepareLabels(const heatmap::Chart& chart, const chartFrame& frame, QRect visible,
                          double tolerance, labelSet& out) {
  out.clear();
  fontShelf fonts(frame.device, tolerance, out.shapes);
  placeLabels(chart.Rows, frame, visible, fonts, out);
  const std::size_t rows = out.labels.size();
  placeLabels(chart.Columns, frame, visible, fonts, out);
  tabulate(out);
  return rows;
}

void drawLabels(coverage& cov, const labelSet& set, std::size_t from, std::size_t to,
                const labelTarget& target) {
  QRect box;
  // The stamped glyphs are set after the walked ones, glyph by glyph and each in the labels'
  // order: one glyph's table then stays in the processor's nearer caches while its copies
  // are set, and neighbouring labels' copies light neighbouring pixels. The light is a
  // product, so the order leaves it as it was.
  struct copy {
    uint32_t label, glyph;
  };
  thread_local std::vector<copy> copies, byShape;
  thread_local std::vector<uint32_t> firstOf;
  copies.clear();
  for (std::size_t l = from; l < to; ++l) {
    const placedLabel& label = set.labels[l];
    if (label.box.bottom() < cov.top() || label.box.top() >= cov.bottom()) continue;
    box |= label.box;
    const labelMap map(label);
    bool gathering = false;  // the label's outlines walked into the cells so far
    for (int g = label.first; g < label.first + label.count; ++g) {
      const placedGlyph& glyph = set.glyphs[std::size_t(g)];
      const glyphStamp* stamp = set.stamps[std::size_t(glyph.shape)].get();
      if (stamp != nullptr && stamp->usable() &&
          std::abs(stamp->scale() - label.scale) <= 1e-5f * label.scale) {
        copies.push_back({uint32_t(l), uint32_t(g)});
        continue;
      }
      if (!gathering) {
        if (!cov.begin(label.box)) break;
        gathering = true;
      }
      // The glyph's points are offsets from its origin.
      const auto [gx, gy] = map.origin(glyph);
      auto image = [&map, gx, gy](const QPointF& q) {
        const float px = float(q.x()), py = float(q.y());
        return std::pair{map.m[0] * px + map.m[2] * py + gx, map.m[1] * px + map.m[3] * py + gy};
      };
      const glyphShape& shape = set.shapes[std::size_t(glyph.shape)];
      uint32_t start = 0;
      for (uint32_t end : shape.ends) {
        if (end - start >= 2) {
          auto [px, py] = image(shape.points[end - 1]);
          for (uint32_t i = start; i < end; ++i) {
            const auto [qx, qy] = image(shape.points[i]);
            cov.line(px, py, qx, qy);
            px = qx;
            py = qy;
          }
        }
        start = end;
      }
    }
    if (gathering) cov.attenuate(target.light, target.width, target.lit);
  }
  // The copies by glyph, keeping their order: a counting sort.
  auto shapeOf = [&set](const copy& c) { return std::size_t(set.glyphs[c.glyph].shape); };
  firstOf.assign(set.shapes.size() + 1, 0);
  for (const copy& c : copies) ++firstOf[shapeOf(c) + 1];
  for (std::size_t i = 1; i < firstOf.size(); ++i) firstOf[i] += firstOf[i - 1];
  byShape.resize(copies.size());
  for (const copy& c : copies) byShape[firstOf[shapeOf(c)]++] = c;
  const glyphStamp::target stampTarget{target.light, target.width, target.width,
                                       cov.top(),    cov.bottom(), target.lit};
  for (const copy& c : byShape) {
    const placedGlyph& glyph = set.glyphs[c.glyph];
    const labelMap map(set.labels[c.label]);
    const auto [gx, gy] = map.origin(glyph);
    set.stamps[std::size_t(glyph.shape)]->attenuate(map.m, gx, gy, stampTarget, cov.routines());
  }
  darken(target.bits, target.bytesPerLine, target.width, target.light, target.width, target.lit,
         box, cov.top(), cov.bottom(), cov.routines());
}

}  // namespace desktop::raster
