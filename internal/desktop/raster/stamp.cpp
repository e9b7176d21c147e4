// stamp.cpp: a glyph's pixel-square coverage on an eighth-pixel grid, looked up per pixel.
#include "internal/desktop/raster/stamp.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal/desktop/raster/scan.h"

namespace desktop {

namespace {

// Signed area and cover of one edge gathered into `acc` (`stride` cells per row, `rows`
// rows), as font rasterisers gather them: a running sum along each row then gives the
// winding coverage of each cell. The edge lies wholly inside the cells.
void accumulate(std::vector<float>& acc, int stride, int rows, float x0, float y0, float x1,
                float y1) {
  if (y0 == y1) return;
  float dir = 1;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dir = -1;
  }
  const float dxdy = (x1 - x0) / (y1 - y0);
  float x = x0;
  const int from = std::max(int(std::floor(y0)), 0), to = std::min(int(std::ceil(y1)), rows);
  if (y0 < 0) x -= y0 * dxdy;
  for (int y = from; y < to; ++y) {
    float* row = acc.data() + std::size_t(y) * std::size_t(stride);
    const float dy = std::min(float(y + 1), y1) - std::max(float(y), y0);
    const float next = x + dxdy * dy, d = dy * dir;
    const float a = std::min(x, next), b = std::max(x, next);
    const float aFloor = std::floor(a);
    const int ai = int(aFloor), bi = int(std::ceil(b));
    if (bi <= ai + 1) {
      // Within one cell: the part left of the edge's middle there stays in it.
      const float mid = 0.5f * (x + next) - aFloor;
      row[ai] += d - d * mid;
      row[ai + 1] += d * mid;
    } else {
      const float s = 1 / (b - a), af = a - aFloor;
      const float a0 = 0.5f * s * (1 - af) * (1 - af);
      const float bf = b - float(bi) + 1, am = 0.5f * s * bf * bf;
      row[ai] += d * a0;
      if (bi == ai + 2) {
        row[ai + 1] += d * (1 - a0 - am);
      } else {
        const float a1 = s * (1.5f - af);
        row[ai + 1] += d * (a1 - a0);
        for (int c = ai + 2; c < bi - 1; ++c) row[c] += d * s;
        const float a2 = a1 + float(bi - ai - 3) * s;
        row[bi - 1] += d * (1 - a2 - am);
      }
      row[bi] += d * am;
    }
    x = next;
  }
}

}  // namespace

