// scan.cpp: exact-area scan conversion: a shape's edges gathered into cells, then handed to
// the routines of this processor.
#include "internal/desktop/raster/scan.h"

#include <algorithm>
#include <cmath>

namespace desktop {

int strokeOutline(const QPointF* points, qsizetype m, bool closed, double h, QPointF* out) {
  return raster::activeKernels().strokeOutline(points, m, closed, h, out);
}

bool strokeOutline(const QPolygonF& points, bool closed, double h, QPolygonF& out) {
  out.resize(outlineCapacity(points.size()));
  out.resize(strokeOutline(points.data(), points.size(), closed, h, out.data()));
  return !out.isEmpty();
}

void darken(uchar* bits, qsizetype bytesPerLine, int width, float* light, qsizetype lightStride,
            std::pair<int, int>* lit, QRect box, int top, int bottom, const raster::kernels& k) {
  k.darken({bits, bytesPerLine, width, top, bottom}, {light, lightStride, lit},
           {box.left(), box.top(), box.width(), box.height()});
}

coverage::coverage(QImage& image, int top, int bottom, std::vector<float>& cells,
                   const raster::kernels& k)
    : k_(k),
      bits_(image.bits()),
      bytesPerLine_(image.bytesPerLine()),
      width_(image.width()),
      height_(image.height()),
      top_(std::max(top, 0)),
      bottom_(std::min(bottom, image.height())),
      cells_(cells) {}

bool coverage::begin(QRect box) {
  const QRect inBand = box & QRect(0, top_, width_, bottom_ - top_);
  return !inBand.isEmpty() && gather(inBand);
}

bool coverage::beginWhole(QRect box) {
  return !(box & QRect(0, top_, width_, bottom_ - top_)).isEmpty() &&
         gather(box & QRect(0, 0, width_, height_));
}

bool coverage::gather(QRect box) {
  box_ = box;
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

void coverage::cell(float x0, float y0, float x1, float y1) {
  raster::addEdge({cells_.data(), std::size_t(stride_), first_.data(), last_.data(), w_, h_}, x0,
                  y0, x1, y1);
}

raster::gathered coverage::shape() {
  // A group may run past the box's last column into the row's spare cells and the pixels
  // beside the box, but not past the image's right edge.
  return {{cells_.data(), std::size_t(stride_), first_.data(), last_.data(), w_, h_},
          {box_.left(), box_.top(), box_.width(), box_.height()},
          std::min(stride_, width_ - box_.left())};
}

raster::gathered coverage::bandRows() {
  raster::gathered all = shape();
  // A shape gathered whole: its rows outside the band are cleared unused, and the rest drawn.
  const int from = std::clamp(top_ - box_.top(), 0, box_.height()),
            to = std::clamp(bottom_ - box_.top(), from, box_.height());
  auto unused = [&](int y) {
    const int first = all.grid.first[y], last = all.grid.last[y];
    float* row = cells_.data() + std::size_t(y) * std::size_t(stride_);
    if (last >= first) std::fill(row + first, row + last + 1, 0.0f);
  };
  for (int y = 0; y < from; ++y) unused(y);
  for (int y = to; y < box_.height(); ++y) unused(y);
  all.grid.cells += std::size_t(from) * all.grid.stride;
  all.grid.first += from;
  all.grid.last += from;
  all.box.top += from;
  all.box.height = to - from;
  return all;
}

void coverage::fill(uint32_t color, float opacity) { k_.fill(rows(), bandRows(), color, opacity); }

void coverage::attenuate(float* light, qsizetype lightStride, std::pair<int, int>* lit) {
  k_.attenuate(bandRows(), {light, lightStride, lit});
}

bool coverage::convex(const QPointF* points, qsizetype count, uint32_t color, float opacity) {
  return k_.convex(rows(), points, count, color, opacity);
}

}  // namespace desktop
