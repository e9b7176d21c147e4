// scan.cpp: exact-area scan conversion and source-over compositing.
#include "internal/desktop/raster/scan.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace desktop {

namespace {

QPointF unit(QPointF v) { return v / std::sqrt(QPointF::dotProduct(v, v)); }

double cross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }

// One corner of a stroke's outer boundary, on the right of travel, where direction `a`
// turns into `b` at `at`: a bevel where the right side is the outside of the turn, the
// meeting point of the two offset edges where it is the inside. Returns past what it wrote.
QPointF* join(QPointF* out, QPointF at, QPointF a, QPointF b, double h) {
  const QPointF na(a.y(), -a.x()), nb(b.y(), -b.x());
  const double meet = 1 + QPointF::dotProduct(na, nb);
  // Along a sampled arc the turns are small, and the bevel lies within h/200 of the
  // meeting point (below 10 degrees): one point instead of two halves the outline.
  if (cross(a, b) >= 0 && meet < 1.985) {
    *out++ = at + h * na;
    *out++ = at + h * nb;
  } else if (meet > 0.1) {
    *out++ = at + h * (na + nb) / meet;
  } else {  // nearly reversing: the meeting point would run off; the winding fill covers it
    *out++ = at + h * na;
    *out++ = at;
    *out++ = at + h * nb;
  }
  return out;
}

// Source-over of an opaque colour at 8-bit coverage, rounded as the painter's raster
// engine rounds it.
inline uint32_t byteMul(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ff) * a;
  t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
  t &= 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a;
  x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
  x &= 0xff00ff00;
  return x | t;
}

inline uint32_t blend(uint32_t under, uint32_t color, uint32_t a) {
  if (a == 255) return color;
  if (a == 0) return under;
  return byteMul(color, a) + byteMul(under, 255 - a);
}

// Source-over of an opaque colour (`source`: its channels in 16-bit lanes, twice) into four
// pixels at 8-bit coverages `a`, rounded as the painter's raster engine rounds it. The
// edges of thin shapes are seldom wholly covered or bare four pixels at a time: no tests
// for either.
inline void over4(uint32_t* out, __m128i a, __m128i source) {
  const __m128i izero = _mm_setzero_si128();
  auto* at = reinterpret_cast<__m128i*>(out);
  const __m128i bias = _mm_set1_epi16(0x80);
  auto mul = [bias](__m128i x, __m128i f) {
    const __m128i t = _mm_mullo_epi16(x, f);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), bias), 8);
  };
  const __m128i a2 = _mm_or_si128(a, _mm_slli_epi32(a, 16));
  const __m128i aLow = _mm_unpacklo_epi32(a2, a2), aHigh = _mm_unpackhi_epi32(a2, a2);
  const __m128i inverse = _mm_set1_epi16(255);
  const __m128i under = _mm_loadu_si128(at);
  const __m128i low = _mm_add_epi16(
      mul(source, aLow), mul(_mm_unpacklo_epi8(under, izero), _mm_sub_epi16(inverse, aLow)));
  const __m128i high = _mm_add_epi16(
      mul(source, aHigh), mul(_mm_unpackhi_epi8(under, izero), _mm_sub_epi16(inverse, aHigh)));
  _mm_storeu_si128(at, _mm_packus_epi16(low, high));
}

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

DESKTOP_HOT_LOOP int strokeOutline(const QPointF* points, qsizetype m, bool closed, double h,
                                   QPointF* out) {
  QPointF* const start = out;
  if (closed) {
    if (m < 3) return 0;
    double area = 0;
    for (qsizetype i = 0; i < m; ++i) area += cross(points[i], points[i + 1 == m ? 0 : i + 1]);
    if (std::abs(area) < 1e-9) return 0;
    // Walked with positive area, the right-hand side of every edge is the outside. Each
    // edge's direction serves the joints at both its ends.
    auto at = [&](qsizetype i) { return points[area > 0 ? i : m - 1 - i]; };
    QPointF cur = at(0), in = unit(cur - at(m - 1));
    for (qsizetype i = 0; i < m; ++i) {
      const QPointF after = at(i + 1 == m ? 0 : i + 1), outward = unit(after - cur);
      out = join(out, cur, in, outward, h);
      in = outward;
      cur = after;
    }
    return int(out - start);
  }
  if (m < 2) return 0;
  // Out along the right-hand side, round the far cap and back along the other side.
  QPointF u = unit(points[1] - points[0]);
  *out++ = points[0] + h * QPointF(u.y(), -u.x()) - h * u;
  for (qsizetype i = 1; i + 1 < m; ++i) {
    const QPointF next = unit(points[i + 1] - points[i]);
    out = join(out, points[i], u, next, h);
    u = next;
  }
  *out++ = points[m - 1] + h * QPointF(u.y(), -u.x()) + h * u;
  *out++ = points[m - 1] - h * QPointF(u.y(), -u.x()) + h * u;
  for (qsizetype i = m - 2; i >= 1; --i) {
    const QPointF next = unit(points[i - 1] - points[i]);
    out = join(out, points[i], -u, next, h);
    u = -next;
  }
  *out++ = points[0] - h * QPointF(u.y(), -u.x()) - h * u;
  return int(out - start);
}

bool strokeOutline(const QPolygonF& points, bool closed, double h, QPolygonF& out) {
  out.resize(outlineCapacity(points.size()));
  out.resize(strokeOutline(points.data(), points.size(), closed, h, out.data()));
  return !out.isEmpty();
}

