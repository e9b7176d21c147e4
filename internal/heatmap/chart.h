// chart.h: the circular layout of a data set on an 8 x 8 inch page.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "internal/heatmap/cluster.h"
#include "internal/heatmap/color.h"
#include "internal/heatmap/error.h"
#include "internal/heatmap/matrix.h"

namespace heatmap {

inline constexpr double pageSide = 576;  // points; the origin is bottom left, y up

// The one place the defaults live: the command line and the studio both start from these.
struct Settings {
  double Gap = 30;       // degrees of the empty sector
  double LabelSize = 7;  // largest column-label size, points
  bool Tree = true;      // draw the dendrogram
  bool Legend = true;    // draw the colour legend
  friend bool operator==(const Settings&, const Settings&) = default;
};

struct Point {
  double X = 0, Y = 0;
};

struct Path {
  std::vector<Point> Points;
  RGB Color;
  bool Closed = false;  // closed paths are filled and stroked, open ones only stroked
};

struct Label {
  std::string Text;       // the name as read
  std::string operand;    // PDF text operand
  Point Pos;              // baseline origin
  double Size = 0;        // points
  double Rotation = 0;    // degrees, counter-clockwise
  double dx = 0, dy = 0;  // Size * cos(Rotation), Size * sin(Rotation)
};

struct Chart {
  std::string source;          // path of the CSV file; empty for data parsed from memory
  std::vector<Label> Rows;     // left-half labels first, then the others
  std::vector<Label> Columns;  // in matrix order
  std::vector<Path> Paths;     // cells column by column, then the dendrogram
  heatmap::Settings Settings;  // as laid out; Tree says whether a dendrogram was drawn

  // Writes the PDF to `path` through a temporary file renamed over the target.
  // Refuses an extension other than .pdf and the input file itself.
  [[nodiscard]] std::expected<void, Error> SavePDF(std::string_view path) const;
  // The whole PDF file.
  [[nodiscard]] std::expected<std::string, Error> pdf() const;
  // The uncompressed page content stream.
  std::string content() const;
};

// Lays out one matrix. Fails with "行名过长，8 英寸画布没有足够空间绘制聚类树。" when the
// longest row name leaves less than 0.2 radius units for the tree. `source` stays empty.
[[nodiscard]] std::expected<Chart, Error> layoutChart(const Matrix& matrix, const node& root,
                                                      const std::vector<int64_t>& order,
                                                      const Settings& settings);

// Page point at `angle` degrees and `radius` units (1 = 253.33 pt) from the centre.
Point polar(double angle, double radius);

// A label of `size` points at the polar position, rotated by `rotation` degrees and moved
// `offset` points along its writing direction, centred on its line.
Label textAt(std::string_view text, double size, double radius, double angle, double rotation,
             double offset);

}  // namespace heatmap
