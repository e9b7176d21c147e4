// bands.h: a paint's image cut into bands of rows that hold about the same work.
#pragma once

#include <vector>

namespace desktop::raster {

// The work a paint expects per image row, from each path and label spread over the rows
// it covers. A ring's top and bottom rows hold little of it, its middle rows most: bands
// of equal height would leave some threads idle.
class rowWork {
 public:
  explicit rowWork(int rows);

  // `work` spread evenly over rows [top, bottom] (clipped to the image).
  void add(int top, int bottom, float work);

  // The rows where `bands` bands begin, and past the last one the image's height: as even
  // shares of the work as whole rows allow, each band at least `least` rows high (fewer
  // bands when the image is too low for them).
  std::vector<int> cut(int bands, int least) const;

 private:
  int rows_;
  std::vector<double> change_;  // per row, how the work per row changes there
};

}  // namespace desktop::raster