coverage::coverage(QImage& image, int top, int bottom, std::vector<float>& cells)
    : bits_(image.bits()),
      bytesPerLine_(image.bytesPerLine()),
      width_(image.width()),
      top_(std::max(top, 0)),
      bottom_(std::min(bottom, image.height())),
      cells_(cells) {}

bool coverage::begin(QRect box) {
  box_ = box & QRect(0, top_, width_, bottom_ - top_);
  if (box_.isEmpty()) return false;
  stride_ = box_.width() + 3;
  // One spare row below the box: a shallow edge ending on the box's bottom adds nothing
  // there, but writes it.
  const std::size_t need = std::size_t(stride_) * std::size_t(box_.height() + 1);
  if (cells_.size() < need) cells_.resize(need, 0.0f);
  first_.assign(std::size_t(box_.height() + 1), stride_);
  last_.assign(std::size_t(box_.height() + 1), -1);
  w_ = float(box_.width());
  h_ = float(box_.height());
  return true;
}

void coverage::line(float x0, float y0, float x1, float y1) {
  x0 -= float(box_.left());
  x1 -= float(box_.left());
  y0 -= float(box_.top());
  y1 -= float(box_.top());
  if (y0 == y1 ||
      !(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1)))
    return;
  // Beyond either side of the box an edge is moved onto that side, keeping its rows: on
  // the left it then covers every cell of them, as it did; on the right it covers none but
  // still tells the running sum where the shape ends.
  if (x0 >= w_ && x1 >= w_) return cell(w_, y0, w_, y1);
  if (x0 > w_ || x1 > w_) {
    const float y = y0 + (w_ - x0) * (y1 - y0) / (x1 - x0);
    if (x0 > w_) {
      cell(w_, y0, w_, y);
      x0 = w_;
      y0 = y;
    } else {
      cell(w_, y, w_, y1);
      x1 = w_;
      y1 = y;
    }
  }
  if (x0 <= 0 && x1 <= 0) return cell(0, y0, 0, y1);
  if (x0 < 0 || x1 < 0) {
    const float y = y0 + (0 - x0) * (y1 - y0) / (x1 - x0);
    if (x0 < 0) {
      cell(0, y0, 0, y);
      return cell(0, y, x1, y1);
    }
    cell(x0, y0, 0, y);
    return cell(0, y, 0, y1);
  }
  cell(x0, y0, x1, y1);
}

