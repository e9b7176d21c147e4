// routines.h: the bodies of the drawing engine's hot routines, each written once. Included
// only by routines_baseline.cpp and routines_avx2.cpp, which build them for their own
// instruction sets and fill one table each (see kernels.h, lanes.h).
#pragma once

#include <QPointF>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal/desktop/geometry.h"
#include "internal/desktop/raster/convex.h"
#include "internal/desktop/raster/kernels.h"
#include "internal/desktop/raster/lanes.h"
#include "internal/heatmap/chart.h"

namespace desktop::raster {
namespace {

// ---- a gathered shape's cells ---------------------------------------------------------

// Each touched cell of row y of `shape`, from the running sum of its area and cover: four
// at a time (`group(x, sum)`) while the group stays within the row's reach, then one at a
// time (`one(x, sum)`), clearing the cells. Left of the first touched cell the sum is zero,
// and right of the last one it is zero again: a closed outline's cover adds up to nothing
// across a row. Four lanes on every processor: the order of the additions is what sets a
// pixel's level. (The shape by value: the pixels written are 32-bit integers, which could
// otherwise be its own numbers, read again after each store.)
template <class Group, class One>
RASTER_INLINE void eachCell(const gathered shape, int y, Group group, One one) {
  const int from = shape.grid.first[y], to = shape.grid.last[y];
  if (to < from) return;
  float* row = shape.grid.cells + std::size_t(y) * shape.grid.stride;
  const int end = std::min(to + 1, shape.box.width), reach = shape.reach;
  int x = from;
  // A group may run past the box's last column into the row's spare cells and the pixels
  // beside the box: the running sum is back at zero there, and the pixels are left as they
  // are. The scalar tail is then only for the image's right edge.
  const __m128 zero = _mm_setzero_ps();
  __m128 carry = zero;
  for (; x < end && x + 4 <= reach; x += 4) {
    __m128 v = _mm_loadu_ps(row + x);
    v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
    v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
    v = _mm_add_ps(v, carry);
    carry = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    group(x, f32x<4>{v});
    // Cleared after the pixels are read: a store just before a load whose address matches
    // it in the low 12 bits holds the load back.
    _mm_storeu_ps(row + x, zero);
  }
  float sum = _mm_cvtss_f32(carry);
  for (; x < end; ++x) {
    sum += row[x];
    row[x] = 0;
    one(x, sum);
  }
  for (x = std::max(x, from); x <= to; ++x) row[x] = 0;
}

void fillCells(const imageRows& image, const gathered& given, uint32_t color, float opacity) {
  const gathered shape = given;
  uchar* const bits = image.bits;
  const qsizetype bytesPerLine = image.bytesPerLine;
  const float full = 255 * opacity;
  const f32x<4> scale = f32x<4>::splat(full);
  const __m128i izero = _mm_setzero_si128(), opaque = _mm_set1_epi32(255);
  const __m128i source = channels(color);
  for (int y = 0; y < shape.box.height; ++y) {
    auto* out =
        reinterpret_cast<uint32_t*>(bits + (shape.box.top + y) * bytesPerLine) + shape.box.left;
    auto group = [&](int x, f32x<4> sum) {
      const i32x<4> a = level(sum, scale);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(a.v, izero)) == 0xffff) return;
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(a.v, opaque)) == 0xffff) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_set1_epi32(int(color)));
        return;
      }
      over(out + x, a, source);
    };
    auto one = [&](int x, float sum) {
      const float c = std::min(std::abs(sum), 1.0f);
      out[x] = blend(out[x], color, uint32_t(c * full + 0.5f));
    };
    eachCell(shape, y, group, one);
  }
}

