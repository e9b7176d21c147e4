// preview.cpp: zoom, pan and painting of the chart preview.
#include "internal/desktop/preview.h"

#include <QBoxLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>
#include <QRadialGradient>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>
#include <thread>

#include "internal/desktop/afterpaint.h"
#include "internal/desktop/geometry.h"
#include "internal/desktop/raster/chart.h"
#include "internal/desktop/raster/scan.h"
#include "internal/heatmap/color.h"
#include "internal/heatmap/labels.h"
#include "internal/heatmap/legend.h"

namespace desktop {

namespace {

const QColor shade(0x1c, 0x22, 0x44);  // the page's shadow and border, at low alpha

QColor qcolor(heatmap::RGB c) { return QColor(c.R, c.G, c.B); }

// Draws one line of text with its layout's top-left corner at a point, in the UI font.
// Keeps the font between calls so that a run of labels of one size sets it up once.
class textPen {
 public:
  explicit textPen(QPainter& painter)
      : painter_(painter), font_(labelFont()), dpi_(labelDpi(painter.device())) {}

  void draw(QPointF topLeft, float size, const QString& text) {
    if (!(size > 0)) return;
    if (size != size_) {
      size_ = size;
      font_.setPointSizeF(labelPoints(size, dpi_));
      painter_.setFont(font_);
      ascent_ = QFontMetricsF(font_, painter_.device()).ascent();
    }
    painter_.drawText(QPointF(topLeft.x(), topLeft.y() + ascent_), text);
  }