// Adds one edge inside the box: for each cell it passes through, its signed area to the
// right of the edge within the cell, and the rest of its cover to the next cell, so that
// a running sum along the row gives each pixel's winding coverage. Steep edges are walked
// row by row and shallow ones column by column, so that each step meets at most two
// cells and needs no branch: glyphs and thin cells are made of many short edges at every
// angle, where branching on their shape costs more than the arithmetic.
void coverage::cell(float x0, float y0, float x1, float y1) {
  if (y0 == y1) return;
  const float dir = y1 > y0 ? 1.0f : -1.0f;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  if (y1 <= 0 || y0 >= h_) return;
  if (y0 < 0) {
    x0 += (0 - y0) * (x1 - x0) / (y1 - y0);
    y0 = 0;
  }
  if (y1 > h_) {
    x1 += (h_ - y1) * (x1 - x0) / (y1 - y0);
    y1 = h_;
  }
  x0 = std::clamp(x0, 0.0f, w_);
  x1 = std::clamp(x1, 0.0f, w_);
  float* cells = cells_.data();
  int* first = first_.data();
  int* last = last_.data();
  const std::size_t stride = std::size_t(stride_);
  const float dx = x1 - x0, dy = y1 - y0;
  if (std::abs(dx) <= std::max(dy, 1.0f)) {
    // Each row's part crosses at most one pixel boundary; split there into two pieces.
    // An edge less than a pixel across crosses at most one whatever its slope: the tiny
    // edges of small glyphs all come this way, and the choice of walk stays predictable.
    const float dxdy = dx / dy;
    // Height per unit of x, divided apart from dxdy so that both divisions run at once.
    const float perX = dy / std::max(std::abs(dx), 1e-20f);
    const int top = int(y0);
    int bottom = int(y1);
    bottom -= float(bottom) == y1;
    // Four rows at a time: each row's part computed in its own lane, as the scalar
    // arithmetic would, then added to its cells.
    const __m128 vx0 = _mm_set1_ps(x0), vy0 = _mm_set1_ps(y0), vy1 = _mm_set1_ps(y1),
                 slope = _mm_set1_ps(dxdy), right = _mm_set1_ps(w_), zero = _mm_setzero_ps(),
                 one = _mm_set1_ps(1), half = _mm_set1_ps(0.5f), height = _mm_set1_ps(perX),
                 sign = _mm_set1_ps(dir);
    alignas(16) float v0[4], v1[4], v2[4];
    alignas(16) int col[4];
    for (int y = top; y <= bottom; y += 4) {
      const __m128 rows = _mm_add_ps(_mm_set1_ps(float(y)), _mm_setr_ps(0, 1, 2, 3));
      const __m128 ys = _mm_max_ps(rows, vy0), ye = _mm_min_ps(_mm_add_ps(rows, one), vy1);
      const __m128 xs = _mm_min_ps(
          _mm_max_ps(_mm_add_ps(vx0, _mm_mul_ps(_mm_sub_ps(ys, vy0), slope)), zero), right);
      const __m128 xe = _mm_min_ps(
          _mm_max_ps(_mm_add_ps(vx0, _mm_mul_ps(_mm_sub_ps(ye, vy0), slope)), zero), right);
      const __m128 a = _mm_min_ps(xs, xe), b = _mm_max_ps(xs, xe);
      const __m128i ai = _mm_cvttps_epi32(a);
      const __m128 whole = _mm_cvtepi32_ps(ai);
      const __m128 boundary = _mm_cvtepi32_ps(_mm_add_epi32(ai, _mm_set1_epi32(1)));
      const __m128 h = _mm_sub_ps(ye, ys);
      const __m128 h1 = _mm_min_ps(_mm_mul_ps(_mm_sub_ps(boundary, a), height), h);
      const __m128 h2 = _mm_sub_ps(h, h1);
      const __m128 m1 = _mm_sub_ps(_mm_mul_ps(half, _mm_add_ps(a, _mm_min_ps(b, boundary))), whole);
      const __m128 m2 =
          _mm_sub_ps(_mm_mul_ps(half, _mm_add_ps(boundary, _mm_max_ps(b, boundary))), boundary);
      const __m128 d1 = _mm_mul_ps(sign, h1), d2 = _mm_mul_ps(sign, h2);
      const __m128 d1m1 = _mm_mul_ps(d1, m1), d2m2 = _mm_mul_ps(d2, m2);
      _mm_store_ps(v0, _mm_sub_ps(d1, d1m1));
      _mm_store_ps(v1, _mm_add_ps(d1m1, _mm_sub_ps(d2, d2m2)));
      _mm_store_ps(v2, d2m2);
      _mm_store_si128(reinterpret_cast<__m128i*>(col), ai);
      const int n = std::min(4, bottom - y + 1);
      for (int k = 0; k < n; ++k) {
        const int c = col[k];
        float* row = cells + std::size_t(y + k) * stride;
        row[c] += v0[k];
        row[c + 1] += v1[k];
        row[c + 2] += v2[k];
        first[y + k] = std::min(first[y + k], c);
        last[y + k] = std::max(last[y + k], c + 2);
      }
    }
    return;
  }
  // Shallow: each column's part crosses at most one row boundary.
  float xa = x0, ya = y0, xb = x1, yb = y1;
  if (xa > xb) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  const float dydx = (yb - ya) / (xb - xa);
  const bool down = dydx >= 0;
  const float widthPerY = (xb - xa) / std::max(std::abs(yb - ya), 1e-30f);
  const int left = int(xa);
  int right = int(xb);
  right -= float(right) == xb;
  const int lastRow = box_.height() - 1;
  // Four columns at a time, each column's part in its own vector lane.
  const __m128 vxa = _mm_set1_ps(xa), vxb = _mm_set1_ps(xb), vya = _mm_set1_ps(ya),
               slope = _mm_set1_ps(dydx), bottomEdge = _mm_set1_ps(h_), zero = _mm_setzero_ps(),
               one = _mm_set1_ps(1), half = _mm_set1_ps(0.5f), across = _mm_set1_ps(widthPerY),
               sign = _mm_set1_ps(dir), lastRowF = _mm_set1_ps(float(lastRow));
  alignas(16) float v0[4], v1[4], v2[4], v3[4];
  alignas(16) int rowOf[4];
  for (int c = left; c <= right; c += 4) {
    const __m128 cols = _mm_add_ps(_mm_set1_ps(float(c)), _mm_setr_ps(0, 1, 2, 3));
    const __m128 xs = _mm_max_ps(cols, vxa), xe = _mm_min_ps(_mm_add_ps(cols, one), vxb);
    const __m128 ys = _mm_add_ps(vya, _mm_mul_ps(_mm_sub_ps(xs, vxa), slope));
    const __m128 ye = _mm_add_ps(vya, _mm_mul_ps(_mm_sub_ps(xe, vxa), slope));
    const __m128 lo = _mm_min_ps(_mm_max_ps(_mm_min_ps(ys, ye), zero), bottomEdge);
    const __m128 hi = _mm_min_ps(_mm_max_ps(_mm_max_ps(ys, ye), zero), bottomEdge);
    const __m128 r = _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(lo)), lastRowF);
    const __m128 boundary = _mm_add_ps(r, one);
    const __m128 h1 = _mm_sub_ps(_mm_min_ps(hi, boundary), lo);
    const __m128 h2 = _mm_sub_ps(_mm_max_ps(hi, boundary), boundary);
    // The part in row r lies first along x when the edge runs down, last when it runs up.
    const __m128 w1 = _mm_min_ps(_mm_mul_ps(h1, across), _mm_sub_ps(xe, xs));
    __m128 mid1, mid2;
    if (down) {
      const __m128 split = _mm_add_ps(xs, w1);
      mid1 = _mm_mul_ps(half, _mm_add_ps(xs, split));
      mid2 = _mm_mul_ps(half, _mm_add_ps(split, xe));
    } else {
      const __m128 split = _mm_sub_ps(xe, w1);
      mid1 = _mm_mul_ps(half, _mm_add_ps(split, xe));
      mid2 = _mm_mul_ps(half, _mm_add_ps(xs, split));
    }
    const __m128 m1 = _mm_sub_ps(mid1, cols), m2 = _mm_sub_ps(mid2, cols);
    const __m128 d1 = _mm_mul_ps(sign, h1), d2 = _mm_mul_ps(sign, h2);
    const __m128 d1m1 = _mm_mul_ps(d1, m1), d2m2 = _mm_mul_ps(d2, m2);
    _mm_store_ps(v0, _mm_sub_ps(d1, d1m1));
    _mm_store_ps(v1, d1m1);
    _mm_store_ps(v2, _mm_sub_ps(d2, d2m2));
    _mm_store_ps(v3, d2m2);
    _mm_store_si128(reinterpret_cast<__m128i*>(rowOf), _mm_cvttps_epi32(r));
    const int n = std::min(4, right - c + 1);
    for (int k = 0; k < n; ++k) {
      const int at = c + k, y = rowOf[k];
      float* row = cells + std::size_t(y) * stride + std::size_t(at);
      row[0] += v0[k];
      row[1] += v1[k];
      row[stride] += v2[k];
      row[stride + 1] += v3[k];
      first[y] = std::min(first[y], at);
      last[y] = std::max(last[y], at + 1);
      first[y + 1] = std::min(first[y + 1], at);
      last[y + 1] = std::max(last[y + 1], at + 1);
    }
  }
}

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