glyphStamp::glyphStamp(const QPointF* points, const uint32_t* ends, std::size_t contours,
                       float scale)
    : scale_(scale) {
  // The outline in pixels.
  const std::size_t count = contours == 0 ? 0 : ends[contours - 1];
  std::vector<QPointF> scaled(count);
  float bx0 = 1e30f, bx1 = -1e30f, by0 = 1e30f, by1 = -1e30f;
  for (std::size_t i = 0; i < count; ++i) {
    const float x = float(points[i].x()) * scale, y = float(points[i].y()) * scale;
    scaled[i] = QPointF(x, y);
    bx0 = std::min(bx0, x);
    bx1 = std::max(bx1, x);
    by0 = std::min(by0, y);
    by1 = std::max(by1, y);
  }
  if (count == 0) return;
  // Grid points from half a pixel and a step before the outline to as far past it: every
  // point whose square reaches the outline, and a border of points whose squares miss it.
  const float first = std::floor((bx0 - 0.5f) * steps) - 1,
              top = std::floor((by0 - 0.5f) * steps) - 1;
  left_ = first / steps;
  top_ = top / steps;
  columns_ = int(std::ceil((bx1 + 0.5f) * steps)) + 2 - int(first);
  rows_ = int(std::ceil((by1 + 0.5f) * steps)) + 2 - int(top);
  // Lookups index the grid in 16-bit halves.
  if (columns_ >= largest || rows_ >= largest) {
    columns_ = rows_ = 0;
    return;
  }

  // The outline's exact coverage of each eighth-pixel cell, the cells starting half a
  // pixel before the first grid point: a point's square is then the `steps` cells across
  // and down from its own.
  const int across = columns_ + steps, down = rows_ + steps, stride = across + 2;
  thread_local std::vector<float> cells, sums;
  cells.assign(std::size_t(stride) * std::size_t(down), 0.0f);
  const float cellLeft = left_ - 0.5f, cellTop = top_ - 0.5f;
  uint32_t start = 0;
  for (std::size_t c = 0; c < contours; ++c) {
    const uint32_t end = ends[c];
    if (end - start >= 2) {
      QPointF prev = scaled[end - 1];
      for (uint32_t i = start; i < end; ++i) {
        const QPointF next = scaled[i];
        accumulate(cells, stride, down, (float(prev.x()) - cellLeft) * steps,
                   (float(prev.y()) - cellTop) * steps, (float(next.x()) - cellLeft) * steps,
                   (float(next.y()) - cellTop) * steps);
        prev = next;
      }
    }
    start = end;
  }
  // Each row's running sum gives its cells' coverage; then each point's run of `steps`
  // cells across, as a running window.
  sums.assign(std::size_t(columns_) * std::size_t(down), 0.0f);
  for (int y = 0; y < down; ++y) {
    float* row = cells.data() + std::size_t(y) * std::size_t(stride);
    float sum = 0;
    for (int x = 0; x < across; ++x) {
      sum += row[x];
      row[x] = std::min(std::abs(sum), 1.0f);
    }
    float* out = sums.data() + std::size_t(y) * std::size_t(columns_);
    float window = 0;
    for (int x = 0; x < steps; ++x) window += row[x];
    for (int x = 0; x < columns_; ++x) {
      out[x] = window;
      window += row[x + steps] - row[x];
    }
  }
  // Then the runs of `steps` rows down, as running sums per column.
  grid_.assign(std::size_t(columns_) * std::size_t(rows_ + 1) + 2, 0);
  std::vector<float> window(std::size_t(columns_), 0.0f);
  for (int y = 0; y < steps; ++y) {
    const float* in = sums.data() + std::size_t(y) * std::size_t(columns_);
    for (int x = 0; x < columns_; ++x) window[std::size_t(x)] += in[x];
  }
  constexpr float area = 255.0f / (steps * steps);
  const __m128 levels = _mm_set1_ps(area), zero = _mm_setzero_ps(), most = _mm_set1_ps(255),
               half = _mm_set1_ps(0.5f);
  for (int y = 0; y < rows_; ++y) {
    uint8_t* out = grid_.data() + std::size_t(y) * std::size_t(columns_);
    const float* leaving = sums.data() + std::size_t(y) * std::size_t(columns_);
    const float* coming = leaving + std::size_t(steps) * std::size_t(columns_);
    float* win = window.data();
    const bool more = y + 1 < rows_;
    int x = 0;
    // Four columns at a time, each as the scalar tail below computes it.
    for (; x + 4 <= columns_; x += 4) {
      const __m128 w = _mm_loadu_ps(win + x);
      const __m128 v = _mm_min_ps(_mm_max_ps(_mm_mul_ps(w, levels), zero), most);
      const __m128i b = _mm_cvttps_epi32(_mm_add_ps(v, half));
      const __m128i b16 = _mm_packs_epi32(b, b);
      const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(b16, b16));
      std::memcpy(out + x, &bytes, 4);
      if (more) {
        _mm_storeu_ps(win + x, _mm_add_ps(w, _mm_sub_ps(_mm_loadu_ps(coming + x),
                                                        _mm_loadu_ps(leaving + x))));
      }
    }
    for (; x < columns_; ++x) {
      const float v = std::clamp(win[x] * area, 0.0f, 255.0f);
      out[x] = uint8_t(v + 0.5f);
      if (more) win[x] += coming[x] - leaving[x];
    }
  }
}