 private:
  QPainter& painter_;
  QFont font_;
  int dpi_;
  float size_ = -1;
  qreal ascent_ = 0;
};

template <typename Map>
void drawLabels(QPainter& p, textPen& text, const std::vector<heatmap::Label>& labels,
                const Map& toScreen, float s, bool onlyColoured = false) {
  const QTransform base = p.transform();
  const heatmap::RGB black{0, 0, 0};
  heatmap::RGB pen = black;
  p.setPen(Qt::black);
  for (const heatmap::Label& label : labels) {
    if (onlyColoured && label.Color == black) continue;
    if (label.Color != pen) {
      pen = label.Color;
      p.setPen(qcolor(pen));
    }
    const QPointF anchor = toScreen(label.Pos);
    const float size = float(label.Size) * s;
    QTransform t = base;
    t.translate(anchor.x(), anchor.y());
    t.rotate(-label.Rotation);  // the screen's y axis points down
    p.setTransform(t);
    text.draw(QPointF(0, labelTop(size)), size, QString::fromStdString(label.Text));
  }
  p.setTransform(base);
}

template <typename Map>
void drawPaths(QPainter& p, const std::vector<heatmap::Path>& paths, const Map& toScreen, float s) {
  // One polygon and one outline for the whole paint: clear() keeps their storage, so they
  // grow only for a path longer than all before it. Polygons are much cheaper to draw here
  // than QPainterPath.
  QPolygonF polygon, outline;
  const float width = 0.75f * s;
  QPen pen(Qt::black, width);
  // Up to a pixel, Qt draws a stroke as a fast hairline; wider ones go through its stroker.
  const bool wide = width * std::sqrt(std::abs(p.transform().determinant())) > 1;
  p.setPen(Qt::NoPen);
  for (const heatmap::Path& path : paths) {
    if (path.Points.empty()) continue;
    polygon.clear();
    for (const heatmap::Point& point : path.Points) {
      const QPointF q = toScreen(point);
      if (polygon.isEmpty() || q != polygon.back()) polygon.append(q);  // no empty edges
    }
    if (path.Closed && polygon.size() > 1 && polygon.back() == polygon.front()) {
      polygon.removeLast();
    }
    const QColor color = qcolor(path.Color);
    if (wide && strokeOutline(polygon, path.Closed, width / 2, outline)) {
      p.setBrush(color);
      p.drawPolygon(outline, Qt::WindingFill);
      continue;
    }
    pen.setColor(color);
    p.setPen(pen);
    p.setBrush(path.Closed ? QBrush(color) : QBrush(Qt::NoBrush));
    if (path.Closed) {
      p.drawPolygon(polygon);
    } else {
      p.drawPolyline(polygon);
    }
    p.setPen(Qt::NoPen);
  }
}

// The colour bar with its title and ticks, at the page position the PDF legend has.
void drawLegend(QPainter& p, textPen& text, const heatmap::legendDrawing& d, float x, float y,
                float s) {
  const float lx = x + float(d.X) * s, ly = y + float(heatmap::pageSide - d.Top) * s;
  const float width = float(d.Width), mark = float(d.Mark);
  for (size_t i = 0; i < d.Bands.size(); ++i) {
    // Each band reaches 0.7 pixel into the next so that no seam shows between them.
    const QRectF band(lx, ly + d.BandStep * float(i) * s, width * s, d.BandStep * s + 0.7f);
    p.fillRect(band, qcolor(d.Bands[i]));
  }
  const QColor ink = qcolor(d.TextColor);
  const float size = float(d.TextSize);
  p.setPen(ink);
  // The title's left edge is the bar's unless it is wider than the default one.
  const float titleX = x + float(d.TitleAt.X) * s;
  text.draw(QPointF(titleX, ly - d.TitleRise * s), size * s, QString::fromStdString(d.Title));
  QPen tick(qcolor(d.MarkColor), s);
  tick.setCapStyle(Qt::FlatCap);  // the marks end exactly at the bar's edges
  for (const heatmap::legendTick& t : d.Ticks) {
    const float at = ly + t.Drop * s;
    p.setPen(ink);
    text.draw(QPointF(lx + float(d.TextX - d.X) * s, at - d.TextRise * s), size * s,
              QString::fromStdString(t.Text));
    p.setPen(tick);
    p.drawLine(QPointF(lx, at), QPointF(lx + mark * s, at));
    p.drawLine(QPointF(lx + float(d.Width - d.Mark) * s, at), QPointF(lx + width * s, at));
  }
  if (d.Swatch) {
    const float top = y + float(heatmap::pageSide - (d.SwatchY + d.SwatchHeight)) * s;
    p.fillRect(QRectF(lx, top, width * s, float(d.SwatchHeight) * s), qcolor(d.SwatchColor));
    p.setPen(ink);
    const float middle = top + float(d.SwatchHeight) / 2 * s;
    text.draw(QPointF(lx + float(d.TextX - d.X) * s, middle - d.TextRise * s), size * s,
              QString::fromStdString(d.SwatchText));
  }
}

// A box shadow of blur 16 (a Gaussian of sigma 8) without an off-screen image: a band of
// 32 pixels around the rect shrunk by the blur fades with the Gaussian edge profile,
// linearly along the sides and radially at the corners, which join without a seam. The
// solid middle is left out: the page, drawn next, covers it.
void drawShadow(QPainter& p, QRectF box) {
  constexpr float blur = 16, sigma = blur / 2, alpha = 26.0f / 255;
  auto edge = [](float t) {  // t in [0, 1] across the band, from inside to outside
    const float d = (2 * t - 1) * blur;
    return t >= 1 ? 0.0f : alpha * 0.5f * std::erfc(d / (sigma * std::numbers::sqrt2_v<float>));
  };
  QGradientStops stops;
  for (int i = 0; i <= 8; ++i) {
    QColor c = shade;
    c.setAlphaF(edge(i / 8.0f));
    stops.append({i / 8.0, c});
  }
  const float cx = float(box.center().x()), cy = float(box.center().y());
  const float left = std::min(float(box.left()) + blur, cx);
  const float right = std::max(float(box.right()) - blur, cx);
  const float top = std::min(float(box.top()) + blur, cy);
  const float bottom = std::max(float(box.bottom()) - blur, cy);
  const float band = 2 * blur;
  auto side = [&](QRectF r, QPointF from, QPointF to) {
    QLinearGradient g(from, to);
    g.setStops(stops);
    p.fillRect(r, g);
  };
  side(QRectF(left, top - band, right - left, band), {0, top}, {0, top - band});
  side(QRectF(left, bottom, right - left, band), {0, bottom}, {0, bottom + band});
  side(QRectF(left - band, top, band, bottom - top), {left, 0}, {left - band, 0});
  side(QRectF(right, top, band, bottom - top), {right, 0}, {right + band, 0});
  struct corner {
    float x, y, left, top;  // centre of the fade and the top-left of its square
  };
  for (const corner& c : {corner{left, top, left - band, top - band},
                          {right, top, right, top - band},
                          {left, bottom, left - band, bottom},
                          {right, bottom, right, bottom}}) {
    QRadialGradient g(QPointF(c.x, c.y), band);
    g.setStops(stops);
    p.fillRect(QRectF(c.left, c.top, band, band), g);
  }
}

// The chart's picture for a painter's device, transform and clip, and where it goes.
struct chartPicture {
  bool plain = false;             // the transform asks for the reference drawing
  const QImage* image = nullptr;  // none when the clip leaves nothing to draw
  QPointF at;                     // the image's top-left in the painter's device
};
chartPicture makeChartPicture(QPainter& painter, const heatmap::Chart& chart, QRectF square);
void placeChartPicture(QPainter& painter, const chartPicture& picture, const heatmap::Chart& chart,
                       QRectF square);

// Few enough spans per fill that Qt's raster engine keeps it on this thread: it splits
// from 96, and an antialiased fill at fractional edges has up to three a row.
constexpr int stripDeviceRows = 16;
bool stripsForced = false;

// Whether this process can start a thread, asked once: under a process limit it cannot.
bool threadsStart() {
  static const bool can = [] {
    try {
      std::thread([] {}).join();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }();
  return can;
}

bool paintInStrips() { return stripsForced || !threadsStart(); }

class previewWidget : public QWidget {
 public:
  previewWidget(viewport& view, QProperty<std::shared_ptr<const heatmap::Chart>>& chart,
                std::function<QColor()> background, std::function<void(QPainter&, QRectF)> overlay)
      : view_(view),
        chart_(chart),
        background_(std::move(background)),
        overlay_(std::move(overlay)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(0, 0);
    setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent fills every pixel
    // The chart is the slow part of a paint: the controls that changed it (the zoom
    // read-out, a slider) show their new state first. Others may have asked for a repaint
    // of the preview meanwhile (the find marks follow the chart), and one delivered before
    // this run has drawn the new state already.
    auto* repaint = new afterRepaint(this, [this] {
      if (!paintedSinceChange_) update();
    });
    auto changed = [this, repaint] {
      paintedSinceChange_ = false;
      repaint->request();
    };
    chartWatch_ = chart_.addNotifier(changed);
    percentWatch_ = view_.percent.addNotifier([this, changed] {
      updateCursor();
      changed();
    });
    // Bound so that a theme cell read by the provider repaints the preview.
    backgroundCell_.setBinding([this] { return background_(); });
    backgroundWatch_ = backgroundCell_.addNotifier([this] { update(); });
    updateCursor();
  }

  QSize sizeHint() const override { return {0, 0}; }  // grows from nothing, like basis 0

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (QRegion(rect()).subtracted(event->region()).isEmpty()) paintedSinceChange_ = true;
    QPainter p(this);
    const std::shared_ptr<const heatmap::Chart> chart = chart_.value();
    if (!paintInStrips()) return paintSteps(p, chart.get(), nullptr);
    // Qt splits a fill of many scanlines over its thread pool and waits for the parts, for
    // ever when no thread can start; a clip of few rows keeps each fill on this thread. The
    // chart's picture is made once, for the whole page, and only placed in each strip.
    chartPicture picture;
    const QRectF page = view_.pageSquare(rect());
    if (chart && !page.isEmpty()) {
      p.save();
      p.setClipRect(rect());
      p.setClipRect(page, Qt::IntersectClip);
      picture = makeChartPicture(p, *chart, page);
      p.restore();
    }
    const int rows = std::max(1, int(stripDeviceRows / devicePixelRatioF()));
    for (int top = 0; top < height(); top += rows) {
      p.save();
      p.setClipRect(QRect(0, top, width(), rows));
      paintSteps(p, chart.get(), &picture);
      p.restore();
    }
  }

  // Background, page and chart, within the painter's clip. With `picture`, the chart's
  // picture made for this paint is placed instead of drawn.
  void paintSteps(QPainter& p, const heatmap::Chart* chart, const chartPicture* picture) {
    p.fillRect(rect(), background_());
    const QRectF area = rect();
    const QRectF page = view_.pageSquare(area);
    if (page.isEmpty()) return;
    p.setClipRect(area, Qt::IntersectClip);  // replaces when there is no clip yet
    p.setRenderHint(QPainter::Antialiasing);
    drawShadow(p, page.translated(0, 3));
    QColor border = shade;
    border.setAlpha(20);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);  // the page is white in both themes
    p.drawRoundedRect(page, 3, 3);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(page.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setClipRect(page, Qt::IntersectClip);
    if (chart != nullptr) {
      if (picture != nullptr) {
        placeChartPicture(p, *picture, *chart, page);
      } else {
        drawChart(p, *chart, page);
      }
    }
    if (overlay_) overlay_(p, page);
  }

  void wheelEvent(QWheelEvent* event) override {
    // Qt's phases are numbered as the wheel rule expects them: none 0, begin 1, update 2,
    // end 3, momentum 4.
    const bool precise = !event->pixelDelta().isNull();
    const QPoint delta = precise ? event->pixelDelta() : event->angleDelta();
    const scrollEvent s{
        .precise = precise,
        .momentum = event->phase() == Qt::ScrollMomentum,
        .phase = int(event->phase()),
        .X = float(event->position().x()),
        .Y = float(event->position().y()),
        // Qt counts a turn away from the user as positive; the rule as negative.
        .DX = -float(delta.x()),
        .DY = -float(delta.y()),
    };
    event->setAccepted(view_.handleWheel(s));
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return event->ignore();
    remembered_ = event->position();
    pressed_ = true;
    updateCursor();
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton)) return event->ignore();
    const QPointF at = event->position();
    if (view_.percent.value() > viewport::neutralPercent) {
      view_.dx += float(at.x()) - float(remembered_.x());
      view_.dy += float(at.y()) - float(remembered_.y());
      update();  // dx and dy are no cells; the next paint also limits them
    }
    remembered_ = at;
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return event->ignore();
    remembered_ = event->position();
    pressed_ = false;
    updateCursor();
  }