DESKTOP_HOT_LOOP void coverage::fill(uint32_t color, float opacity) {
  const float full = 255 * opacity;
  const int w = box_.width();
  // A group of four may run past the box's last column into the row's spare cells and
  // the pixels beside the box: the running sum is back at zero there, and the pixels are
  // left as they are. The scalar tail is then only for the image's right edge.
  const int reach = std::min(stride_, width_ - box_.left());
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), scale = _mm_set1_ps(full),
               half = _mm_set1_ps(0.5f), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128i izero = _mm_setzero_si128(), opaque = _mm_set1_epi32(255);
  const __m128i source = _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), izero);
  for (int y = 0; y < box_.height(); ++y) {
    // Left of the first touched cell the running sum is zero, and right of the last one
    // it is zero again: a closed outline's cover adds up to nothing across a row.
    const int from = first_[std::size_t(y)], to = last_[std::size_t(y)];
    if (to < from) continue;
    float* row = cells_.data() + std::size_t(y) * std::size_t(stride_);
    auto* out = reinterpret_cast<uint32_t*>(bits_ + (box_.top() + y) * bytesPerLine_) + box_.left();
    const int end = std::min(to + 1, w);
    int x = from;
    // Four cells at a time: a running sum within the four, plus what came before them.
    // Cells past the last touched one are zero, so a group may run over it.
    __m128 carry = zero;
    for (; x < end && x + 4 <= reach; x += 4) {
      __m128 v = _mm_loadu_ps(row + x);
      _mm_storeu_ps(row + x, zero);
      v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
      v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
      v = _mm_add_ps(v, carry);
      carry = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
      const __m128 c = _mm_min_ps(_mm_and_ps(v, magnitude), one);
      const __m128i a = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), half));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, izero)) == 0xffff) continue;
      auto* at = reinterpret_cast<__m128i*>(out + x);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, opaque)) == 0xffff) {
        _mm_storeu_si128(at, _mm_set1_epi32(int(color)));
        continue;
      }
      over4(out + x, a, source);
    }
    float sum = _mm_cvtss_f32(carry);
    for (; x < end; ++x) {
      sum += row[x];
      row[x] = 0;
      const float c = std::min(std::abs(sum), 1.0f);
      out[x] = blend(out[x], color, uint32_t(c * full + 0.5f));
    }
    for (x = std::max(x, from); x <= to; ++x) row[x] = 0;
  }
}

namespace {

// floor and ceil of values well within an int's range, without SSE4.1's rounding.
inline int floorInt(float v) {
  const int i = int(v);
  return i - (float(i) > v);
}
inline int ceilInt(float v) {
  const int i = int(v);
  return i + (float(i) < v);
}

// One side of a convex polygon within one pixel row, in every lane: from x `a` at the top
// of its part of the row to `b` at the bottom. `full` is its height, signed +1 on the right
// side and -1 on the left, so that a pixel's coverage is what lies left of the right side
// less what lies left of the left side; `perX` is that over b - a.
struct piece {
  __m128 a, b, perX, full;
};

// A side less than this across a row is widened to it about its middle, so that perX
// stays finite: what a pixel has of it then moves by an eighth of this at most.
constexpr float narrowest = 1.0f / 1024;

// Within one pixel row, for the four pixels whose left edges are at `cols`, the signed
// area of each that lies left of the piece. Along the piece, a column's part left of it
// is clamp(x - col, 0, 1); its integral over a straight piece is the difference of the
// integrals of that clamp at its ends, over the piece's width.
inline __m128 leftOf(const piece& p, __m128 cols) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), half = _mm_set1_ps(0.5f);
  const __m128 ua = _mm_sub_ps(p.a, cols), ub = _mm_sub_ps(p.b, cols);
  // The integral of clamp(u, 0, 1) from 0, as c (u - c / 2) with c that clamp: half the
  // square within the pixel, then the whole width of what lies beyond it.
  const __m128 ca = _mm_min_ps(_mm_max_ps(ua, zero), one);
  const __m128 cb = _mm_min_ps(_mm_max_ps(ub, zero), one);
  const __m128 ia = _mm_mul_ps(ca, _mm_sub_ps(ua, _mm_mul_ps(half, ca)));
  const __m128 ib = _mm_mul_ps(cb, _mm_sub_ps(ub, _mm_mul_ps(half, cb)));
  const __m128 part = _mm_mul_ps(_mm_sub_ps(ib, ia), p.perX);
  // Wholly left of the piece a pixel has all of it: exactly, not as a difference of two
  // larger numbers.
  const __m128 whole = _mm_cmpge_ps(_mm_min_ps(ua, ub), one);
  return _mm_or_ps(_mm_and_ps(whole, p.full), _mm_andnot_ps(whole, part));
}

