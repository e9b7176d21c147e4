// bands.cpp: bands of rows cut by the work they hold.
#include "internal/desktop/raster/bands.h"

#include <algorithm>
#include <cstddef>

namespace desktop::raster {

rowWork::rowWork(int rows) : rows_(std::max(rows, 0)), change_(std::size_t(rows_) + 1, 0.0) {}

void rowWork::add(int top, int bottom, float work) {
  if (top < 0) top = 0;
  if (bottom >= rows_) bottom = rows_ - 1;
  if (top > bottom) return;
  const double perRow = double(work) / double(bottom - top + 1);
  change_[std::size_t(top)] += perRow;
  change_[std::size_t(bottom) + 1] -= perRow;
}

std::vector<int> rowWork::cut(int bands, int least) const {
  least = std::max(least, 1);
  bands = std::clamp(bands, 1, std::max(1, rows_ / least));
  std::vector<double> before(std::size_t(rows_) + 1, 0.0);  // the work above each row
  double perRow = 0;
  for (int y = 0; y < rows_; ++y) {
    perRow += change_[std::size_t(y)];
    before[std::size_t(y) + 1] = before[std::size_t(y)] + std::max(perRow, 0.0);
  }
  const double total = before.back();
  std::vector<int> tops{0};
  for (int b = 1; b < bands; ++b) {
    // The first row whose work above reaches this band's share, kept `least` rows from the
    // band before it and leaving room for the bands after it.
    const double share = total * b / bands;
    int y = int(std::lower_bound(before.begin(), before.end(), share) - before.begin());
    if (total <= 0) y = int(std::size_t(rows_) * std::size_t(b) / std::size_t(bands));
    y = std::clamp(y, tops.back() + least, rows_ - (bands - b) * least);
    tops.push_back(y);
  }
  tops.push_back(rows_);
  return tops;
}

}  // namespace desktop::raster
