// geometry.h: where the preview puts the page and its text on the screen. The drawing, the
// fast drawing, the search marks and the hover read-out all take it from here, so that what
// they draw or find lies where the others put it.
#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <algorithm>

#include "internal/heatmap/chart.h"

class QPaintDevice;

namespace desktop {

// Pixels around the page at 100 %, on each side of the preview's shorter dimension.
inline constexpr float pageMargin = 18;

// The side of the page square in a preview of `w` x `h` pixels at `percent`.
inline float pageSideAt(int percent, float w, float h) {
  return float(percent) * (std::min(w, h) - 2 * pageMargin) / 100;
}

// A page point (points, y up) in logical pixels (y down), for the page square whose top-left
// corner is (x, y) at `s` pixels per point. The page coordinates are narrowed to 32-bit
// floats first, as the preview's geometry is computed.
inline QPointF pageToScreen(float x, float y, float s, heatmap::Point q) {
  return QPointF(x + float(q.X) * s, y + (float(heatmap::pageSide) - float(q.Y)) * s);
}

// The mapping for a chart drawn into `square` (only its width sets the scale).
struct pageMap {
  float x, y, s;
  explicit pageMap(QRectF square)
      : x(float(square.x())),
        y(float(square.y())),
        s(float(square.width()) / float(heatmap::pageSide)) {}
  QPointF operator()(heatmap::Point q) const { return pageToScreen(x, y, s, q); }
};

// The inverse: the page point under `position` (pixels) in the page square `square`.
inline heatmap::Point screenToPage(QRectF square, QPointF position) {
  const double scale = square.width() / heatmap::pageSide;
  return {(position.x() - square.x()) / scale,
          heatmap::pageSide - (position.y() - square.y()) / scale};
}

// A label's text is the toolkit's user-interface font without hinting, which would move the
// glyphs by whole pixels as the zoom changes.
QFont labelFont();
// The logical DPI that label sizes are turned into points with.
int labelDpi(const QPaintDevice* device);
// The point size of a label `pixels` high on a device of `dpi`: sizes are pixels, the font
// wants points of the device it draws on.
inline double labelPoints(float pixels, int dpi) { return pixels * 72.0 / dpi; }
// Where the top of a label's text layout lies, along the label's own (rotated) y axis from
// its anchor, for a label `pixels` high: the text starts at the anchor and is centred on it.
inline float labelTop(float pixels) { return -1.01f * pixels; }

}  // namespace desktop