// The pixels [from, to) of a row, eight at a time, each covered by what lies left of the
// pieces [p0, p1): leftOf in 256-bit lanes. Most rows of a chart's small cells are under
// eight pixels across: one pass, where four at a time takes one or two with a loop exit to
// mispredict. `to` is within the row's `width` pixels.
// The colour is composited in one rounded step, under + (colour - under) a / 255, where
// over4 takes the painter's two (colour a / 255 plus under (255 - a) / 255, each rounded):
// half the operations, and each pixel within a level of the painter's, the same at full
// and at no coverage. Compositing was a sixth of the time of a large chart's cells.
__attribute__((target("avx2"))) void coverRow8(uint32_t* out, int from, int to, int width,
                                               const piece* p0, const piece* p1, float base,
                                               float full, uint32_t color) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1), half = _mm256_set1_ps(0.5f);
  const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), scale = _mm256_set1_ps(full);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256i source = _mm256_broadcastsi128_si256(
      _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), _mm_setzero_si128()));
  const __m256i izero = _mm256_setzero_si256();
  for (int x = from; x < to; x += 8) {
    const __m256 cols = _mm256_add_ps(_mm256_set1_ps(float(x)), lanes);
    __m256 sum = _mm256_set1_ps(base);
    for (const piece* p = p0; p < p1; ++p) {
      const __m256 ua = _mm256_sub_ps(_mm256_broadcastss_ps(p->a), cols);
      const __m256 ub = _mm256_sub_ps(_mm256_broadcastss_ps(p->b), cols);
      const __m256 ca = _mm256_min_ps(_mm256_max_ps(ua, zero), one);
      const __m256 cb = _mm256_min_ps(_mm256_max_ps(ub, zero), one);
      const __m256 ia = _mm256_mul_ps(ca, _mm256_sub_ps(ua, _mm256_mul_ps(half, ca)));
      const __m256 ib = _mm256_mul_ps(cb, _mm256_sub_ps(ub, _mm256_mul_ps(half, cb)));
      const __m256 part = _mm256_mul_ps(_mm256_sub_ps(ib, ia), _mm256_broadcastss_ps(p->perX));
      const __m256 whole = _mm256_cmp_ps(_mm256_min_ps(ua, ub), one, _CMP_GE_OQ);
      sum = _mm256_add_ps(sum, _mm256_blendv_ps(part, _mm256_broadcastss_ps(p->full), whole));
    }
    const __m256 c = _mm256_min_ps(_mm256_and_ps(sum, magnitude), one);
    const __m256i a = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, scale), half));
    if (x + 8 > width) {
      alignas(32) uint32_t each[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(each), a);
      for (int k = 0; k < width - x; ++k) out[x + k] = blend(out[x + k], color, each[k]);
      break;
    }
    // The weight is a / 255 in 15-bit fixed point (a 128.5, exactly 32767 at 255), and the
    // rounding product of mulhrs scales the difference by it. The unpacks keep each 128-bit
    // half's pixels in order.
    auto* at = reinterpret_cast<__m256i*>(out + x);
    const __m256i weight = _mm256_add_epi32(_mm256_slli_epi32(a, 7), _mm256_srli_epi32(a, 1));
    const __m256i w2 = _mm256_or_si256(weight, _mm256_slli_epi32(weight, 16));
    const __m256i wLow = _mm256_unpacklo_epi32(w2, w2), wHigh = _mm256_unpackhi_epi32(w2, w2);
    const __m256i under = _mm256_loadu_si256(at);
    const __m256i uLow = _mm256_unpacklo_epi8(under, izero);
    const __m256i uHigh = _mm256_unpackhi_epi8(under, izero);
    const __m256i low =
        _mm256_add_epi16(uLow, _mm256_mulhrs_epi16(_mm256_sub_epi16(source, uLow), wLow));
    const __m256i high =
        _mm256_add_epi16(uHigh, _mm256_mulhrs_epi16(_mm256_sub_epi16(source, uHigh), wHigh));
    _mm256_storeu_si256(at, _mm256_packus_epi16(low, high));
  }
}

const bool haveAvx2 = __builtin_cpu_supports("avx2");

// The rows of the image that a coverage may draw into.
struct imageRows {
  uchar* bits;
  qsizetype bytesPerLine;
  int width, top, bottom;
};