 private:
  void updateCursor() {
    if (view_.percent.value() > viewport::neutralPercent) {
      setCursor(pressed_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    } else {
      unsetCursor();
    }
  }

  viewport& view_;
  QProperty<std::shared_ptr<const heatmap::Chart>>& chart_;
  std::function<QColor()> background_;
  std::function<void(QPainter&, QRectF)> overlay_;
  QProperty<QColor> backgroundCell_;
  QPropertyNotifier chartWatch_, percentWatch_, backgroundWatch_;
  QPointF remembered_;
  bool pressed_ = false;
  bool paintedSinceChange_ = true;  // a paint has drawn the last chart and zoom
};

}  // namespace

void forcePreviewStrips(bool forced) { stripsForced = forced; }

QWidget* addPreview(QBoxLayout* parent, viewport& view,
                    QProperty<std::shared_ptr<const heatmap::Chart>>& chart,
                    std::function<QColor()> background,
                    std::function<void(QPainter&, QRectF page)> overlay) {
  auto* widget = new previewWidget(view, chart, std::move(background), std::move(overlay));
  if (parent != nullptr) parent->addWidget(widget, 1);
  return widget;
}

// The highlight bands and the leader lines of chosen names, and with `colouredNames` the
// names in a colour of their own: few, drawn plainly over the picture.
void drawExtras(QPainter& painter, const heatmap::Chart& chart, QRectF square, bool colouredNames) {
  const bool coloured =
      colouredNames && std::any_of(chart.Rows.begin(), chart.Rows.end(), [](const auto& l) {
        return l.Color != heatmap::RGB{0, 0, 0};
      });
  if (chart.Marks.empty() && chart.Leaders.empty() && !coloured) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const pageMap toScreen(square);
  const float s = toScreen.s;
  drawPaths(painter, chart.Marks, toScreen, s);
  if (!chart.Leaders.empty()) {
    QPen pen(qcolor(chart.Leaders.front().Color), heatmap::leaderWidth * s);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPolygonF line;
    for (const heatmap::Path& leader : chart.Leaders) {
      line.clear();
      for (const heatmap::Point& point : leader.Points) line.append(toScreen(point));
      painter.drawPolyline(line);
    }
  }
  if (coloured) {
    textPen text(painter);
    drawLabels(painter, text, chart.Rows, toScreen, s, true);
  }
  painter.restore();
}

