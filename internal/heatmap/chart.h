// chart.h: the circular layout of a data set on an 8 x 8 inch page.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/heatmap/cluster.h"
#include "internal/heatmap/color.h"
#include "internal/heatmap/error.h"
#include "internal/heatmap/matrix.h"
#include "internal/heatmap/scale.h"
#include "internal/heatmap/steps.h"

namespace heatmap {

inline constexpr double pageSide = 576;  // points; the origin is bottom left, y up

// A text of up to 12 bytes held by value, so that Settings stay a small plain value that
// copies for free. Longer input is cut; a zero byte ends it.
class shortText {
 public:
  constexpr shortText() = default;
  constexpr shortText(std::string_view text) {  // NOLINT: implicit, as a string is
    for (size_t i = 0; i < std::min(text.size(), bytes_.size()); ++i) bytes_[i] = text[i];
  }
  constexpr shortText(const char* text) : shortText(std::string_view(text)) {}  // NOLINT
  constexpr std::string_view view() const {
    size_t size = 0;
    while (size < bytes_.size() && bytes_[size] != 0) ++size;
    return {bytes_.data(), size};
  }
  std::string str() const { return std::string(view()); }
  friend bool operator==(const shortText&, const shortText&) = default;

 private:
  std::array<char, 12> bytes_{};
};

// The one place the defaults live: the command line and the studio both start from these.
struct Settings {
  double Gap = 30;           // degrees of the empty sector
  double LabelSize = 7;      // largest column-label size, points
  bool Tree = true;          // draw the dendrogram
  bool Legend = true;        // draw the colour legend
  double RowLabelSize = 16;  // row-name size, points
  bool RowLabels = true;     // write the row names around the ring
  // The colour scale of the cells and the legend, and its limits: 0 keeps the scale's own
  // stops, L stretches it over -L..L (1 to 5 in steps of 0.5).
  heatmap::Palette Scale = Palette::Default;
  float Limit = 0;                // whole and half numbers, exact in a float
  shortText LegendTitle = "Exp";  // printable ASCII; see legendTitle
  bool ShowMissing = false;       // missing cells in missingColor, with a legend swatch
  int8_t Groups = 0;              // groups cut from the tree: 0 for min(n, 15), else min(n, k)
  bool GroupRing = false;         // a track inside the ring coloured by each row's group
  // With RowLabels, only the chosen rows' names, spread apart and joined to their rows.
  bool ChosenOnly = false;
  std::vector<int64_t> Chosen{};  // the chosen rows, as matrix row indices
  bool Highlight = false;         // mark the chosen rows and their names in the accent colour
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

// A label's baseline lies this many times its size below the middle of its line, so that
// the text is centred on the line through its anchor.
inline constexpr double baselineDrop = 0.359;

struct Label {
  std::string Text;       // the name as read
  std::string operand;    // PDF text operand
  Point Pos;              // baseline origin
  double Size = 0;        // points
  double Rotation = 0;    // degrees, counter-clockwise
  double dx = 0, dy = 0;  // Size * cos(Rotation), Size * sin(Rotation)
  RGB Color{0, 0, 0};     // of the text
};

// The ring as the layout draws it, for whoever must find its parts again. Radii are in units
// of `unit` points from the page centre, angles in degrees counter-clockwise from 3 o'clock.
// Row positions run from 0 to `rows` clockwise from 3 o'clock, one sector per row in
// display order; track positions run from 0 at the outer edge to `tracks`, one per column.
struct ring {
  // Points per radius unit. polar() scales by the two factors it is the product of instead;
  // they differ from this in the last bit, and both are kept where they are used.
  static constexpr double unit = 253.3333333333333;
  static constexpr double depth = 0.35;                     // of all tracks together
  static constexpr double depthPoints = 88.66666666666666;  // the same in points
  static constexpr double margin = 0.02;  // between the names and the ring, the ring and the tree
  static constexpr double treeDepth = 0.18;   // from the leaves to the root
  static constexpr double leastLeaves = 0.2;  // the leaves may lie no closer to the centre

  double gap = 0;       // degrees of the open sector just above 3 o'clock
  double rows = 0;      // row sectors
  double tracks = 0;    // column tracks, the first outermost
  double names = 0;     // where the row names start, outside the ring
  double outer = 0;     // outer edge of the first track
  double leaves = 0;    // the tree's leaves, inside the ring
  double nameSize = 0;  // points, of the row names; 0 when they are hidden
  // The group track between the cells and the tree, outer and inner edge; both 0 without
  // one. With it the leaves lie inside it.
  double groupOuter = 0, groupInner = 0;

  // The ring left inside row names of `nameSize` points of which the widest is `widest` em.
  static ring around(double nameSize, double widest, double gap, double rows, double tracks);
  // Whether the tree keeps its least room inside the ring; the layout refuses a ring that
  // does not.
  bool fits() const { return leaves >= leastLeaves; }

