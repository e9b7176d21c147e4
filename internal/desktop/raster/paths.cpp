// paths.cpp: cells and lines, each a small convex fill where it can be, its stroke's
// outline or a hairline.
#include "internal/desktop/raster/paths.h"

#include <algorithm>
#include <cmath>

namespace desktop::raster {

namespace {

// Starts a shape over the box of the `n` points at `polygon` and gathers its edges; false
// when it misses.
bool shape(coverage& cov, const QPointF* polygon, qsizetype n) {
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  for (qsizetype i = 0; i < n; ++i) {
    x0 = std::min(x0, polygon[i].x());
    x1 = std::max(x1, polygon[i].x());
    y0 = std::min(y0, polygon[i].y());
    y1 = std::max(y1, polygon[i].y());
  }
  const QRect box(QPoint(int(std::floor(x0)), int(std::floor(y0))),
                  QPoint(int(std::ceil(x1)), int(std::ceil(y1))));
  if (!cov.begin(box)) return false;
  QPointF prev = polygon[n - 1];
  for (qsizetype i = 0; i < n; ++i) {
    cov.line(float(prev.x()), float(prev.y()), float(polygon[i].x()), float(polygon[i].y()));
    prev = polygon[i];
  }
  return true;
}

// Composites the `n` points at `polygon`, filled with the winding rule, in `color`: a small
// convex one directly, any other by gathering its edges.
void fillPolygon(coverage& cov, const QPointF* polygon, qsizetype n, uint32_t color) {
  if (cov.convex(polygon, n, color)) return;
  if (shape(cov, polygon, n)) cov.fill(color);
}

}  // namespace

void drawPaths(coverage& cov, const std::vector<heatmap::Path>& paths, const chartFrame& f,
               const penShape& pen) {
  const double h = pen.h;
  // A chart's cells and tree lines have a few points each: their points and outlines live
  // in fixed storage, longer paths in lists.
  constexpr qsizetype few = 8;
  QPointF fewPoints[few], fewOutline[outlineCapacity(few)];
  QPolygonF polygon, outline, thin;
  const double m11 = f.toImage.m11(), m22 = f.toImage.m22();
  const double dx = f.toImage.dx(), dy = f.toImage.dy();
  const double reach = h + 1;
  const double top = cov.top() - reach, bottom = cov.bottom() + reach;
  const double left = -reach, right = cov.width() + reach;
  // Where a page point lands in the image, as the points below are mapped.
  auto image = [&](double px, double py) {
    const QPointF s = screenPoint(f, {px, py});
    return QPointF(s.x() * m11 + dx, s.y() * m22 + dy);
  };
  for (const heatmap::Path& path : paths) {
    if (path.Points.empty()) continue;
    // Paths that miss the band or the image are left before their points are mapped:
    // zoomed in, most of the chart is off to the sides.
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const heatmap::Point& point : path.Points) {
      x0 = std::min(x0, double(point.X));
      x1 = std::max(x1, double(point.X));
      y0 = std::min(y0, double(point.Y));
      y1 = std::max(y1, double(point.Y));
    }
    const QPointF a = image(x0, y0), b = image(x1, y1);
    if (std::max(a.x(), b.x()) < left - 1 || std::min(a.x(), b.x()) > right + 1 ||
        std::max(a.y(), b.y()) < top - 1 || std::min(a.y(), b.y()) > bottom + 1) {
      continue;
    }
    const qsizetype count = qsizetype(path.Points.size());
    QPointF* points = fewPoints;
    if (count > few) {
      polygon.resize(count);
      points = polygon.data();
    }
    qsizetype m = 0;
    double minY = 1e300, maxY = -1e300;
    for (const heatmap::Point& point : path.Points) {
      const QPointF s = screenPoint(f, point);
      const QPointF q(s.x() * m11 + dx, s.y() * m22 + dy);
      if (m == 0 || q != points[m - 1]) points[m++] = q;  // no empty edges
      minY = std::min(minY, q.y());
      maxY = std::max(maxY, q.y());
    }
    if (maxY < top || minY > bottom) continue;  // another band's, or off the image
    if (path.Closed && m > 1 && points[m - 1] == points[0]) --m;
    const heatmap::RGB c = path.Color;
    const uint32_t color = 0xff000000u | uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | uint32_t(c.B);
    if (pen.hairline) {
      // The painter fills the cell and then steps its stroke as a hairline, every point
      // a joint where the line's ends build up: the hairline keeps them all.
      thin.resize(m);
      std::copy(points, points + m, thin.begin());
      m = dropStraightPoints(points, m, path.Closed);
      if (path.Closed && m >= 3) fillPolygon(cov, points, m, color);
      cov.hairline(thin, path.Closed, color, pen.opacity, pen.limits);
      continue;
    }
    m = dropStraightPoints(points, m, path.Closed);
    QPointF* edge = fewOutline;
    if (m > few) {
      outline.resize(outlineCapacity(m));
      edge = outline.data();
    }
    int n = strokeOutline(points, m, path.Closed, h, edge);
    // A closed path without area is drawn as its stroke alone.
    if (n == 0 && path.Closed) n = strokeOutline(points, m, false, h, edge);
    if (n > 0) fillPolygon(cov, edge, n, color);
  }
}

}  // namespace desktop::raster
