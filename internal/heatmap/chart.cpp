// chart.cpp: the circular layout. Every coordinate reaches the PDF and the preview, so each
// expression keeps its order of operations; reassociating any of them changes output bytes.
#include "internal/heatmap/chart.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <numbers>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "internal/heatmap/cpu.h"
#include "internal/heatmap/labels.h"
#include "internal/heatmap/memory.h"
#include "internal/heatmap/metrics.h"

namespace heatmap {
namespace {

constexpr double sampleStep = 0.012566370614359173;  // 2 pi / 500: arcs are sampled this finely
constexpr double columnOffset = 1.4173228346456692;  // half a millimetre, in points

constexpr RGB branchPalette[8] = {{0, 0, 0},      {223, 83, 107}, {97, 208, 79},  {34, 151, 230},
                                  {40, 226, 229}, {205, 11, 188}, {245, 199, 16}, {158, 158, 158}};

// The group track: its thickness in radius units, the room left between it and the cells and
// between it and the leaves, and the size of its numbers.
constexpr double groupDepth = 0.036, groupMargin = 0.01, groupLabelSize = 6.5;

// A group's track colour: its branch colour halfway to white, so that its black number reads
// on every group, the black ones included.
RGB groupTint(int64_t group) {
  const RGB c = group >= 1 ? branchPalette[(group - 1) % 8] : RGB{0, 0, 0};
  auto half = [](uint8_t v) { return static_cast<uint8_t>((v + 255 + 1) / 2); };
  return {half(c.R), half(c.G), half(c.B)};
}

// How the paths look beyond their geometry: the cells' colours, and the groups the branches
// and the group track take.
struct look {
  cellScale scale;
  bool showMissing = false;
  // Groups by node index for a chosen cut; null: the tree's own (node::group).
  std::shared_ptr<const std::vector<int64_t>> groups;
  bool groupTrack = false;
  double treeDepth = ring::treeDepth;
};

// A point before mapping: a row position and a radius parameter (track position or height).
struct place {
  double x, y;
};

Label labelAt(std::string_view text, std::string operand, double size, double radius, double angle,
              double rotation, double offset) {
  Point p = polar(angle, radius);
  double theta = (std::numbers::pi * rotation) / 180;
  double c = std::cos(theta), s = std::sin(theta);
  double dx = c * size, dy = s * size;
  Label label;
  label.Text = std::string(text);
  label.operand = std::move(operand);
  label.Pos = {((c * offset) + p.X) + (baselineDrop * dy),
               ((s * offset) + p.Y) - (baselineDrop * dx)};
  label.Size = size;
  label.Rotation = rotation;
  label.dx = dx;
  label.dy = dy;
  return label;
}

// polar() for a run of points whose angles repeat: the samples along a cell's radial
// edges share one angle, and each cell starts on the angle its neighbour ended on. The
// sine and cosine of the last two angles are kept; the same angle gives the same bits.
class polarMemo {
 public:
  Point at(double angle, double radius) {
    const entry& e = find(angle);
    return {((e.cos * radius) * 0.43981481481481477 + 0.5) * 576,
            ((radius * e.sin) * 0.43981481481481477 + 0.5) * 576};
  }

 private:
  struct entry {
    double angle, cos, sin;
  };
  const entry& find(double angle) {
    if (recent_[0].angle == angle) return recent_[0];
    if (recent_[1].angle == angle) return recent_[1];
    recent_[1] = recent_[0];
    const double a = (angle / 180) * std::numbers::pi;
    recent_[0] = {angle, std::cos(a), std::sin(a)};
    return recent_[0];
  }
  entry recent_[2] = {{std::nan(""), 0, 0}, {std::nan(""), 0, 0}};
};

// Makes paths one at a time and hands each to `take`, which may keep it (moving its points
// out) or only look at it. When only counting, no point is computed.
class pathMaker {
 public:
  pathMaker(const ring& ring, const std::function<void(Path&)>* take) : ring_(ring), take_(take) {}

  double angleAt(double x) const { return ring_.angleAt(x); }