// coverage::convex, built twice: with AVX2 a narrow row is covered eight pixels at a time.
template <bool avx2>
bool convexPolygon(const imageRows& r, const QPointF* points, qsizetype count, uint32_t color,
                   float opacity) {
  if (count < 3 || count > coverage::maxConvex) return false;
  const int n = int(count);
  // The first two points again past the last, so that each point's next two need no wrap.
  float px[coverage::maxConvex + 2], py[coverage::maxConvex + 2];
  for (int i = 0; i < n; ++i) {
    px[i] = float(points[i].x());
    py[i] = float(points[i].y());
  }
  for (int i = 0; i < 2; ++i) {
    px[n + i] = px[i];
    py[n + i] = py[i];
  }
  // Convex: every turn the same way round, and y turning back exactly twice (once at
  // the top, once at the bottom), so that each row meets one left and one right side.
  int topAt = 0, bottomAt = 0, turnsBack = 0;
  float xmin = px[0], xmax = px[0];
  float area = 0;
  bool left = false, right = false;
  float lastDy = py[0] - py[n - 1];
  for (int i = n - 1; lastDy == 0 && i > 0; --i) lastDy = py[i] - py[i - 1];
  // Without a branch per point: the outlines of a chart's cells turn every which way.
  for (int i = 0; i < n; ++i) {
    topAt = py[i] < py[topAt] ? i : topAt;
    bottomAt = py[i] > py[bottomAt] ? i : bottomAt;
    xmin = std::min(xmin, px[i]);
    xmax = std::max(xmax, px[i]);
    const float ex = px[i + 1] - px[i], ey = py[i + 1] - py[i];
    const float turn = ex * (py[i + 2] - py[i + 1]) - ey * (px[i + 2] - px[i + 1]);
    left |= turn < 0;
    right |= turn > 0;
    area += (px[i] - px[0]) * (py[i + 1] - py[0]) - (px[i + 1] - px[0]) * (py[i] - py[0]);
    const bool moves = ey != 0;
    turnsBack += moves && (ey > 0) != (lastDy > 0);
    lastDy = moves ? ey : lastDy;
  }
  const float ymin = py[topAt], ymax = py[bottomAt];
  // Far outside the image the general path clips the edges first.
  if (!(xmin > -1e6f && xmax < 1e6f && ymin > -1e6f && ymax < 1e6f)) return false;
  if ((left && right) || turnsBack != 2) return false;
  if (area == 0) return true;
  const int firstRow = std::max(floorInt(ymin), r.top);
  const int endRow = std::min(ceilInt(ymax), r.bottom);
  if (firstRow >= endRow || xmax <= 0 || xmin >= float(r.width)) return true;

  // The two sides from the top down: forwards through the points and backwards. With y
  // down, a positive area walks clockwise on screen, so the forward side is the right one.
  struct side {
    int at, step;
    float xa, ya, xb, yb, slope;
  };
  auto advance = [&](side& s) {
    s.xa = s.xb;
    s.ya = s.yb;
    s.at += s.step;
    if (s.at < 0) s.at += n;
    if (s.at >= n) s.at -= n;
    s.xb = px[s.at];
    s.yb = py[s.at];
    s.slope = s.yb > s.ya ? (s.xb - s.xa) / (s.yb - s.ya) : 0;
  };
  side forward{topAt, 1, 0, 0, px[topAt], py[topAt], 0};
  side backward{topAt, -1, 0, 0, px[topAt], py[topAt], 0};
  side& rightSide = area > 0 ? forward : backward;
  side& leftSide = area > 0 ? backward : forward;

  // The pieces of one side within the row [s0, s1], and their extent across.
  piece pieces[2 * coverage::maxConvex + 2];
  // One piece from x0 to x1 across `height` of the row (signed by its side), widening the
  // side's extent [lo, hi].
  auto place = [](piece* p, float x0, float x1, float height, float& lo, float& hi) {
    float from = x0, to = x1;
    if (std::abs(to - from) < narrowest) {
      const float mid = 0.5f * (from + to);
      from = mid - 0.5f * narrowest;
      to = mid + 0.5f * narrowest;
    }
    p->a = _mm_set1_ps(from);
    p->b = _mm_set1_ps(to);
    p->full = _mm_set1_ps(height);
    p->perX = _mm_set1_ps(height / (to - from));
    lo = std::min(lo, std::min(from, to));
    hi = std::max(hi, std::max(from, to));
  };
  auto gather = [&](side& s, float s0, float s1, float sign, piece* out, float& lo, float& hi) {
    while (s.yb <= s0) advance(s);
    float t = s0, x = s.xa + (t - s.ya) * s.slope;
    lo = hi = x;
    piece* p = out;
    for (;;) {
      const float te = std::min(s.yb, s1);
      const float xe = te == s.yb ? s.xb : s.xa + (te - s.ya) * s.slope;
      if (te > t) place(p++, x, xe, sign * (te - t), lo, hi);
      if (s.yb >= s1) break;
      advance(s);
      t = te;
      x = s.xa;
    }
    return int(p - out);
  };

  const float full = 255 * opacity;
  const __m128 lanes = _mm_setr_ps(0, 1, 2, 3), one = _mm_set1_ps(1), scale = _mm_set1_ps(full),
               half = _mm_set1_ps(0.5f), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128i source = _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), _mm_setzero_si128());
  // Composites row y, [s0, s1] of it inside the polygon, from the gathered pieces: `nl` of
  // the left side's spanning [lmin, lmax], then `nr` of the right side's.
  auto cover = [&](int y, float s0, float s1, int nl, int nr, float lmin, float lmax, float rmin,
                   float rmax) {
    auto* out = reinterpret_cast<uint32_t*>(r.bits + y * r.bytesPerLine);
    // Coverage over columns [from, to) of the pieces [p0, p1) on top of `base`, four
    // columns at a time. Past the right side every piece leaves nothing, so a group may
    // run over `to` within the image.
    auto run = [&](int from, int to, const piece* p0, const piece* p1, float base) {
      to = std::min(to, r.width);
      if constexpr (avx2) {
        coverRow8(out, std::max(from, 0), to, r.width, p0, p1, base, full, color);
        return;
      }
      for (int x = std::max(from, 0); x < to; x += 4) {
        const __m128 cols = _mm_add_ps(_mm_set1_ps(float(x)), lanes);
        __m128 sum = _mm_set1_ps(base);
        for (const piece* p = p0; p < p1; ++p) sum = _mm_add_ps(sum, leftOf(*p, cols));
        const __m128 c = _mm_min_ps(_mm_and_ps(sum, magnitude), one);
        const __m128i a = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), half));
        if (x + 4 <= r.width) {
          over4(out + x, a, source);
        } else {
          alignas(16) uint32_t each[4];
          _mm_store_si128(reinterpret_cast<__m128i*>(each), a);
          for (int k = 0; k < r.width - x; ++k) out[x + k] = blend(out[x + k], color, each[k]);
        }
      }
    };
    const int from = floorInt(lmin), to = ceilInt(rmax);
    const int leftEnd = ceilInt(lmax), rightStart = floorInt(rmin);
    if (rightStart - leftEnd < 8) {
      run(from, to, pieces, pieces + nl + nr, 0);
      return;
    }
    // Between the left side's last column and the right side's first every pixel has the
    // row's whole height: only the sides' own columns need their pieces. The left side's
    // run ends on a whole group; the pixels it runs over past the side are inside, where
    // its sum is the whole height too.
    const float height = s1 - s0;
    const int first = std::max(from, 0);
    constexpr int group = avx2 ? 8 : 4;
    const int split = first + ((std::max(leftEnd - first, 0) + group - 1) & ~(group - 1));
    run(first, split, pieces, pieces + nl, height);
    const uint32_t a = uint32_t(std::min(height, 1.0f) * full + 0.5f);
    const __m128i alpha = _mm_set1_epi32(int(a));
    int x = std::max(split, 0);
    const int end = std::min(rightStart, r.width);
    if (a == 255) {
      for (; x < end; ++x) out[x] = color;
    }
    for (; x + 4 <= end; x += 4) over4(out + x, alpha, source);
    for (; x < end; ++x) out[x] = blend(out[x], color, a);
    run(rightStart, to, pieces + nl, pieces + nl + nr, 0);
  };
  for (int y = firstRow; y < endRow;) {
    const float s0 = std::max(float(y), ymin), s1 = std::min(float(y + 1), ymax);
    if (!(s1 > s0)) {
      ++y;
      continue;
    }
    while (leftSide.yb <= s0) advance(leftSide);
    while (rightSide.yb <= s0) advance(rightSide);
    // Rows wholly within one edge of each side, as most rows of a long thin cell are, meet
    // one piece of each: they are taken in one loop, without walking the sides. The pieces
    // are the ones gather makes.
    const int within = std::min(endRow, floorInt(std::min(leftSide.yb, rightSide.yb)));
    if (s0 == float(y) && y < within) {
      for (; y < within; ++y) {
        const float t = float(y), te = float(y + 1);
        auto edge = [&](const side& s, float sign, piece* p, float& lo, float& hi) {
          const float x = s.xa + (t - s.ya) * s.slope;
          const float xe = te == s.yb ? s.xb : s.xa + (te - s.ya) * s.slope;
          lo = hi = x;
          place(p, x, xe, sign, lo, hi);
        };
        float lmin, lmax, rmin, rmax;
        edge(leftSide, -1, pieces, lmin, lmax);
        edge(rightSide, 1, pieces + 1, rmin, rmax);
        cover(y, t, te, 1, 1, lmin, lmax, rmin, rmax);
      }
      continue;
    }
    float lmin, lmax, rmin, rmax;
    const int nl = gather(leftSide, s0, s1, -1, pieces, lmin, lmax);
    const int nr = gather(rightSide, s0, s1, 1, pieces + nl, rmin, rmax);
    cover(y, s0, s1, nl, nr, lmin, lmax, rmin, rmax);
    ++y;
  }
  return true;
}

