// labels.h: the chosen row names, set outside the ring at their rows' angles where there is
// room, spread along the circle where there is not, and joined to their rows by leader lines.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/matrix.h"

namespace heatmap {

// Radius units between the ring's outer edge and the chosen names, beyond the usual margin:
// the leaders run out from the sector, bend towards their name and meet it.
inline constexpr double leaderRoom = 0.05;
inline constexpr RGB leaderColor{128, 128, 128};
inline constexpr double leaderWidth = 0.5;  // points
// The highlight of chosen rows in a figure: the studio's light accent.
inline constexpr RGB accentColor{98, 68, 232};

// Distances along the circle, in degrees clockwise from 3 o'clock, of `wanted` (ascending)
// moved as little as possible (least squares) so that neighbours lie at least `separation`
// apart and all within [low, high]; their order is kept. Pool-adjacent-violators on the
// distances less their least offsets, then clamped: linear in the count. When they cannot
// all fit, they are spaced evenly over the whole range.
std::vector<double> spreadAlong(const std::vector<double>& wanted, double separation, double low,
                                double high);

// Least angle in degrees between the radial lines of two names of `size` points that start
// `radius` units from the centre, so that their boxes stay apart.
double nameSeparation(double size, double radius);

// The chosen rows' names for a chart with `positions` (display positions of the chosen rows,
// ascending) whose names measure `widths` em: the ring that leaves them room, their labels
// (left half first), leaders and, with `highlight`, their accent colour. The size is
// `wantedSize` or less, so that all fit round the circle. Fails like layoutChart when the
// widest chosen name leaves the tree too little room.
struct chosenLayout {
  ring Ring;
  std::vector<Label> Labels;
  std::vector<Path> Leaders;
};
// The ring for chosen names of which the widest is `widest` em at `size` points.
ring chosenRing(double size, double widest, double gap, double rows, double tracks);
chosenLayout placeChosen(const Matrix& matrix, const std::vector<int64_t>& order,
                         const std::vector<int64_t>& positions, const std::vector<double>& widths,
                         double wantedSize, double gap, bool highlight);

// Display positions of `chosen` (matrix row indices; out-of-range and repeated ones ignored)
// in ascending order.
std::vector<int64_t> chosenPositions(const std::vector<int64_t>& order, size_t rows,
                                     const std::vector<int64_t>& chosen);

// Closed bands just outside the ring's edge over each run of neighbouring `positions`.
std::vector<Path> highlightBands(const ring& ring, const std::vector<int64_t>& positions);

}  // namespace heatmap