  // One path through `points`, each edge sampled along its arc unless `straight`.
  // Every sample is computed from the formula, the last of an edge included, so that the
  // corners come out exactly as the neighbouring edges compute them.
  template <typename Radius>
  void add(bool closed, bool straight, bool skipFirst, Radius radius,
           std::initializer_list<place> points, RGB color) {
    const place* p = points.begin();
    const std::size_t edges = points.size() - 1;
    std::size_t counts[4];  // cells have four edges, branches one
    std::size_t total = skipFirst ? 0 : 1;
    for (std::size_t e = 0; e < edges; ++e) {
      counts[e] = straight ? 1 : samples(p[e], p[e + 1], radius);
      total += counts[e];
    }
    ++paths_;
    points_ += total;
    if (take_ == nullptr) return;
    Path& path = path_;
    path.Points.clear();
    path.Points.reserve(total);
    if (!skipFirst) path.Points.push_back(polar_.at(angleAt(p[0].x), radius(p[0].y)));
    for (std::size_t e = 0; e < edges; ++e) {
      const place from = p[e], to = p[e + 1];
      const double c = static_cast<double>(counts[e]);
      for (std::size_t m = 1; m <= counts[e]; ++m) {
        double s = static_cast<double>(m) / c;
        path.Points.push_back(polar_.at(angleAt((s * (to.x - from.x)) + from.x),
                                        radius(((to.y - from.y) * s) + from.y)));
      }
    }
    path.Color = color;
    path.Closed = closed;
    (*take_)(path);
  }

  std::size_t paths() const { return paths_; }
  std::size_t points() const { return points_; }

 private:
  template <typename Radius>
  std::size_t samples(place from, place to, Radius radius) const {
    double da = (std::abs(angleAt(from.x) - angleAt(to.x)) / 180) * std::numbers::pi;
    double dr = radius(to.y) - radius(from.y);
    return static_cast<std::size_t>(std::trunc(std::sqrt(da * da + dr * dr) / sampleStep)) + 1;
  }