// Built for AVX2 with everything it calls, so that the row routine is inlined.
__attribute__((target("avx2"), flatten)) bool convexAvx2(const imageRows& r, const QPointF* points,
                                                         qsizetype count, uint32_t color,
                                                         float opacity) {
  return convexPolygon<true>(r, points, count, color, opacity);
}

}  // namespace

bool coverage::convex(const QPointF* points, qsizetype count, uint32_t color, float opacity) {
  const imageRows r{bits_, bytesPerLine_, width_, top_, bottom_};
  return haveAvx2 ? convexAvx2(r, points, count, color, opacity)
                  : convexPolygon<false>(r, points, count, color, opacity);
}

DESKTOP_HOT_LOOP void coverage::attenuate(float* light, qsizetype lightStride,
                                          std::pair<int, int>* lit) {
  const int w = box_.width();
  // A group of four may run past the box's last column into the row's spare cells and
  // the pixels beside the box: the running sum is back at zero there, and the pixels are
  // left as they are. The scalar tail is then only for the image's right edge.
  const int reach = std::min(stride_, width_ - box_.left());
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), scale = _mm_set1_ps(255),
               half = _mm_set1_ps(0.5f), unit = _mm_set1_ps(1.0f / 255),
               magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  for (int y = 0; y < box_.height(); ++y) {
    const int from = first_[std::size_t(y)], to = last_[std::size_t(y)];
    if (to < from) continue;
    float* row = cells_.data() + std::size_t(y) * std::size_t(stride_);
    float* out = light + (box_.top() + y) * lightStride + box_.left();
    const int end = std::min(to + 1, w);
    std::pair<int, int>& span = lit[box_.top() + y];
    span.first = std::min(span.first, box_.left() + from);
    span.second = std::max(span.second, box_.left() + end - 1);
    int x = from;
    __m128 carry = zero;
    for (; x < end && x + 4 <= reach; x += 4) {
      __m128 v = _mm_loadu_ps(row + x);
      _mm_storeu_ps(row + x, zero);
      v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
      v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
      v = _mm_add_ps(v, carry);
      carry = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
      // Coverage in the painter's 8-bit steps, then what it lets through.
      const __m128 c = _mm_min_ps(_mm_and_ps(v, magnitude), one);
      const __m128 a = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), half)));
      // Where nothing is covered the light is multiplied by exactly 1: cheaper than a branch
      // that glyph-sized rows mispredict.
      const __m128 pass = _mm_sub_ps(one, _mm_mul_ps(a, unit));
      _mm_storeu_ps(out + x, _mm_mul_ps(_mm_loadu_ps(out + x), pass));
    }
    float sum = _mm_cvtss_f32(carry);
    for (; x < end; ++x) {
      sum += row[x];
      row[x] = 0;
      const float c = std::min(std::abs(sum), 1.0f);
      out[x] *= 1 - float(int(c * 255 + 0.5f)) / 255;
    }
    for (x = std::max(x, from); x <= to; ++x) row[x] = 0;
  }
}