void drawChartReference(QPainter& painter, const heatmap::Chart& chart, QRectF square) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const pageMap toScreen(square);
  const float s = toScreen.s;
  textPen text(painter);
  drawLabels(painter, text, chart.Rows, toScreen, s);
  drawPaths(painter, chart.Paths, toScreen, s);
  drawLabels(painter, text, chart.Columns, toScreen, s);
  if (chart.Settings.Legend) {
    drawLegend(painter, text, heatmap::legendFor(chart.Settings), toScreen.x, toScreen.y, s);
  }
  painter.restore();
  drawExtras(painter, chart, square, false);
}

namespace {

chartPicture makeChartPicture(QPainter& painter, const heatmap::Chart& chart, QRectF square) {
  QPaintDevice* device = painter.device();
  const QTransform world = painter.worldTransform();
  // The scan converter maps with a scale and a translation; anything else is drawn plainly.
  if (device == nullptr || world.type() > QTransform::TxScale || world.m11() != world.m22()) {
    return {.plain = true, .image = nullptr, .at = QPointF()};
  }
  const qreal dpr = device->devicePixelRatioF();
  const QTransform toDevice = world * QTransform::fromScale(dpr, dpr);
  const QRectF whole(0, 0, device->width() * dpr, device->height() * dpr);
  QRectF target = whole;
  if (painter.hasClipping()) target &= toDevice.mapRect(painter.clipBoundingRect());
  const QRect region = target.toAlignedRect();
  if (region.isEmpty()) return {};

  // An image of this paint alone: cleared, drawn into from nothing and handed to the
  // painter (once, or once per strip). Only its storage outlives the paint, so that each paint does
  // not fault in fresh pages.
  thread_local QImage storage;
  if (storage.size() != region.size()) {
    storage = QImage(region.size(), QImage::Format_ARGB32_Premultiplied);
  }
  QImage& image = storage;
  image.setDevicePixelRatio(1);
  image.fill(Qt::transparent);
  const pageMap page(square);
  const float x = page.x, y = page.y, s = page.s;
  const chartFrame frame{
      .x = x,
      .y = y,
      .s = s,
      .toImage = toDevice * QTransform::fromTranslate(-region.left(), -region.top()),
      .device = device,
      .deviceRect = whole.toAlignedRect().translated(-region.topLeft())};
  // Its helpers wait between paints and are joined when the program ends.
  static bandPool pool(paintThreads());
  rasterChart(image, chart, frame, pool);
  if (chart.Settings.Legend) {
    QPainter legend(&image);
    legend.setRenderHint(QPainter::Antialiasing);
    legend.setRenderHint(QPainter::TextAntialiasing);
    legend.setTransform(frame.toImage);
    textPen text(legend);
    drawLegend(legend, text, heatmap::legendFor(chart.Settings), x, y, s);
  }
  image.setDevicePixelRatio(dpr);
  return {.image = &image, .at = QPointF(region.left() / dpr, region.top() / dpr)};
}

void placeChartPicture(QPainter& painter, const chartPicture& picture, const heatmap::Chart& chart,
                       QRectF square) {
  if (picture.plain) return drawChartReference(painter, chart, square);
  if (picture.image == nullptr) return;
  painter.save();
  painter.setWorldTransform(QTransform());
  painter.drawImage(picture.at, *picture.image);
  painter.restore();
  drawExtras(painter, chart, square, true);
}

}  // namespace

void drawChart(QPainter& painter, const heatmap::Chart& chart, QRectF square) {
  placeChartPicture(painter, makeChartPicture(painter, chart, square), chart, square);
}

}  // namespace desktop