DESKTOP_HOT_LOOP void glyphStamp::attenuate(const float m[4], float gx, float gy,
                                            const target& t) const {
  const float m11 = m[0], m12 = m[1], m21 = m[2], m22 = m[3];
  const float det = m11 * m22 - m12 * m21;
  if (!(std::abs(det) > 0) || grid_.empty()) return;
  // Grid coordinates of an image point (X, Y): u = ux X + uy Y + u0, and v alike.
  const float k = scale_ * steps / det;
  const float ux = k * m22, uy = -k * m21, vx = -k * m12, vy = k * m11;
  const float u0 = -ux * gx - uy * gy - left_ * steps, v0 = -vx * gx - vy * gy - top_ * steps;
  const float w = float(columns_ - 1), h = float(rows_ - 1);

  // The image rows and columns the grid's corners reach.
  float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
  for (const float cu : {0.0f, w}) {
    for (const float cv : {0.0f, h}) {
      const float px = (left_ + cu / steps) / scale_, py = (top_ + cv / steps) / scale_;
      const float X = m11 * px + m21 * py + gx, Y = m12 * px + m22 * py + gy;
      x0 = std::min(x0, X);
      x1 = std::max(x1, X);
      y0 = std::min(y0, Y);
      y1 = std::max(y1, Y);
    }
  }
  const int top = std::max(int(std::floor(y0)), t.top);
  const int bottom = std::min(int(std::ceil(y1)) + 1, t.bottom);
  const int left = std::max(int(std::floor(x0)), 0);
  const int right = std::min(int(std::ceil(x1)), t.width - 1);
  if (left > right) return;

  // A pixel whose light rounds to nothing stays black whatever else covers it.
  constexpr float dark = 1.0f / 510;
  // Along a row the grid coordinates move by (ux, vx) per pixel: where each stays inside
  // the grid follows from its reciprocal.
  const bool flatU = std::abs(ux) < 1e-6f, flatV = std::abs(vx) < 1e-6f;
  const float ru_ = flatU ? 0 : 1 / ux, rv_ = flatV ? 0 : 1 / vx;
  const __m128 darkest = _mm_set1_ps(dark), zero = _mm_setzero_ps(), one = _mm_set1_ps(1);
  const __m128 lastU = _mm_set1_ps(w), lastV = _mm_set1_ps(h);
  const __m128i width = _mm_set1_epi32(1 | columns_ << 16);
  const __m128 stepU = _mm_mul_ps(_mm_set1_ps(ux), _mm_set_ps(3, 2, 1, 0));
  const __m128 stepV = _mm_mul_ps(_mm_set1_ps(vx), _mm_set_ps(3, 2, 1, 0));
  const __m128 groupU = _mm_set1_ps(4 * ux), groupV = _mm_set1_ps(4 * vx);
  const __m128 fine = _mm_set1_ps(128);
  const __m128i part = _mm_set1_epi32(127), whole128 = _mm_set1_epi32(128),
                rounding = _mm_set1_epi32(1 << 13);
  const uint8_t* grid = grid_.data();
  const std::size_t below = std::size_t(columns_);
  for (int Y = top; Y < bottom; ++Y) {
    const float yc = float(Y) + 0.5f;
    const float ru = u0 + uy * yc + ux * 0.5f, rv = v0 + vy * yc + vx * 0.5f;
    // The columns whose centres fall inside the grid, and the one before them (the bounds
    // are cut towards zero); each is checked.
    float lo = float(left), hi = float(right);
    // Narrows [lo, hi] to where start + slope X lies in [0, limit); false when nowhere.
    auto within = [&](float start, bool flat, float per, float limit) {
      if (flat) return start >= 0 && start < limit;
      const float a = -start * per, b = (limit - start) * per;
      lo = std::max(lo, std::min(a, b));
      hi = std::min(hi, std::max(a, b));
      return true;
    };
    if (!within(ru, flatU, ru_, w) || !within(rv, flatV, rv_, h) || !(lo <= hi)) continue;
    float* light = t.light + std::ptrdiff_t(Y) * t.stride;
    const int from = int(lo), to = int(hi);
    // Four pixels at a time, without a branch per pixel: dense labels mix black, grey and
    // bare pixels along every row. A pixel outside the grid gets no coverage. The last
    // group may reach past the span but not past the image's row.
    __m128 any = zero;
    __m128 u = _mm_add_ps(_mm_set1_ps(ru + ux * float(from)), stepU);
    __m128 v = _mm_add_ps(_mm_set1_ps(rv + vx * float(from)), stepV);
    for (int X = from; X <= to; X += 4, u = _mm_add_ps(u, groupU), v = _mm_add_ps(v, groupV)) {
      const int count = std::min(to - X + 1, 4);
      if (X + 4 > t.width) {
        // At the image's right edge, one by one.
        for (int x = X; x < X + count; ++x) {
          if (light[x] < dark) continue;
          const float u = ru + ux * float(x), v = rv + vx * float(x);
          if (!(u >= 0 && u < w && v >= 0 && v < h)) continue;
          // As the four lanes below do it.
          const int fineU = int(u * 128), fineV = int(v * 128);
          const int fu = fineU & 127, fv = fineV & 127;
          const uint8_t* g = grid + std::size_t(fineV >> 7) * below + std::size_t(fineU >> 7);
          const int upper = g[0] * (128 - fu) + g[1] * fu;
          const int lower = g[below] * (128 - fu) + g[below + 1] * fu;
          const float a = float((upper * (128 - fv) + lower * fv + (1 << 13)) >> 14);
          light[x] *= 1 - a * (1.0f / 255);
          any = _mm_max_ps(any, _mm_set1_ps(a));
        }
        break;
      }
      const __m128 l = _mm_loadu_ps(light + X);
      if (_mm_movemask_ps(_mm_cmplt_ps(l, darkest)) == 0xf) continue;
      // A lane beyond the grid, past the span's end too, is held on the grid's zero border.
      // Positions in 1/128 of a grid step: the whole steps index the grid, the rest weigh
      // its corners.
      const __m128 cu = _mm_min_ps(_mm_max_ps(u, zero), lastU);
      const __m128 cv = _mm_min_ps(_mm_max_ps(v, zero), lastV);
      const __m128i fineU = _mm_cvttps_epi32(_mm_mul_ps(cu, fine));
      const __m128i fineV = _mm_cvttps_epi32(_mm_mul_ps(cv, fine));
      const __m128i wholeU = _mm_srli_epi32(fineU, 7), wholeV = _mm_srli_epi32(fineV, 7);
      const __m128i fu = _mm_and_si128(fineU, part), fv = _mm_and_si128(fineV, part);
      // The point's index, row times width plus column, from the two as 16-bit halves.
      alignas(16) int index[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(index),
                      _mm_madd_epi16(_mm_or_si128(wholeU, _mm_slli_epi32(wholeV, 16)), width));
      // Each pixel's two upper corners in one 16-bit lane, its two lower ones four lanes on.
      auto pair = [grid](std::size_t at) {
        uint16_t p;
        std::memcpy(&p, grid + at, 2);
        return int(p);
      };
      // Upper and lower pairs in two vectors, so that the two chains of inserts overlap.
      __m128i upper2 = _mm_cvtsi32_si128(pair(std::size_t(index[0])));
      __m128i lower2 = _mm_cvtsi32_si128(pair(std::size_t(index[0]) + below));
      upper2 = _mm_insert_epi16(upper2, pair(std::size_t(index[1])), 1);
      lower2 = _mm_insert_epi16(lower2, pair(std::size_t(index[1]) + below), 1);
      upper2 = _mm_insert_epi16(upper2, pair(std::size_t(index[2])), 2);
      lower2 = _mm_insert_epi16(lower2, pair(std::size_t(index[2]) + below), 2);
      upper2 = _mm_insert_epi16(upper2, pair(std::size_t(index[3])), 3);
      lower2 = _mm_insert_epi16(lower2, pair(std::size_t(index[3]) + below), 3);
      // The bilinear blend in integers: each pair of corners weighed (128 - f, f) by one
      // multiply-add, then the upper and lower results alike.
      const __m128i up = _mm_unpacklo_epi8(upper2, _mm_setzero_si128());
      const __m128i down = _mm_unpacklo_epi8(lower2, _mm_setzero_si128());
      const __m128i acrossU = _mm_or_si128(_mm_sub_epi32(whole128, fu), _mm_slli_epi32(fu, 16));
      const __m128i acrossV = _mm_or_si128(_mm_sub_epi32(whole128, fv), _mm_slli_epi32(fv, 16));
      const __m128i upper = _mm_madd_epi16(up, acrossU), lower = _mm_madd_epi16(down, acrossU);
      const __m128i c = _mm_madd_epi16(_mm_or_si128(upper, _mm_slli_epi32(lower, 16)), acrossV);
      // Coverage in the painter's 8-bit steps, as the gathered glyphs are.
      const __m128 a = _mm_cvtepi32_ps(_mm_srli_epi32(_mm_add_epi32(c, rounding), 14));
      any = _mm_max_ps(any, a);
      _mm_storeu_ps(light + X,
                    _mm_mul_ps(l, _mm_sub_ps(one, _mm_mul_ps(a, _mm_set1_ps(1.0f / 255)))));
    }
    const bool touched = _mm_movemask_ps(_mm_cmpgt_ps(any, zero)) != 0;
    if (touched) {
      std::pair<int, int>& span = t.lit[Y];
      span.first = std::min(span.first, from);
      span.second = std::max(span.second, to);
    }
  }
}

}  // namespace desktop