  const ring& ring_;
  const std::function<void(Path&)>* take_;
  Path path_;  // reused, so that a taker that keeps nothing costs one buffer in all
  std::size_t paths_ = 0, points_ = 0;
  polarMemo polar_;
};

// Each child's radial branch up to its parent's height and the arc over to the parent,
// then the same for the children's subtrees. An explicit stack keeps the order of the
// recursive description (all of a node's branches before any grandchild's) without
// recursing: a chain-shaped tree of 20,000 rows would overflow the call stack.
// Returns false when the token stopped it.
template <typename Radius>
bool drawBranches(const node& root, pathMaker& paths, Radius radius,
                  const std::vector<int64_t>* groups, const steps& progress) {
  std::vector<const node*> pending{&root};
  while (!pending.empty()) {
    if (progress.cancelled()) return false;
    const node& parent = *pending.back();
    pending.pop_back();
    for (const auto& child : parent.children) {
      const int64_t group = groups == nullptr ? child->group : (*groups)[size_t(child->index)];
      RGB color = group >= 1 ? branchPalette[(group - 1) % 8] : RGB{0, 0, 0};
      paths.add(false, true, false, radius, {{child->x, child->height}, {child->x, parent.height}},
                color);
      paths.add(false, false, false, radius, {{child->x, parent.height}, {parent.x, parent.height}},
                color);
    }
    for (auto child = parent.children.rbegin(); child != parent.children.rend(); ++child)
      pending.push_back(child->get());
  }
  return true;
}

// The chart's paths in their order: the cells column by column, then the dendrogram. Returns
// false when the token stopped it.
// Which of a chart's paths one call makes: the cells of columns [from, to), then with
// `rest` the tree and the group bands. A chart's paths are the cells column by column, then
// the rest; parts made apart and joined in that order give the same paths.
struct pathPart {
  std::size_t from, to;
  bool rest;
};

bool makePaths(const Matrix& matrix, const node& root, const std::vector<int64_t>& order,
               const ring& ring, bool drawTree, const look& how, const pathPart& part,
               pathMaker& paths, const steps& progress = {}) {
  const std::size_t n = order.size();
  auto trackRadius = [&ring](double y) { return ring.trackRadius(y); };
  for (std::size_t i = part.from; i < part.to; ++i) {
    const double y = static_cast<double>(i);
    bool first = true;
    for (std::size_t j = 0; j < n; ++j) {
      if (progress.cancelled()) return false;
      const auto row = static_cast<std::size_t>(order[j]);
      RGB color = how.showMissing && matrix.isMissing(row, i) ? missingColor
                                                              : how.scale(matrix.Values[row][i]);
      if (color == RGB{255, 255, 255}) continue;  // white: the page shows through
      const double x = static_cast<double>(j);
      const place c0{x, y}, c1{x + 1, y}, c2{x + 1, y + 1}, c3{x, y + 1};
      // Only a column's first cell starts on its corner c3; the others start one sample in.
      // Every cell ends on c3, so the filled shape is the same, and the page stream holds
      // exactly these points.
      paths.add(true, false, !first, trackRadius, {c3, c0, c1, c2, c3}, color);
      first = false;
    }
  }
  if (!part.rest) return true;

  if (drawTree) {
    const double height = root.height, depth = how.treeDepth;
    auto treeRadius = [&ring, height, depth](double y) {
      return ring.leaves - ((y / height) * depth);
    };
    if (!drawBranches(root, paths, treeRadius, how.groups.get(), progress)) return false;
  }

  if (how.groupTrack) {
    // One closed band per run of rows in the same group, in display order.
    auto groupRadius = [&ring](double y) {
      return ring.groupOuter - (y * (ring.groupOuter - ring.groupInner));
    };
    const std::vector<int64_t>& groups = *how.groups;
    for (std::size_t j = 0; j < n;) {
      if (progress.cancelled()) return false;
      const int64_t group = groups[static_cast<std::size_t>(order[j])];
      std::size_t end = j + 1;
      while (end < n && groups[static_cast<std::size_t>(order[end])] == group) ++end;
      const double a = static_cast<double>(j), b = static_cast<double>(end);
      paths.add(true, false, false, groupRadius, {{a, 1}, {a, 0}, {b, 0}, {b, 1}, {a, 1}},
                groupTint(group));
      j = end;
    }
  }
  return true;
}

// The parts of a chart's paths for `threads` threads: the columns shared out, the tree and
// group bands with the last part, which gets fewer columns for them.
std::vector<pathPart> pathParts(std::size_t columns, int threads) {
  const std::size_t count = std::clamp<std::size_t>(std::size_t(std::max(threads, 1)), 1,
                                                    std::max<std::size_t>(columns, 1));
  if (count == 1) return {{0, columns, true}};
  // The tree has about one branch and one arc per row, each longer than a cell: about a
  // column and a half's work.
  const double shares = double(columns) + 1.5, each = shares / double(count);
  std::vector<pathPart> parts;
  std::size_t from = 0;
  for (std::size_t p = 0; p < count; ++p) {
    const bool last = p + 1 == count;
    const std::size_t to = last
                               ? columns
                               : std::clamp<std::size_t>(
                                     std::size_t(std::lround(each * double(p + 1))), from, columns);
    parts.push_back({from, to, last});
    from = to;
  }
  return parts;
}

// Runs `make(p)` for each part p, the first on this thread and the others on threads of
// their own (on this one when none can be started); false when any returned false. What a
// part throws (running out of memory) is thrown here, once all have ended.
bool eachPart(std::size_t parts, const std::function<bool(std::size_t)>& make) {
  std::vector<char> made(parts, 0);
  std::vector<std::exception_ptr> thrown(parts);
  auto run = [&](std::size_t p) {
    try {
      made[p] = make(p);
    } catch (...) {
      thrown[p] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(parts);
  for (std::size_t p = 1; p < parts; ++p) {
    try {
      helpers.emplace_back(run, p);
    } catch (const std::system_error&) {  // the system's limit of threads
      run(p);
    }
  }
  run(0);
  for (std::thread& t : helpers) t.join();
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
  return std::all_of(made.begin(), made.end(), [](char ok) { return ok != 0; });
}

}  // namespace

// Widths are whole thousandths of an em and a product rounds monotonically, so the size times
// the widest width is the largest of the names' sizes times their widths.
ring ring::around(double nameSize, double widest, double gap, double rows, double tracks) {
  ring r;
  r.gap = gap;
  r.rows = rows;
  r.tracks = tracks;
  r.nameSize = nameSize;
  r.names = 1 - (nameSize * widest) / unit;
  r.outer = r.names - margin;
  r.leaves = (r.outer - depth) - margin;
  return r;
}

double ring::angleOf(Point page) {
  const double angle =
      std::atan2(page.Y - pageSide / 2, page.X - pageSide / 2) * 180 / std::numbers::pi;
  return angle <= 0 ? angle + 360 : angle;
}

double ring::radiusOf(Point page) {
  return std::hypot(page.X - pageSide / 2, page.Y - pageSide / 2) / unit;
}

Point polar(double angle, double radius) {
  double a = (angle / 180) * std::numbers::pi;
  return {((std::cos(a) * radius) * 0.43981481481481477 + 0.5) * 576,
          ((radius * std::sin(a)) * 0.43981481481481477 + 0.5) * 576};
}

double widestName(const std::vector<std::string>& names) {
  double widest = 0;
  for (const std::string& name : names) widest = std::max(widest, glyphs(name).width);
  return widest;
}

bool rowNamesFit(double widest, double size) { return ring::around(size, widest, 0, 0, 0).fits(); }

Label textAt(std::string_view text, double size, double radius, double angle, double rotation,
             double offset) {
  return labelAt(text, glyphs(text).operand, size, radius, angle, rotation, offset);
}

namespace {

uint64_t pathMemory(uint64_t paths, uint64_t points) {
  // Each path's vector, its point buffer and the allocator's header of it.
  return paths * (sizeof(Path) + 16) + points * sizeof(Point);
}

// Each group's number upright in the middle of its band, where the band is long enough.
void groupNumbers(const std::vector<int64_t>& groups, const std::vector<int64_t>& order,
                  const ring& ring, std::vector<Label>& out) {
  const std::size_t n = order.size();
  const double radius = (ring.groupOuter + ring.groupInner) / 2;
  for (std::size_t j = 0; j < n;) {
    const int64_t group = groups[static_cast<std::size_t>(order[j])];
    std::size_t end = j + 1;
    while (end < n && groups[static_cast<std::size_t>(order[end])] == group) ++end;
    const std::string text = std::to_string(group);
    const double width = glyphs(text).width * groupLabelSize;
    const double arc = (static_cast<double>(end - j) / ring.rows) * (360 - ring.gap) *
                       std::numbers::pi / 180 * radius * ring::unit;
    if (group > 0 && arc >= width + 2) {
      const double angle = ring.angleAt((static_cast<double>(j) + static_cast<double>(end)) / 2);
      out.push_back(textAt(text, groupLabelSize, radius, angle, 0, -width / 2));
    }
    j = end;
  }
}

}  // namespace

Error chartTooLarge(uint64_t bytes) {
  return Error("图表过大：绘制需要约 " + readableSize(bytes) + " 内存，超出本机可用内存。",
               ErrorKind::TooLarge);
}

uint64_t chartMemory(const Matrix& matrix) {
  // A cell of a ring sector is sampled about every 0.72 degrees along its two arcs.
  const uint64_t cells = uint64_t(matrix.Rows.size()) * matrix.Columns.size();
  const uint64_t pointsPerCell = 2 * (500 / std::max<uint64_t>(1, matrix.Rows.size()) + 2);
  return pathMemory(cells, cells * pointsPerCell);
}

Chart::drawnCount Chart::drawn() const {
  drawnCount count{pathCount, pointCount};
  if (!pathsOnDemand) {
    count = {Paths.size(), 0};
    for (const Path& p : Paths) count.points += p.Points.size();
  }
  count.paths += Marks.size() + Leaders.size();
  for (const std::vector<Path>* extra : {&Marks, &Leaders}) {
    for (const Path& p : *extra) count.points += p.Points.size();
  }
  return count;
}

void Chart::eachPath(const std::function<void(const Path&)>& take) const {
  if (pathsOnDemand) {
    pathsOnDemand(take);
    return;
  }
  for (const Path& path : Paths) take(path);
}

std::expected<Chart, Error> layoutChart(const Matrix& matrix, const node& root,
                                        const std::vector<int64_t>& order, const Settings& settings,
                                        std::shared_ptr<const void> keepAlive, uint64_t memoryLimit,
                                        const steps& progress, int threads) {
  // The studio lays out on the thread that has just painted.
  clearUpperVectors();
  const double gap = settings.Gap, labelSize = settings.LabelSize;
  const bool drawTree = settings.Tree && root.height > 0;

  // The row band must leave room for the tree whether or not it is drawn, so that turning
  // the tree off never changes where the ring lies. Hidden names take no room at all, and
  // with only the chosen names shown only they count.
  const std::size_t n = order.size(), k = matrix.Columns.size();
  const bool chosenOnly = settings.RowLabels && settings.ChosenOnly;
  std::vector<int64_t> chosen;
  if (chosenOnly || settings.Highlight) {
    chosen = chosenPositions(order, matrix.Rows.size(), settings.Chosen);
  }
  std::vector<glyphRun> names;
  std::vector<double> chosenWidths;
  double widest = 0;
  if (chosenOnly) {
    chosenWidths.reserve(chosen.size());
    for (int64_t j : chosen) {
      chosenWidths.push_back(glyphs(matrix.Rows[static_cast<std::size_t>(order[j])]).width);
      widest = std::max(widest, chosenWidths.back());
    }
  } else if (settings.RowLabels) {
    names.reserve(matrix.Rows.size());
    for (const std::string& name : matrix.Rows) {
      names.push_back(glyphs(name));
      widest = std::max(widest, names.back().width);
    }
  }
  chosenLayout spread;
  if (chosenOnly) {
    spread = placeChosen(matrix, order, chosen, chosenWidths, settings.RowLabelSize, gap,
                         settings.Highlight);
  }
  const ring plainRing = chosenOnly
                             ? spread.Ring
                             : ring::around(settings.RowLabels ? settings.RowLabelSize : 0, widest,
                                            gap, static_cast<double>(n), static_cast<double>(k));
  if (!plainRing.fits()) {
    // Only shown names can fail: hidden ones take no room. The caller may offer a retry.
    Error tooLong("行名过长，8 英寸画布没有足够空间绘制聚类树。", ErrorKind::RowNamesTooLong);
    for (int size = int(std::ceil(settings.RowLabelSize)) - 1; size >= 1; --size) {
      if (chosenOnly ? chosenRing(size, widest, 0, 0, 0).fits() : rowNamesFit(widest, size)) {
        tooLong.FittingRowLabelSize = size;
        break;
      }
    }
    return std::unexpected(std::move(tooLong));
  }

  Chart chart;
  chart.Settings = settings;
  chart.Settings.Tree = drawTree;
  chart.Requested = settings;

  look appearance;
  appearance.scale = cellScale(settings.Scale, settings.Limit);
  appearance.showMissing = settings.ShowMissing;
  const bool grouped = root.height > 0;
  if (grouped && (settings.Groups > 0 || settings.GroupRing)) {
    appearance.groups = std::make_shared<const std::vector<int64_t>>(
        nodeGroups(root, static_cast<int64_t>(order.size()), settings.Groups));
  }
  ring ring = plainRing;
  if (grouped && settings.GroupRing) {
    // Inside the cells, where the branches meet their rows; the tree moves in to make room,
    // and grows shallower only when it would reach the centre.
    appearance.groupTrack = true;
    ring.groupOuter = (ring.outer - ring::depth) - groupMargin;
    ring.groupInner = ring.groupOuter - groupDepth;
    ring.leaves = ring.groupInner - ring::margin;
    appearance.treeDepth = std::min(ring::treeDepth, ring.leaves - ring::margin);
  }
  chart.Ring = ring;

  // Left-half names are turned over to read left to right; they all come first.
  if (chosenOnly) {
    chart.Rows = std::move(spread.Labels);
    chart.Leaders = std::move(spread.Leaders);
  }
  chart.Rows.reserve(settings.RowLabels && !chosenOnly ? n : 0);
  std::vector<bool> marked;
  if (settings.Highlight && !chosenOnly) {
    marked.assign(n, false);
    for (int64_t j : chosen) marked[static_cast<std::size_t>(j)] = true;
  }
  for (bool leftPass : {true, false}) {
    if (!settings.RowLabels || chosenOnly) break;
    for (std::size_t j = 0; j < n; ++j) {
      double b = ring.angleAt(static_cast<double>(j) + 0.5);
      bool left = 90 <= b && b < 270;
      if (left != leftPass) continue;
      const std::size_t row = static_cast<std::size_t>(order[j]);
      const glyphRun& name = names[row];
      if (left) {
        chart.Rows.push_back(labelAt(matrix.Rows[row], name.operand, ring.nameSize,
                                     ring.nameEnd(name.width), b, b - 180, 0));
      } else {
        chart.Rows.push_back(
            labelAt(matrix.Rows[row], name.operand, ring.nameSize, ring.names, b, b, 0));
      }
      if (!marked.empty() && marked[j]) chart.Rows.back().Color = accentColor;
    }
  }
  if (settings.Highlight) chart.Marks = highlightBands(ring, chosen);

  // The paths cost far more than the rest: counted first, so that a chart too large for the
  // memory left is refused before any is made.
  // In parts on up to `threads` threads; a part's own counter and list, joined in order.
  const std::vector<pathPart> parts =
      keepAlive == nullptr ? pathParts(k, threads) : pathParts(k, 1);
  std::vector<pathMaker> counters(parts.size(), pathMaker(ring, nullptr));
  if (!eachPart(parts.size(), [&](std::size_t p) {
        return makePaths(matrix, root, order, ring, drawTree, appearance, parts[p], counters[p],
                         progress);
      })) {
    return std::unexpected(cancelledError());
  }
  std::size_t pathCount = 0, pointCount = 0;
  for (const pathMaker& c : counters) {
    pathCount += c.paths();
    pointCount += c.points();
  }
  chart.memoryLimit = memoryLimit;
  chart.pathCount = pathCount;
  chart.pointCount = pointCount;
  if (keepAlive == nullptr) {
    const uint64_t needed = pathMemory(pathCount, pointCount);
    if (!memoryAllowance(memoryLimit).allows(needed)) {
      return std::unexpected(chartTooLarge(needed));
    }
    std::vector<std::vector<Path>> made(parts.size());
    if (!eachPart(parts.size(), [&](std::size_t p) {
          std::vector<Path>& list = p == 0 ? chart.Paths : made[p];
          list.reserve(p == 0 ? pathCount : counters[p].paths());
          const std::function<void(Path&)> keep = [&list](Path& path) {
            list.push_back(std::move(path));
          };
          pathMaker paths(ring, &keep);
          return makePaths(matrix, root, order, ring, drawTree, appearance, parts[p], paths,
                           progress);
        })) {
      return std::unexpected(cancelledError());
    }
    for (std::size_t p = 1; p < parts.size(); ++p) {
      std::move(made[p].begin(), made[p].end(), std::back_inserter(chart.Paths));
    }
  } else {
    // Made again, one at a time, whenever the chart is written; `keepAlive` owns the data.
    chart.pathsOnDemand = [keepAlive, &matrix, &root, &order, ring, drawTree,
                           appearance](const std::function<void(const Path&)>& take) {
      const std::function<void(Path&)> give = [&take](Path& path) { take(path); };
      pathMaker paths(ring, &give);
      makePaths(matrix, root, order, ring, drawTree, appearance, {0, matrix.Columns.size(), true},
                paths);
    };
  }

  const double size = std::min(labelSize, ring::depthPoints / ring.tracks);
  chart.Columns.reserve(k);
  for (std::size_t i = 0; i < k; ++i) {
    const double radius = ring.trackRadius(static_cast<double>(i) + 0.5);
    chart.Columns.push_back(textAt(matrix.Columns[i], size, radius, gap, gap - 90, columnOffset));
  }
  if (appearance.groupTrack) groupNumbers(*appearance.groups, order, ring, chart.Columns);
  return chart;
}

}  // namespace heatmap