void attenuateCells(const gathered& given, const lightRows& target) {
  const gathered shape = given;
  const f32x<4> scale = f32x<4>::splat(255);
  const __m128 one = _mm_set1_ps(1), unit = _mm_set1_ps(1.0f / 255);
  for (int y = 0; y < shape.box.height; ++y) {
    const int from = shape.grid.first[y], to = shape.grid.last[y];
    if (to < from) continue;
    float* out = target.light + (shape.box.top + y) * target.stride + shape.box.left;
    std::pair<int, int>& span = target.lit[shape.box.top + y];
    span.first = std::min(span.first, shape.box.left + from);
    span.second = std::max(span.second, shape.box.left + std::min(to + 1, shape.box.width) - 1);
    auto group = [&](int x, f32x<4> sum) {
      // Coverage in the painter's 8-bit steps, then what it lets through. Where nothing is
      // covered the light is multiplied by exactly 1: cheaper than a branch that
      // glyph-sized rows mispredict.
      const __m128 a = _mm_cvtepi32_ps(level(sum, scale).v);
      const __m128 pass = _mm_sub_ps(one, _mm_mul_ps(a, unit));
      _mm_storeu_ps(out + x, _mm_mul_ps(_mm_loadu_ps(out + x), pass));
    };
    auto single = [&](int x, float sum) {
      const float c = std::min(std::abs(sum), 1.0f);
      out[x] *= 1 - float(int(c * 255 + 0.5f)) / 255;
    };
    eachCell(shape, y, group, single);
  }
}

// ---- the light of a run of black shapes, composited --------------------------------------

// Black over four pixels at the light they let through: colour times the light, alpha the
// rest. A pixel that lets all light through is multiplied by 255, which leaves it as it was.
RASTER_INLINE void darken4(uint32_t* out, float* t) {
  const __m128 light4 = _mm_loadu_ps(t);
  _mm_storeu_ps(t, _mm_set1_ps(1));
  const __m128i pass =
      _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(light4, _mm_set1_ps(255)), _mm_set1_ps(0.5f)));
  const __m128i p2 = _mm_or_si128(pass, _mm_slli_epi32(pass, 16));
  const __m128i zero = _mm_setzero_si128();
  auto* at = reinterpret_cast<__m128i*>(out);
  const __m128i under = _mm_loadu_si128(at);
  const __m128i low = mul255(_mm_unpacklo_epi8(under, zero), _mm_unpacklo_epi32(p2, p2));
  const __m128i high = mul255(_mm_unpackhi_epi8(under, zero), _mm_unpackhi_epi32(p2, p2));
  const __m128i alpha = _mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(255), pass), 24);
  _mm_storeu_si128(at, _mm_add_epi32(_mm_packus_epi16(low, high), alpha));
}

// The columns [x, right] of one row.
RASTER_INLINE void darkenRow(uint32_t* out, float* t, int x, int right) {
  const __m128 clear = _mm_set1_ps(1);
  auto lit = [&](int at) { return _mm_cmpneq_ps(_mm_loadu_ps(t + at), clear); };
  auto lit16 = [&](int at) {
    const __m128 a = _mm_or_ps(lit(at), lit(at + 4)), b = _mm_or_ps(lit(at + 8), lit(at + 12));
    return _mm_movemask_ps(_mm_or_ps(a, b)) != 0;
  };
  for (;;) {
    // Even within the lit span much lets all light through: a row through a ring of labels
    // is lit from its left side to its right. Skip it sixteen at a time, then four.
    while (x + 16 <= right + 1 && !lit16(x)) x += 16;
    while (x + 4 <= right + 1 && _mm_movemask_ps(lit(x)) == 0) x += 4;
    if (x > right) return;
    if (x + 4 <= right + 1) {
      darken4(out + x, t + x);
      x += 4;
      continue;
    }
    for (const int end = std::min(x + 4, right + 1); x < end; ++x) {
      if (t[x] == 1) continue;
      const uint32_t pass = uint32_t(t[x] * 255 + 0.5f);
      t[x] = 1;
      out[x] = byteMul(out[x], pass) + (uint32_t(255 - pass) << 24);
    }
  }
}

void darkenLight(const imageRows& image, const lightRows& light, pixelBox box) {
  const int left = std::max(box.left, 0), right = std::min(box.left + box.width, image.width) - 1;
  const int top = std::max(box.top, image.top);
  const int bottom = std::min(box.top + box.height, image.bottom) - 1;
  if (left > right) return;
  for (int y = top; y <= bottom; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(image.bits + y * image.bytesPerLine);
    float* t = light.light + y * light.stride;
    const int x = std::max(left, light.lit[y].first);
    const int last = std::min(right, light.lit[y].second);
    light.lit[y] = {image.width, -1};
    darkenRow(out, t, x, last);
  }
}

// ---- glyph stamps ------------------------------------------------------------------------