  // Angle of a row position; position j + 0.5 is the middle of row j's sector.
  double angleAt(double position) const { return 360 - ((position / rows) * (360 - gap)); }
  // Radius of a track position; position i + 0.5 is the middle of column i's track.
  double trackRadius(double position) const { return outer - ((position / tracks) * depth); }
  // Outer end of a row name `width` em long (a left-half name starts there).
  double nameEnd(double width) const { return ((width * nameSize) / unit) + names; }

  // The inverses: the row position at an angle in (0, 360], the track position at a radius.
  double positionAt(double angle) const { return (360 - angle) / (360 - gap) * rows; }
  double trackAt(double radius) const { return (outer - radius) / depth * tracks; }
  // Angle in (0, 360] and radius of a page point.
  static double angleOf(Point page);
  static double radiusOf(Point page);
};

struct Chart {
  std::string source;           // path of the CSV file; empty for data parsed from memory
  std::vector<Label> Rows;      // left-half labels first, then the others
  std::vector<Label> Columns;   // in matrix order, then the group track's numbers
  std::vector<Path> Paths;      // cells column by column, the dendrogram, the group track
  std::vector<Path> Marks;      // closed bands beside the ring over the highlighted rows
  std::vector<Path> Leaders;    // open lines from chosen names to their rows, 0.5 pt wide
  heatmap::Settings Settings;   // as laid out; Tree says whether a dendrogram was drawn
  heatmap::Settings Requested;  // as given to the layout, Tree as asked for
  heatmap::ring Ring;           // where the cells, names and tree were placed

  // A chart laid out with its paths on demand leaves Paths empty: this makes them again,
  // one at a time and in the same order, whenever it is called, and keeps their data alive.
  std::function<void(const std::function<void(const Path&)>&)> pathsOnDemand;
  uint64_t pathCount = 0, pointCount = 0;  // of all paths, however they are held
  uint64_t memoryLimit = 0;  // bytes the PDF file may take; 0: the process's memory budget

  // Hands every path in order to `take`, from Paths or made on demand.
  void eachPath(const std::function<void(const Path&)>& take) const;
  // How many paths and points the page draws: Paths (or the counts of those on demand), the
  // marks and the leaders; what the writers' size estimates rest on.
  struct drawnCount {
    uint64_t paths = 0, points = 0;
  };
  drawnCount drawn() const;

  // Writes the PDF to `path` through a temporary file renamed over the target.
  // Refuses an extension other than .pdf and the input file itself.
  [[nodiscard]] std::expected<void, Error> SavePDF(std::string_view path) const;
  // The whole PDF file.
  [[nodiscard]] std::expected<std::string, Error> pdf() const;
  // The uncompressed page content stream.
  std::string content() const;
};

// Lays out one matrix. Fails with "行名过长，8 英寸画布没有足够空间绘制聚类树。" when the
// longest row name, at its size, leaves less than 0.2 radius units for the tree (hidden
// names take no room; the error names the largest whole size below that fits), and with
// "图表过大：绘制需要约 X GB 内存，超出本机可用内存。" when the paths would not fit in the memory
// budget. With `keepAlive`, an owner of matrix, root and order, the paths are not kept but made on
// demand (Chart::pathsOnDemand). The paths and the PDF file may take `memoryLimit` bytes (0: the
// process's memory budget). `source` stays empty. Looks at `progress`'s token between paths.
// Kept paths are made on up to `threads` threads; the chart is the same.
[[nodiscard]] std::expected<Chart, Error> layoutChart(
    const Matrix& matrix, const node& root, const std::vector<int64_t>& order,
    const Settings& settings, std::shared_ptr<const void> keepAlive = nullptr,
    uint64_t memoryLimit = 0, const steps& progress = {}, int threads = 1);

// The refusal of a chart that would take `bytes` of memory to draw.
Error chartTooLarge(uint64_t bytes);

// A rough size of the paths of a chart of `matrix`, when there was no time to count them.
uint64_t chartMemory(const Matrix& matrix);

// The widest `glyphs` width among `names`, in ems.
double widestName(const std::vector<std::string>& names);

// Whether row names of which the widest measures `widest` em, written at `size` points,
// leave the tree its room: the ring that layoutChart makes of them fits.
bool rowNamesFit(double widest, double size);

// Page point at `angle` degrees and `radius` units (1 = ring::unit points) from the centre.
Point polar(double angle, double radius);

// A label of `size` points at the polar position, rotated by `rotation` degrees and moved
// `offset` points along its writing direction, centred on its line.
Label textAt(std::string_view text, double size, double radius, double angle, double rotation,
             double offset);

}  // namespace heatmap