DESKTOP_HOT_LOOP void darken(uchar* bits, qsizetype bytesPerLine, int width, float* light,
                             qsizetype lightStride, std::pair<int, int>* lit, QRect box, int top,
                             int bottom) {
  box &= QRect(0, top, width, bottom - top);
  const __m128 clear = _mm_set1_ps(1);
  for (int y = box.top(); y <= box.bottom(); ++y) {
    auto* out = reinterpret_cast<uint32_t*>(bits + y * bytesPerLine);
    float* t = light + y * lightStride;
    const int right = std::min(box.right(), lit[y].second);
    int x = std::max(box.left(), lit[y].first);
    lit[y] = {width, -1};
    for (;;) {
      // Even within the lit span much lets all light through: a row through a ring of labels
      // is lit from its left side to its right. Skip it sixteen at a time, then four.
      auto lit16 = [&](int at) {
        const __m128 a = _mm_or_ps(_mm_cmpneq_ps(_mm_loadu_ps(t + at), clear),
                                   _mm_cmpneq_ps(_mm_loadu_ps(t + at + 4), clear));
        const __m128 b = _mm_or_ps(_mm_cmpneq_ps(_mm_loadu_ps(t + at + 8), clear),
                                   _mm_cmpneq_ps(_mm_loadu_ps(t + at + 12), clear));
        return _mm_movemask_ps(_mm_or_ps(a, b)) != 0;
      };
      while (x + 16 <= right + 1 && !lit16(x)) x += 16;
      while (x + 4 <= right + 1 &&
             _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(t + x), clear)) == 0) {
        x += 4;
      }
      if (x > right) break;
      if (x + 4 <= right + 1) {
        // Four at once: a pixel that lets all light through is multiplied by 255, which
        // leaves it as it was.
        const __m128 light4 = _mm_loadu_ps(t + x);
        _mm_storeu_ps(t + x, clear);
        const __m128i pass =
            _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(light4, _mm_set1_ps(255)), _mm_set1_ps(0.5f)));
        const __m128i p2 = _mm_or_si128(pass, _mm_slli_epi32(pass, 16));
        const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(0x80);
        auto mul = [bias](__m128i v, __m128i a) {
          const __m128i m = _mm_mullo_epi16(v, a);
          return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(m, _mm_srli_epi16(m, 8)), bias), 8);
        };
        auto* at = reinterpret_cast<__m128i*>(out + x);
        const __m128i under = _mm_loadu_si128(at);
        const __m128i low = mul(_mm_unpacklo_epi8(under, zero), _mm_unpacklo_epi32(p2, p2));
        const __m128i high = mul(_mm_unpackhi_epi8(under, zero), _mm_unpackhi_epi32(p2, p2));
        const __m128i alpha = _mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(255), pass), 24);
        _mm_storeu_si128(at, _mm_add_epi32(_mm_packus_epi16(low, high), alpha));
        x += 4;
        continue;
      }
      const int end = std::min(x + 4, right + 1);
      for (; x < end; ++x) {
        if (t[x] == 1) continue;
        // Black over the pixel: colour times the light let through; alpha the rest.
        const uint32_t pass = uint32_t(t[x] * 255 + 0.5f);
        t[x] = 1;
        out[x] = byteMul(out[x], pass) + (uint32_t(255 - pass) << 24);
      }
    }
  }
}

}  // namespace desktop
