// stamp.cpp: a glyph's pixel-square coverage on an eighth-pixel grid, looked up per pixel.
#include "internal/desktop/raster/stamp.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal/desktop/raster/cells.h"

namespace desktop {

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
  const int across = columns_ + steps, down = rows_ + steps;
  thread_local std::vector<float> cells;
  gatherCells(scaled.data(), ends, contours, left_ - 0.5f, top_ - 0.5f, across, down, cells);
  tabulate(cells, across, down);
}

void glyphStamp::gatherCells(const QPointF* scaled, const uint32_t* ends, std::size_t contours,
                             float cellLeft, float cellTop, int across, int down,
                             std::vector<float>& cells) {
  // As the scan converter gathers a shape, with its spare columns and row.
  const int stride = across + 3;
  cells.assign(std::size_t(stride) * std::size_t(down + 1), 0.0f);
  std::vector<int> first(std::size_t(down + 1), stride), last(std::size_t(down + 1), -1);
  const raster::cellGrid grid{cells.data(), std::size_t(stride), first.data(),
                              last.data(),  float(across),       float(down)};
  uint32_t start = 0;
  for (std::size_t c = 0; c < contours; ++c) {
    const uint32_t end = ends[c];
    if (end - start >= 2) {
      QPointF prev = scaled[end - 1];
      for (uint32_t i = start; i < end; ++i) {
        const QPointF next = scaled[i];
        raster::addEdge(grid, (float(prev.x()) - cellLeft) * steps,
                        (float(prev.y()) - cellTop) * steps, (float(next.x()) - cellLeft) * steps,
                        (float(next.y()) - cellTop) * steps);
        prev = next;
      }
    }
    start = end;
  }
}

void glyphStamp::tabulate(std::vector<float>& cells, int across, int down) {
  const int stride = across + 3;
  thread_local std::vector<float> sums;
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
  const std::size_t points = std::size_t(columns_) * std::size_t(rows_), below = columns_;
  corners_.resize(points);
  const uint8_t* g = grid_.data();
  for (std::size_t i = 0; i < points; ++i) {
    corners_[i] = uint32_t(g[i]) | uint32_t(g[i + 1]) << 8 | uint32_t(g[i + below]) << 16 |
                  uint32_t(g[i + below + 1]) << 24;
  }
}

void glyphStamp::attenuate(const float m[4], float gx, float gy, const target& t,
                           const raster::kernels& k) const {
  if (grid_.empty()) return;
  k.stamp({grid_.data(), corners_.data(), columns_, rows_, left_, top_, scale_},
          {{m[0], m[1], m[2], m[3]}, gx, gy, {t.light, t.stride, t.lit}, t.width, t.top, t.bottom});
}

}  // namespace desktop
