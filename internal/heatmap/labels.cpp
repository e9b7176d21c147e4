// labels.cpp: placing the chosen row names and their leader lines.
#include "internal/heatmap/labels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "internal/heatmap/metrics.h"

namespace heatmap {
namespace {

// Half the thickness of a name across its line, in sizes: the baseline lies 0.359 below the
// middle, descenders 0.21 below it, accented capitals reach 0.57 above; with a little air.
constexpr double halfThickness = 0.62;
constexpr double elbowOut = 0.015;     // the leader's first bend, beyond the ring's edge
constexpr double elbowIn = 0.015;      // its second, this far inside the name's start
constexpr double leaderClear = 0.004;  // between the leader's end and its name
constexpr double bandInner = 0.004, bandOuter = 0.012;  // of a highlight, beyond the ring

double toRadians(double degrees) { return degrees / 180 * std::numbers::pi; }

// Points along the arc at `radius` from angle `from` to `to`, at most 0.72 degrees apart.
void arcPoints(std::vector<Point>& out, double from, double to, double radius) {
  const int steps = std::max(1, int(std::ceil(std::abs(to - from) / 0.72)));
  for (int m = 0; m <= steps; ++m) out.push_back(polar(from + (to - from) * m / steps, radius));
}

}  // namespace

std::vector<double> spreadAlong(const std::vector<double>& wanted, double separation, double low,
                                double high) {
  const size_t n = wanted.size();
  std::vector<double> placed(n);
  if (n == 0) return placed;
  const double least = separation * double(n - 1);
  if (high - low < least) {
    const double step = n > 1 ? (high - low) / double(n - 1) : 0;
    for (size_t i = 0; i < n; ++i) placed[i] = n > 1 ? low + step * double(i) : (low + high) / 2;
    return placed;
  }
  // With y_i = t_i - i * separation the rule "t_{i+1} - t_i >= separation" becomes "y never
  // falls": the nearest such y is the isotonic regression of the wanted y, made by pooling
  // neighbouring blocks whose means are out of order.
  struct block {
    double sum;
    size_t count;
    double mean() const { return sum / double(count); }
  };
  std::vector<block> blocks;
  blocks.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    blocks.push_back({wanted[i] - separation * double(i), 1});
    while (blocks.size() > 1 && blocks[blocks.size() - 2].mean() >= blocks.back().mean()) {
      blocks[blocks.size() - 2].sum += blocks.back().sum;
      blocks[blocks.size() - 2].count += blocks.back().count;
      blocks.pop_back();
    }
  }
  size_t i = 0;
  for (const block& b : blocks) {
    const double y = std::clamp(b.mean(), low, high - least);
    for (size_t c = 0; c < b.count; ++c, ++i) placed[i] = y + separation * double(i);
  }
  return placed;
}

double nameSeparation(double size, double radius) {
  // Two boxes of half-thickness h running out from radius R at angles d apart touch when
  // tan(d / 2) = h / R.
  return 2 * std::atan((halfThickness * size) / (radius * ring::unit)) * 180 / std::numbers::pi;
}

ring chosenRing(double size, double widest, double gap, double rows, double tracks) {
  ring r = ring::around(size, widest, gap, rows, tracks);
  r.outer -= leaderRoom;
  r.leaves -= leaderRoom;
  return r;
}

std::vector<int64_t> chosenPositions(const std::vector<int64_t>& order, size_t rows,
                                     const std::vector<int64_t>& chosen) {
  std::vector<bool> wanted(rows, false);
  for (int64_t row : chosen) {
    if (row >= 0 && size_t(row) < rows) wanted[size_t(row)] = true;
  }
  std::vector<int64_t> positions;
  for (size_t j = 0; j < order.size(); ++j) {
    if (wanted[size_t(order[j])]) positions.push_back(int64_t(j));
  }
  return positions;
}

chosenLayout placeChosen(const Matrix& matrix, const std::vector<int64_t>& order,
                         const std::vector<int64_t>& positions, const std::vector<double>& widths,
                         double wantedSize, double gap, bool highlight) {
  const double rows = double(order.size()), tracks = double(matrix.Columns.size());
  const double widest = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
  const double span = 360 - gap;
  const size_t m = positions.size();

  // Names that cannot all stand apart at the wanted size are made smaller until they can:
  // a smaller size leaves a larger circle for them, so one step is enough.
  double size = wantedSize;
  ring r = chosenRing(size, widest, gap, rows, tracks);
  if (m > 1) {
    // The room per name: the rows' span shared out, and where the open sector is narrower
    // than that room, the whole circle, since the first and the last name meet across it.
    const double shared = span / double(m - 1);
    const double most =
        std::min(90.0, shared <= gap ? shared : std::min(shared, 360.0 / double(m)));
    if (nameSeparation(size, r.names) > most) {
      size = std::tan(toRadians(most) / 2) * (r.names * ring::unit) / halfThickness;
      r = chosenRing(size, widest, gap, rows, tracks);
    }
  }
  const double separation = nameSeparation(size, r.names);
  // Across a narrow open sector the first and the last name are neighbours too.
  const double edge = std::max(0.0, (separation - gap) / 2);

  std::vector<double> wanted(m);
  for (size_t i = 0; i < m; ++i) wanted[i] = (double(positions[i]) + 0.5) / rows * span;
  const std::vector<double> placed = spreadAlong(wanted, separation, edge, span - edge);

  chosenLayout out;
  out.Ring = r;
  out.Labels.reserve(m);
  out.Leaders.reserve(m);
  for (bool leftPass : {true, false}) {
    for (size_t i = 0; i < m; ++i) {
      const double b = 360 - placed[i];
      const bool left = 90 <= b && b < 270;
      if (left != leftPass) continue;
      const std::string& name = matrix.Rows[size_t(order[size_t(positions[i])])];
      Label label =
          left ? textAt(name, size, ((widths[i] * size) / ring::unit) + r.names, b, b - 180, 0)
               : textAt(name, size, r.names, b, b, 0);
      if (highlight) label.Color = accentColor;
      out.Labels.push_back(std::move(label));
    }
  }
  for (size_t i = 0; i < m; ++i) {
    const double row = r.angleAt(double(positions[i]) + 0.5), b = 360 - placed[i];
    Path leader;
    leader.Points = {polar(row, r.outer), polar(row, r.outer + elbowOut),
                     polar(b, r.names - elbowIn), polar(b, r.names - leaderClear)};
    leader.Color = leaderColor;
    out.Leaders.push_back(std::move(leader));
  }
  return out;
}

std::vector<Path> highlightBands(const ring& ring, const std::vector<int64_t>& positions) {
  std::vector<Path> bands;
  for (size_t k = 0; k < positions.size();) {
    size_t end = k + 1;
    while (end < positions.size() && positions[end] == positions[end - 1] + 1) ++end;
    const double from = ring.angleAt(double(positions[k]));
    const double to = ring.angleAt(double(positions[end - 1] + 1));
    Path band;
    arcPoints(band.Points, from, to, ring.outer + bandInner);
    arcPoints(band.Points, to, from, ring.outer + bandOuter);
    band.Points.push_back(band.Points.front());
    band.Color = accentColor;
    band.Closed = true;
    bands.push_back(std::move(band));
    k = end;
  }
  return bands;
}

}  // namespace heatmap
