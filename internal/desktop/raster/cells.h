// cells.h: an edge's signed area and cover gathered per pixel cell, as font rasterisers
// gather them: a running sum along each row then gives each cell's winding coverage. The
// scan converter's shapes and the glyph stamps' tables are both gathered this way.
#pragma once

#include <cstddef>

namespace desktop::raster {

// Cells over a box of `width` x `height`, `stride` cells per row (at least width + 3) and
// one spare row below. `first` and `last` (one per row and the spare) are widened to the
// cells an edge touches.
struct cellGrid {
  float* cells;
  std::size_t stride;
  int* first;
  int* last;
  float width, height;
};

// Adds the edge from (x0, y0) to (x1, y1), in cells; the parts above and below the box are
// cut away, and x is held within [0, width].
void addEdge(const cellGrid& grid, float x0, float y0, float x1, float y1);

}  // namespace desktop::raster