// Grid coordinates of an image point (X, Y) under a stamp's placement: u = ux X + uy Y + u0,
// and v alike; along a row u and v move by (ux, vx) per pixel.
struct stampMap {
  float ux, uy, vx, vy, u0, v0;
  float w, h;         // the last grid point across and down
  bool flatU, flatV;  // u (v) does not change along a row
  float perU, perV;   // 1 / ux and 1 / vx where they do
  // The same in lanes: u and v across four pixels, and from one four to the next.
  __m128 stepU, stepV, groupU, groupV, lastU, lastV;
  __m128i index;  // a grid point's row and column to its index
};

// A pixel whose light rounds to nothing stays black whatever else covers it.
constexpr float darkLight = 1.0f / 510;
constexpr int stampSteps = 8;  // grid points per pixel

// The image rows and columns the grid's corners reach.
inline bool stampReach(const stampTable& s, const stampPlace& p, int& top, int& bottom, int& left,
                       int& right) {
  float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
  const float w = float(s.columns - 1), h = float(s.rows - 1);
  for (const float cu : {0.0f, w}) {
    for (const float cv : {0.0f, h}) {
      const float px = (s.left + cu / stampSteps) / s.scale,
                  py = (s.top + cv / stampSteps) / s.scale;
      const float X = p.m[0] * px + p.m[2] * py + p.gx, Y = p.m[1] * px + p.m[3] * py + p.gy;
      x0 = std::min(x0, X);
      x1 = std::max(x1, X);
      y0 = std::min(y0, Y);
      y1 = std::max(y1, Y);
    }
  }
  top = std::max(int(std::floor(y0)), p.top);
  bottom = std::min(int(std::ceil(y1)) + 1, p.bottom);
  left = std::max(int(std::floor(x0)), 0);
  right = std::min(int(std::ceil(x1)), p.width - 1);
  return left <= right;
}

// The coverage level at grid point (u, v), both within the grid: the bilinear blend of the
// four grid points about it, in 1/128 steps, as the four lanes of stampGroup compute it.
RASTER_INLINE float stampLevel(const stampTable& s, float u, float v) {
  const int fineU = int(u * 128), fineV = int(v * 128);
  const int fu = fineU & 127, fv = fineV & 127;
  const std::size_t below = std::size_t(s.columns);
  const uint8_t* g = s.grid + std::size_t(fineV >> 7) * below + std::size_t(fineU >> 7);
  const int upper = g[0] * (128 - fu) + g[1] * fu;
  const int lower = g[below] * (128 - fu) + g[below + 1] * fu;
  return float((upper * (128 - fv) + lower * fv + (1 << 13)) >> 14);
}

// Four pixels' levels at grid positions (u, v), held on the grid's zero border. Positions
// in 1/128 of a grid step: the whole steps index the grid, the rest weigh its corners.
RASTER_INLINE __m128 stampGroup(const stampTable& s, const stampMap& m, __m128 u, __m128 v) {
  const __m128 zero = _mm_setzero_ps(), fine = _mm_set1_ps(128);
  const __m128i part = _mm_set1_epi32(127), whole128 = _mm_set1_epi32(128);
  const __m128 cu = _mm_min_ps(_mm_max_ps(u, zero), m.lastU);
  const __m128 cv = _mm_min_ps(_mm_max_ps(v, zero), m.lastV);
  const __m128i fineU = _mm_cvttps_epi32(_mm_mul_ps(cu, fine));
  const __m128i fineV = _mm_cvttps_epi32(_mm_mul_ps(cv, fine));
  const __m128i wholeU = _mm_srli_epi32(fineU, 7), wholeV = _mm_srli_epi32(fineV, 7);
  const __m128i fu = _mm_and_si128(fineU, part), fv = _mm_and_si128(fineV, part);
  // The point's index, row times width plus column, from the two as 16-bit halves.
  alignas(16) int index[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(index),
                  _mm_madd_epi16(_mm_or_si128(wholeU, _mm_slli_epi32(wholeV, 16)), m.index));
  // Each pixel's four corners, two pixels' to a half; each pair of corners weighed
  // (128 - f, f) by one multiply-add, then the upper and lower results alike.
  const uint32_t* corners = s.corners;
  const __m128i four = _mm_setr_epi32(int(corners[index[0]]), int(corners[index[1]]),
                                      int(corners[index[2]]), int(corners[index[3]]));
  const __m128i none = _mm_setzero_si128();
  const __m128i acrossU = _mm_or_si128(_mm_sub_epi32(whole128, fu), _mm_slli_epi32(fu, 16));
  const __m128i acrossV = _mm_or_si128(_mm_sub_epi32(whole128, fv), _mm_slli_epi32(fv, 16));
  const __m128i first =
      _mm_madd_epi16(_mm_unpacklo_epi8(four, none), _mm_unpacklo_epi32(acrossU, acrossU));
  const __m128i second =
      _mm_madd_epi16(_mm_unpackhi_epi8(four, none), _mm_unpackhi_epi32(acrossU, acrossU));
  const __m128i c = _mm_madd_epi16(_mm_packs_epi32(first, second), acrossV);
  // Coverage in the painter's 8-bit steps, as the gathered glyphs are.
  return _mm_cvtepi32_ps(_mm_srli_epi32(_mm_add_epi32(c, _mm_set1_epi32(1 << 13)), 14));
}

