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
  if (!cov.beginWhole(box)) return false;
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

void reachOfPaths(const std::vector<heatmap::Path>& paths, std::size_t from, std::size_t to,
                  const chartFrame& f, const penShape& pen, QSize size, pathReach* out) {
  const double m11 = f.toImage.m11(), m22 = f.toImage.m22(), dx = f.toImage.dx(),
               dy = f.toImage.dy();
  // A pixel beyond the pen's reach on every side: the points are mapped in 32-bit floats.
  const double reach = penReach(pen) + 1, width = size.width(), height = size.height();
  // A hairline's steps cost about half what a wide stroke's outline rows do (measured as
  // the bands' times at a 605-px and a 1000-px page).
  const double per = pen.hairline ? 0.5 : 1;
  for (std::size_t i = from; i < to; ++i) {
    const std::vector<heatmap::Point>& points = paths[i].Points;
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const heatmap::Point& q : points) {
      x0 = std::min(x0, q.X);
      x1 = std::max(x1, q.X);
      y0 = std::min(y0, q.Y);
      y1 = std::max(y1, q.Y);
    }
    const QPointF a = screenPoint(f, {x0, y0}), b = screenPoint(f, {x1, y1});
    const double left = std::min(a.x(), b.x()) * m11 + dx - reach,
                 right = std::max(a.x(), b.x()) * m11 + dx + reach,
                 top = std::min(a.y(), b.y()) * m22 + dy - reach,
                 bottom = std::max(a.y(), b.y()) * m22 + dy + reach;
    if (points.empty() || right < 0 || left > width || bottom < 0 || top > height) {
      out[i] = {1, 0, 0};
      continue;
    }
    const double across = std::min(right, width) - std::max(left, 0.0),
                 down = std::min(bottom, height) - std::max(top, 0.0);
    out[i] = {int(std::floor(std::max(top, -1.0))), int(std::ceil(std::min(bottom, height))),
              float(per * (std::max(across, down) + down))};
  }
}

void binPaths(const std::vector<pathReach>& reach, const std::vector<int>& tops,
              std::vector<std::vector<uint32_t>>& out) {
  const std::size_t bands = tops.size() - 1;
  if (out.size() < bands) out.resize(bands);
  for (std::size_t b = 0; b < bands; ++b) out[b].clear();
  for (std::size_t i = 0; i < reach.size(); ++i) {
    const pathReach& r = reach[i];
    if (r.top > r.bottom) continue;
    // The first band that ends below the path's top, then on while they begin above its
    // bottom.
    std::size_t b =
        std::size_t(std::upper_bound(tops.begin() + 1, tops.end() - 1, r.top) - (tops.begin() + 1));
    for (; b < bands && tops[b] <= r.bottom; ++b) out[b].push_back(uint32_t(i));
  }
}

void drawPaths(coverage& cov, const std::vector<heatmap::Path>& paths,
               const std::vector<uint32_t>& which, const chartFrame& f, const penShape& pen) {
  const double h = pen.h;
  // A chart's cells and tree lines have a few points each: their points and outlines live
  // in fixed storage, longer paths in lists.
  constexpr qsizetype few = 8;
  QPointF fewPoints[few], fewOutline[outlineCapacity(few)];
  QPolygonF polygon, outline;
  const raster::kernels& k = cov.routines();
  const double reach = penReach(pen);
  const pathMap map{f.x,
                    f.y,
                    f.s,
                    f.toImage.m11(),
                    f.toImage.m22(),
                    f.toImage.dx(),
                    f.toImage.dy(),
                    cov.top() - reach,
                    cov.bottom() + reach};
  for (const uint32_t i : which) {
    const heatmap::Path& path = paths[i];
    const qsizetype count = qsizetype(path.Points.size());
    QPointF* points = fewPoints;
    if (count > few) {
      polygon.resize(count);
      points = polygon.data();
    }
    qsizetype m = k.mapPath(path.Points.data(), path.Points.size(), map, path.Closed, points);
    if (m < 0) continue;
    const heatmap::RGB c = path.Color;
    const uint32_t color = 0xff000000u | uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | uint32_t(c.B);
    if (pen.hairline) {
      // The painter fills the cell and then steps its stroke as a hairline, every point
      // a joint where the line's ends build up: the hairline keeps them all.
      // The fill drops straight points from a copy (in the outline's storage, unused here).
      if (path.Closed) {
        QPointF* fill = fewOutline;
        if (m > outlineCapacity(few)) {
          outline.resize(m);
          fill = outline.data();
        }
        std::copy(points, points + m, fill);
        const qsizetype n = k.dropStraight(fill, m, true);
        if (n >= 3) fillPolygon(cov, fill, n, color);
      }
      cov.hairline(points, m, path.Closed, color, pen.opacity, pen.limits);
      continue;
    }
    m = k.dropStraight(points, m, path.Closed);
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
