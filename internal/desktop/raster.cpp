// raster.cpp: exact-area scan conversion and source-over compositing.
#include "internal/desktop/raster.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace desktop {

namespace {

QPointF unit(QPointF v) { return v / std::sqrt(QPointF::dotProduct(v, v)); }

double cross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }

// One corner of a stroke's outer boundary, on the right of travel, where direction `a`
// turns into `b` at `at`: a bevel where the right side is the outside of the turn, the
// meeting point of the two offset edges where it is the inside.
void join(QPolygonF& out, QPointF at, QPointF a, QPointF b, double h) {
  const QPointF na(a.y(), -a.x()), nb(b.y(), -b.x());
  const double meet = 1 + QPointF::dotProduct(na, nb);
  // Along a sampled arc the turns are small, and the bevel lies within h/200 of the
  // meeting point (below 10 degrees): one point instead of two halves the outline.
  if (cross(a, b) >= 0 && meet < 1.985) {
    out << at + h * na << at + h * nb;
  } else if (meet > 0.1) {
    out << at + h * (na + nb) / meet;
  } else {  // nearly reversing: the meeting point would run off; the winding fill covers it
    out << at + h * na << at << at + h * nb;
  }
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

}  // namespace

bool strokeOutline(const QPolygonF& points, bool closed, double h, QPolygonF& out) {
  out.clear();
  const qsizetype m = points.size();
  if (closed) {
    if (m < 3) return false;
    double area = 0;
    for (qsizetype i = 0; i < m; ++i) area += cross(points[i], points[(i + 1) % m]);
    if (std::abs(area) < 1e-9) return false;
    // Walked with positive area, the right-hand side of every edge is the outside.
    auto at = [&](qsizetype i) { return points[area > 0 ? i % m : (m - 1 - i % m)]; };
    for (qsizetype i = 0; i < m; ++i) {
      const QPointF cur = at(i + m), before = at(i + m - 1), after = at(i + 1);
      join(out, cur, unit(cur - before), unit(after - cur), h);
    }
    return true;
  }
  if (m < 2) return false;
  // Out along the right-hand side, round the far cap and back along the other side.
  QPointF u = unit(points[1] - points[0]);
  out << points[0] + h * QPointF(u.y(), -u.x()) - h * u;
  for (qsizetype i = 1; i + 1 < m; ++i) {
    const QPointF next = unit(points[i + 1] - points[i]);
    join(out, points[i], u, next, h);
    u = next;
  }
  out << points[m - 1] + h * QPointF(u.y(), -u.x()) + h * u
      << points[m - 1] - h * QPointF(u.y(), -u.x()) + h * u;
  for (qsizetype i = m - 2; i >= 1; --i) {
    const QPointF next = unit(points[i - 1] - points[i]);
    join(out, points[i], -u, next, h);
    u = -next;
  }
  out << points[0] - h * QPointF(u.y(), -u.x()) - h * u;
  return true;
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
  if (std::abs(dx) <= dy) {
    // Each row's part crosses at most one pixel boundary; split there into two pieces.
    const float dxdy = dx / dy;
    // Height per unit of x, divided apart from dxdy so that both divisions run at once.
    const float perX = dy / std::max(std::abs(dx), 1e-20f);
    const int top = int(y0);
    int bottom = int(y1);
    bottom -= float(bottom) == y1;
    for (int y = top; y <= bottom; ++y) {
      const float ys = std::max(float(y), y0), ye = std::min(float(y + 1), y1);
      const float xs = std::clamp(x0 + (ys - y0) * dxdy, 0.0f, w_);
      const float xe = std::clamp(x0 + (ye - y0) * dxdy, 0.0f, w_);
      const float a = std::min(xs, xe), b = std::max(xs, xe);
      const int ai = int(a);
      const float boundary = float(ai + 1);
      const float h = ye - ys;
      const float h1 = std::min((boundary - a) * perX, h), h2 = h - h1;
      const float m1 = 0.5f * (a + std::min(b, boundary)) - float(ai);
      const float m2 = 0.5f * (boundary + std::max(b, boundary)) - boundary;
      const float d1 = dir * h1, d2 = dir * h2;
      float* row = cells + std::size_t(y) * stride;
      row[ai] += d1 - d1 * m1;
      row[ai + 1] += d1 * m1 + (d2 - d2 * m2);
      row[ai + 2] += d2 * m2;
      first[y] = std::min(first[y], ai);
      last[y] = std::max(last[y], ai + 2);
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
  for (int c = left; c <= right; ++c) {
    const float xs = std::max(float(c), xa), xe = std::min(float(c + 1), xb);
    const float ys = ya + (xs - xa) * dydx, ye = ya + (xe - xa) * dydx;
    const float lo = std::clamp(std::min(ys, ye), 0.0f, h_);
    const float hi = std::clamp(std::max(ys, ye), 0.0f, h_);
    const int r = std::min(int(lo), lastRow);
    const float boundary = float(r + 1);
    const float h1 = std::min(hi, boundary) - lo, h2 = std::max(hi, boundary) - boundary;
    // The part in row r lies first along x when the edge runs down, last when it runs up.
    const float w1 = std::min(h1 * widthPerY, xe - xs);
    const float split = down ? xs + w1 : xe - w1;
    const float mid1 = down ? 0.5f * (xs + split) : 0.5f * (split + xe);
    const float mid2 = down ? 0.5f * (split + xe) : 0.5f * (xs + split);
    const float m1 = mid1 - float(c), m2 = mid2 - float(c);
    const float d1 = dir * h1, d2 = dir * h2;
    float* row = cells + std::size_t(r) * stride;
    row[c] += d1 - d1 * m1;
    row[c + 1] += d1 * m1;
    row[stride + std::size_t(c)] += d2 - d2 * m2;
    row[stride + std::size_t(c) + 1] += d2 * m2;
    first[r] = std::min(first[r], c);
    last[r] = std::max(last[r], c + 1);
    first[r + 1] = std::min(first[r + 1], c);
    last[r + 1] = std::max(last[r + 1], c + 1);
  }
}

void coverage::fill(uint32_t color, float opacity) {
  const float full = 255 * opacity;
  const int w = box_.width();
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), scale = _mm_set1_ps(full),
               half = _mm_set1_ps(0.5f), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128i izero = _mm_setzero_si128(), bias = _mm_set1_epi16(0x80),
                opaque = _mm_set1_epi32(255);
  const __m128i source = _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), izero);
  // x * a / 255 per 16-bit channel, rounded as the painter's raster engine rounds it.
  auto mul = [bias](__m128i x, __m128i a) {
    const __m128i t = _mm_mullo_epi16(x, a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), bias), 8);
  };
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
    for (; x < end && x + 4 <= w; x += 4) {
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
      // Each pixel's coverage in all four of its 16-bit channels, then source-over.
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

void coverage::attenuate(float* light, qsizetype lightStride, std::pair<int, int>* lit) {
  const int w = box_.width();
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
    for (; x < end && x + 4 <= w; x += 4) {
      __m128 v = _mm_loadu_ps(row + x);
      _mm_storeu_ps(row + x, zero);
      v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
      v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
      v = _mm_add_ps(v, carry);
      carry = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
      // Coverage in the painter's 8-bit steps, then what it lets through.
      const __m128 c = _mm_min_ps(_mm_and_ps(v, magnitude), one);
      const __m128 a = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), half)));
      if (_mm_movemask_ps(_mm_cmpneq_ps(a, zero)) == 0) continue;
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

void darken(uchar* bits, qsizetype bytesPerLine, int width, float* light, qsizetype lightStride,
            std::pair<int, int>* lit, QRect box, int top, int bottom) {
  box &= QRect(0, top, width, bottom - top);
  const __m128 clear = _mm_set1_ps(1);
  for (int y = box.top(); y <= box.bottom(); ++y) {
    auto* out = reinterpret_cast<uint32_t*>(bits + y * bytesPerLine);
    float* t = light + y * lightStride;
    const int right = std::min(box.right(), lit[y].second);
    int x = std::max(box.left(), lit[y].first);
    lit[y] = {width, -1};
    for (;;) {
      // Even within the lit span much lets all light through: skip it four at a time.
      while (x + 4 <= right + 1 &&
             _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(t + x), clear)) == 0) {
        x += 4;
      }
      if (x > right) break;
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
