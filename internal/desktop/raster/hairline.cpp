// hairline.cpp: lines at most one pixel wide, stepped as the painter steps an antialiased
// hairline.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "internal/desktop/raster/lanes.h"
#include "internal/desktop/raster/scan.h"

namespace desktop {

namespace {

using raster::blend;

constexpr int capBegin = 1, capEnd = 2;

int swapCaps(int caps) { return (caps & capBegin ? capEnd : 0) | (caps & capEnd ? capBegin : 0); }

// Moves an edge's ends (a along the axis clipped, b across it) into [lo, hi] on that axis;
// false when nothing of the edge is left.
bool clipAxis(double& a1, double& b1, double& a2, double& b2, double lo, double hi) {
  if (a1 < lo) {
    if (a2 <= lo) return false;
    b1 += (b2 - b1) / (a2 - a1) * (lo - a1);
    a1 = lo;
  } else if (a1 > hi) {
    if (a2 >= hi) return false;
    b1 += (b2 - b1) / (a2 - a1) * (hi - a1);
    a1 = hi;
  }
  if (a2 < lo) {
    b2 += (b2 - b1) / (a2 - a1) * (lo - a2);
    a2 = lo;
  } else if (a2 > hi) {
    b2 += (b2 - b1) / (a2 - a1) * (hi - a2);
    a2 = hi;
  }
  return true;
}

// Moves an edge's ends onto the limits, x first and then y, as the painter does before it
// steps the edge; false when nothing of it is left.
bool clipEdge(double& x1, double& y1, double& x2, double& y2, QRectF limits) {
  return clipAxis(x1, y1, x2, y2, limits.left(), limits.right()) &&
         clipAxis(y1, x1, y2, x2, limits.top(), limits.bottom());
}

}  // namespace

void coverage::hairline(const QPolygonF& points, bool closed, uint32_t color, int opacity,
                        QRectF limits) {
  const qsizetype m = points.size();
  if (m < 2) return;
  opacity_ = std::clamp(opacity, 0, 256);
  // An open line whose ends meet has no caps, and no closing edge either.
  const bool caps = !closed && points.front() != points.back();
  for (qsizetype i = 0; i + 1 < m; ++i) {
    const int c = caps ? (i == 0 ? capBegin : 0) | (i + 2 == m ? capEnd : 0) : 0;
    step(points[i].x(), points[i].y(), points[i + 1].x(), points[i + 1].y(), c, color, limits);
  }
  if (closed)
    step(points[m - 1].x(), points[m - 1].y(), points[0].x(), points[0].y(), 0, color, limits);
}

// One edge of a hairline: along the major axis in 26.6 fixed point, the position across it
// in 16.16, each step split between the two pixels across the line by its fraction.
void coverage::step(double x1, double y1, double x2, double y2, int caps, uint32_t color,
                    QRectF limits) {
  if (!(std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2))) return;
  if (!clipEdge(x1, y1, x2, y2, limits)) return;
  auto* bits = bits_;
  const qsizetype bpl = bytesPerLine_;
  const int width = width_, top = top_, bottom = bottom_;
  // Each pixel's coverage scaled by the pen's opacity, then the colour composited at it,
  // as the painter composites the spans of a hairline.
  const uint32_t opacity = uint32_t(opacity_);
  auto plot = [=](int64_t x, int64_t y, uint32_t a) {
    if (x < 0 || x >= width || y < top || y >= bottom) return;
    auto* p = reinterpret_cast<uint32_t*>(bits + y * bpl) + x;
    *p = blend(*p, color, (a * opacity) >> 8);
  };
  int64_t a1 = int64_t(int(x1 * 64)), b1 = int64_t(int(y1 * 64));
  int64_t a2 = int64_t(int(x2 * 64)), b2 = int64_t(int(y2 * 64));
  // Across is the minor axis; along the major one. Steep edges swap the roles of x and y.
  const bool steep = std::abs(a2 - a1) < std::abs(b2 - b1);
  if (steep) {
    std::swap(a1, b1);
    std::swap(a2, b2);
  }
  const int64_t along = a2 - a1;
  if (along == 0) return;
  const int64_t inc = (b2 - b1) * 65536 / along;
  if (a1 > a2) {
    std::swap(a1, a2);
    std::swap(b1, b2);
    caps = swapCaps(caps);
  }
  int64_t across = (b1 - 32) * 1024;
  across -= ((a1 & 63) - 32) * inc >> 6;
  if (caps & capBegin) {
    a1 -= 32;
    across -= inc >> 1;
  }
  if (caps & capEnd) a2 += 32;
  int64_t at = a1 >> 6;
  const int64_t last = a2 >> 6;
  int64_t startWeight, endWeight;
  if (at == last) {
    startWeight = a2 - a1;
    endWeight = 0;
  } else {
    startWeight = 64 - (a1 & 63);
    endWeight = a2 & 63;
  }
  auto pair = [&](int64_t weight) {
    const uint32_t f = uint32_t(across >> 8) & 0xff;
    const int64_t c = across >> 16;
    const uint32_t near = uint32_t((255 - f) * weight >> 6), far = uint32_t(f * weight >> 6);
    if (steep) {
      plot(c, at, near);
      plot(c + 1, at, far);
    } else {
      plot(at, c, near);
      plot(at, c + 1, far);
    }
  };
  pair(startWeight);
  across += inc;
  for (++at; at < last; ++at) {
    pair(64);
    across += inc;
  }
  if (endWeight != 0) pair(endWeight);
}

}  // namespace desktop