// Narrows [lo, hi] to where start + slope X lies in [0, limit) (`per` = 1 / slope); false
// when nowhere.
RASTER_INLINE bool within(float start, bool flat, float per, float limit, float& lo, float& hi) {
  if (flat) return start >= 0 && start < limit;
  const float a = -start * per, b = (limit - start) * per;
  lo = std::max(lo, std::min(a, b));
  hi = std::min(hi, std::max(a, b));
  return true;
}

// Where rows of a stamp start: per row its columns [from, to] within the grid and the grid
// positions at the row's start (ru, rv) and at `from` (u0, v0).
struct stampRows {
  alignas(16) int from[4], to[4];
  alignas(16) float ru[4], rv[4], u0[4], v0[4];
  int valid;  // a bit per row whose columns are not empty
};

// within for the rows of four lanes: `lo` and `hi` narrowed where start + slope X lies in
// [0, limit), the same numbers lane by lane; the lanes where it lies nowhere are cleared
// in the returned mask.
RASTER_INLINE __m128 within4(__m128 start, bool flat, float per, float limit, __m128& lo,
                             __m128& hi) {
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(limit);
  if (flat) return _mm_and_ps(_mm_cmpge_ps(start, zero), _mm_cmplt_ps(start, top));
  const __m128 slope = _mm_set1_ps(per);
  const __m128 a = _mm_mul_ps(_mm_xor_ps(start, _mm_set1_ps(-0.0f)), slope);
  const __m128 b = _mm_mul_ps(_mm_sub_ps(top, start), slope);
  // As std::min and std::max pick between equal numbers.
  const __m128 low = _mm_min_ps(b, a), high = _mm_max_ps(b, a);
  lo = _mm_max_ps(low, lo);
  hi = _mm_min_ps(high, hi);
  return _mm_castsi128_ps(_mm_set1_epi32(-1));
}

// Rows [Y, Y + 4) of a stamp, as stampRow finds each: four at a time, the same numbers.
RASTER_INLINE void stampStarts(const stampMap& m, int Y, int left, int right, stampRows& r) {
  const __m128 yc =
      _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(Y), _mm_setr_epi32(0, 1, 2, 3))),
                 _mm_set1_ps(0.5f));
  const __m128 ru = _mm_add_ps(_mm_add_ps(_mm_set1_ps(m.u0), _mm_mul_ps(_mm_set1_ps(m.uy), yc)),
                               _mm_set1_ps(m.ux * 0.5f));
  const __m128 rv = _mm_add_ps(_mm_add_ps(_mm_set1_ps(m.v0), _mm_mul_ps(_mm_set1_ps(m.vy), yc)),
                               _mm_set1_ps(m.vx * 0.5f));
  __m128 lo = _mm_set1_ps(float(left)), hi = _mm_set1_ps(float(right));
  __m128 ok = within4(ru, m.flatU, m.perU, m.w, lo, hi);
  ok = _mm_and_ps(ok, within4(rv, m.flatV, m.perV, m.h, lo, hi));
  ok = _mm_and_ps(ok, _mm_cmple_ps(lo, hi));
  r.valid = _mm_movemask_ps(ok);
  const __m128i from = _mm_cvttps_epi32(lo);
  const __m128 at = _mm_cvtepi32_ps(from);
  _mm_store_si128(reinterpret_cast<__m128i*>(r.from), from);
  _mm_store_si128(reinterpret_cast<__m128i*>(r.to), _mm_cvttps_epi32(hi));
  _mm_store_ps(r.ru, ru);
  _mm_store_ps(r.rv, rv);
  _mm_store_ps(r.u0, _mm_add_ps(ru, _mm_mul_ps(_mm_set1_ps(m.ux), at)));
  _mm_store_ps(r.v0, _mm_add_ps(rv, _mm_mul_ps(_mm_set1_ps(m.vx), at)));
}

// Row Y of a stamp: the columns [from, to] whose centres fall inside the grid, and the one
// before them (the bounds are cut towards zero), each checked, from grid positions (ru, rv)
// at the row's start and (u0, v0) at `from`. Four pixels at a time, without a branch per
// pixel: dense labels mix black, grey and bare pixels along every row. The last group may
// reach past the span but not past the image's row.
RASTER_INLINE void stampRow(const stampTable& s, const stampMap& m, const stampPlace& p, int Y,
                            int from, int to, float ru, float rv, float u0, float v0) {
  float* light = p.target.light + std::ptrdiff_t(Y) * p.target.stride;
  const int width = p.width;
  const __m128 darkest = _mm_set1_ps(darkLight), zero = _mm_setzero_ps(), one = _mm_set1_ps(1);
  __m128 any = zero;
  __m128 u = _mm_add_ps(_mm_set1_ps(u0), m.stepU);
  __m128 v = _mm_add_ps(_mm_set1_ps(v0), m.stepV);
  for (int X = from; X <= to; X += 4, u = _mm_add_ps(u, m.groupU), v = _mm_add_ps(v, m.groupV)) {
    if (X + 4 > width) {
      // At the image's right edge, one by one.
      for (int x = X; x < X + std::min(to - X + 1, 4); ++x) {
        if (light[x] < darkLight) continue;
        const float pu = ru + m.ux * float(x), pv = rv + m.vx * float(x);
        if (!(pu >= 0 && pu < m.w && pv >= 0 && pv < m.h)) continue;
        const float a = stampLevel(s, pu, pv);
        light[x] *= 1 - a * (1.0f / 255);
        any = _mm_max_ps(any, _mm_set1_ps(a));
      }
      break;
    }
    const __m128 l = _mm_loadu_ps(light + X);
    if (_mm_movemask_ps(_mm_cmplt_ps(l, darkest)) == 0xf) continue;
    const __m128 a = stampGroup(s, m, u, v);
    any = _mm_max_ps(any, a);
    _mm_storeu_ps(light + X,
                  _mm_mul_ps(l, _mm_sub_ps(one, _mm_mul_ps(a, _mm_set1_ps(1.0f / 255)))));
  }
  if (_mm_movemask_ps(_mm_cmpgt_ps(any, zero)) != 0) {
    std::pair<int, int>& span = p.target.lit[Y];
    span.first = std::min(span.first, from);
    span.second = std::max(span.second, to);
  }
}

void stampLight(const stampTable& s, const stampPlace& p) {
  const float m11 = p.m[0], m12 = p.m[1], m21 = p.m[2], m22 = p.m[3];
  const float det = m11 * m22 - m12 * m21;
  if (!(std::abs(det) > 0) || s.columns == 0) return;
  const float k = s.scale * stampSteps / det;
  stampMap m;
  m.ux = k * m22;
  m.uy = -k * m21;
  m.vx = -k * m12;
  m.vy = k * m11;
  m.u0 = -m.ux * p.gx - m.uy * p.gy - s.left * stampSteps;
  m.v0 = -m.vx * p.gx - m.vy * p.gy - s.top * stampSteps;
  m.w = float(s.columns - 1);
  m.h = float(s.rows - 1);
  m.flatU = std::abs(m.ux) < 1e-6f;
  m.flatV = std::abs(m.vx) < 1e-6f;
  m.perU = m.flatU ? 0 : 1 / m.ux;
  m.perV = m.flatV ? 0 : 1 / m.vx;
  m.stepU = _mm_mul_ps(_mm_set1_ps(m.ux), _mm_set_ps(3, 2, 1, 0));
  m.stepV = _mm_mul_ps(_mm_set1_ps(m.vx), _mm_set_ps(3, 2, 1, 0));
  m.groupU = _mm_set1_ps(4 * m.ux);
  m.groupV = _mm_set1_ps(4 * m.vx);
  m.lastU = _mm_set1_ps(m.w);
  m.lastV = _mm_set1_ps(m.h);
  m.index = _mm_set1_epi32(1 | s.columns << 16);
  int top, bottom, left, right;
  if (!stampReach(s, p, top, bottom, left, right)) return;
  stampRows rows;
  for (int Y = top; Y < bottom; Y += 4) {
    stampStarts(m, Y, left, right, rows);
    const int valid = rows.valid & ((1 << std::min(bottom - Y, 4)) - 1);
    for (int i = 0; i < 4; ++i) {
      if ((valid >> i & 1) == 0) continue;
      stampRow(s, m, p, Y + i, rows.from[i], rows.to[i], rows.ru[i], rows.rv[i], rows.u0[i],
               rows.v0[i]);
    }
  }
}

// ---- paths ---------------------------------------------------------------------------

// Removes the points that lie on the straight line between their neighbours (within a
// thousandth of a pixel), going the same way: a cell's radial edges are sampled at one
// angle, so most of its points are such, and each would cost the outline a joint.
qsizetype dropStraight(QPointF* points, qsizetype m, bool closed) {
  if (m < 3) return m;
  auto straight = [](QPointF a, QPointF b, QPointF c) {
    const QPointF u = b - a, w = c - a;
    const double cross = u.x() * w.y() - u.y() * w.x();
    const double along = u.x() * (c - b).x() + u.y() * (c - b).y();
    // b within a thousandth of a pixel of the line from a to c, and between them.
    return along > 0 && cross * cross <= 1e-6 * (w.x() * w.x() + w.y() * w.y());
  };
  qsizetype kept = 1;  // points[0] stays while the others are decided
  for (qsizetype i = 1; i < m; ++i) {
    const bool last = i == m - 1;
    if (last && !closed) {
      points[kept++] = points[i];
      break;
    }
    const QPointF next = last ? points[0] : points[i + 1];
    if (!straight(points[kept - 1], points[i], next)) points[kept++] = points[i];
  }
  // A closed path's first point may lie on the line between its neighbours too.
  if (closed && kept >= 3 && straight(points[kept - 1], points[0], points[1])) {
    points[0] = points[kept - 1];
    --kept;
  }
  return kept;
}

qsizetype mapPath(const heatmap::Point* points, std::size_t count, const pathMap& map, bool closed,
                  QPointF* out) {
  const double m11 = map.m11, m22 = map.m22, dx = map.dx, dy = map.dy;
  // Where a page point lands in the image: on the screen as the preview puts it, then
  // scaled.
  auto image = [&map, m11, m22, dx, dy](double px, double py) {
    const QPointF s = pageToScreen(map.x, map.y, map.s, {px, py});
    return QPointF(s.x() * m11 + dx, s.y() * m22 + dy);
  };
  qsizetype m = 0;
  double minY = 1e300, maxY = -1e300;
  for (std::size_t i = 0; i < count; ++i) {
    const QPointF q = image(points[i].X, points[i].Y);
    if (m == 0 || q != out[m - 1]) out[m++] = q;  // no empty edges
    minY = std::min(minY, q.y());
    maxY = std::max(maxY, q.y());
  }
  if (maxY < map.top || minY > map.bottom) return -1;  // another band's, or off the image
  if (closed && m > 1 && out[m - 1] == out[0]) --m;
  return m;
}

// ---- stroke outlines ---------------------------------------------------------------------

RASTER_INLINE QPointF unit(QPointF v) { return v / std::sqrt(QPointF::dotProduct(v, v)); }

RASTER_INLINE double cross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }

// One corner of a stroke's outer boundary, on the right of travel, where direction `a`
// turns into `b` at `at`: a bevel where the right side is the outside of the turn, the
// meeting point of the two offset edges where it is the inside. Returns past what it wrote.
RASTER_INLINE QPointF* join(QPointF* out, QPointF at, QPointF a, QPointF b, double h) {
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

int strokeClosed(const QPointF* points, qsizetype m, double h, QPointF* out) {
  QPointF* const start = out;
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

int strokeOpen(const QPointF* points, qsizetype m, double h, QPointF* out) {
  QPointF* const start = out;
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

int strokeOutline(const QPointF* points, qsizetype m, bool closed, double h, QPointF* out) {
  return closed ? strokeClosed(points, m, h, out) : strokeOpen(points, m, h, out);
}

// The table of routines built over N lanes where a row is covered.
template <int N>
constexpr kernels table(const char* name) {
  return {name,      mapPath,        dropStraight, strokeOutline, convexPolygon<N>,
          fillCells, attenuateCells, darkenLight,  stampLight};
}

}  // namespace
}  // namespace desktop::raster
