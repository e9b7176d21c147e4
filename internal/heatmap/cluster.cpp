// cluster.cpp: complete-linkage clustering of the rows of a matrix.
#include "internal/heatmap/cluster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace heatmap {

namespace {

constexpr int64_t maxGroups = 15;

// The complete-linkage distances between the live clusters, one double per pair of slots
// a < b, row by row. Nothing else of size n^2 is kept.
class triangle {
 public:
  explicit triangle(const std::vector<std::vector<double>>& values)
      : rows_(values.size()), starts_(values.size()) {
    const size_t n = rows_;
    for (size_t a = 0; a < n; ++a) starts_[a] = a * n - a * (a + 1) / 2;
    cells_ = std::make_unique_for_overwrite<double[]>(n * (n - 1) / 2);

    // Column-major copy, so that one row of the triangle is filled column by column in a
    // loop the compiler can vectorise. Every pair still sums its squares from 0 in column
    // order, exactly as a pair-at-a-time loop would.
    const size_t columns = values[0].size();
    std::vector<double> byColumn(columns * n);
    for (size_t r = 0; r < n; ++r)
      for (size_t c = 0; c < columns; ++c) byColumn[c * n + r] = values[r][c];

    for (size_t a = 0; a + 1 < n; ++a) {
      double* row = &cells_[starts_[a]];
      const size_t width = n - a - 1;
      std::fill(row, row + width, 0.0);
      for (size_t c = 0; c < columns; ++c) {
        const double x = values[a][c];
        const double* other = &byColumn[c * n + a + 1];
        for (size_t b = 0; b < width; ++b) {
          const double d = x - other[b];
          row[b] += d * d;
        }
      }
      for (size_t b = 0; b < width; ++b) row[b] = std::sqrt(row[b]);
    }
  }

  // The entry of slots a and b, in either order; a != b.
  double& at(int64_t a, int64_t b) {
    if (a > b) std::swap(a, b);
    return cells_[starts_[size_t(a)] + size_t(b - a - 1)];
  }

 private:
  size_t rows_;
  std::vector<size_t> starts_;
  std::unique_ptr<double[]> cells_;
};

// The merges, in the order that always takes the live pair with the smallest
// (distance, lower slot, upper slot). Each live slot caches the best pair it leads: the
// smallest (distance, upper slot) over the live slots above it. Since merges only ever raise
// a distance, a cached best stays right until its upper slot dies or its own distance rises,
// so most merges rescan only the row of the merged slot.
class agglomeration {
 public:
  explicit agglomeration(const Matrix& matrix)
      : distances_(matrix.Values),
        n_(int64_t(matrix.Values.size())),
        bestDistance_(size_t(n_)),
        bestUpper_(size_t(n_)) {
    live_.reserve(size_t(n_));
    for (int64_t s = 0; s < n_; ++s) live_.push_back(s);
    for (int64_t s = 0; s < n_; ++s) rescan(s, size_t(s));
  }

  // Merges the pair to take next and returns its lower and upper slot and distance.
  struct merge {
    int64_t lower, upper;
    double distance;
  };
  merge next() {
    int64_t lower = -1;
    double distance = 0;
    for (int64_t a : live_) {
      if (bestUpper_[size_t(a)] < 0) continue;
      if (lower < 0 || bestDistance_[size_t(a)] < distance) {
        lower = a;
        distance = bestDistance_[size_t(a)];
      }
    }
    const int64_t upper = bestUpper_[size_t(lower)];
    update(lower, upper);
    return {lower, upper, distance};
  }

 private:
  // Complete linkage: slot i takes over slot j, and its distance to every other live slot
  // becomes the larger of the two. Only a strict increase is stored.
  void update(int64_t i, int64_t j) {
    live_.erase(std::lower_bound(live_.begin(), live_.end(), j));
    stale_.clear();
    for (int64_t l : live_) {
      if (l == i) continue;
      double& toI = distances_.at(l, i);
      const double toJ = distances_.at(l, j);
      const int64_t best = bestUpper_[size_t(l)];
      if (toJ > toI) {
        toI = toJ;
        if (l < i && best == i) stale_.push_back(l);
      }
      // Rows above i need no check: row i is rescanned anyway.
      if (l < j && best == j) stale_.push_back(l);
    }
    stale_.push_back(i);
    for (int64_t l : stale_) {
      const auto at = std::lower_bound(live_.begin(), live_.end(), l);
      rescan(l, size_t(at - live_.begin()));
    }
  }

  // Finds the best pair that slot a, at position `at` in the live list, leads. Ties go to
  // the smaller upper slot.
  void rescan(int64_t a, size_t at) {
    int64_t upper = -1;
    double distance = 0;
    for (size_t p = at + 1; p < live_.size(); ++p) {
      const int64_t b = live_[p];
      const double d = distances_.at(a, b);
      if (upper < 0 || d < distance) {
        upper = b;
        distance = d;
      }
    }
    bestUpper_[size_t(a)] = upper;
    bestDistance_[size_t(a)] = distance;
  }

  triangle distances_;
  int64_t n_;
  std::vector<int64_t> live_;  // the live slots, ascending
  std::vector<double> bestDistance_;
  std::vector<int64_t> bestUpper_;  // -1 when no live slot lies above
  std::vector<int64_t> stale_;      // rows to rescan after a merge; kept to reuse its storage
};

bool indistinguishable(const std::vector<std::vector<double>>& values) {
  for (const auto& row : values)
    if (!std::equal(row.begin(), row.end(), values[0].begin(), values[0].end())) return false;
  return true;
}

}  // namespace

node::~node() {
  // Unlink the descendants into a list first, so that each one is destroyed childless.
  std::vector<std::unique_ptr<node>> pending = std::move(children);
  while (!pending.empty()) {
    std::unique_ptr<node> last = std::move(pending.back());
    pending.pop_back();
    for (auto& child : last->children) pending.push_back(std::move(child));
    last->children.clear();
  }
}

std::vector<int64_t> walk(node& root, int64_t rows) {
  const int64_t cut = 2 * rows - std::min(rows, maxGroups);
  std::vector<int64_t> order;
  order.reserve(size_t(rows));
  int64_t groups = 0;

  struct frame {
    node* at;
    int64_t group;  // the group handed down from the parent
    bool entered;   // the children are on the stack or done
  };
  std::vector<frame> stack{{&root, 0, false}};
  while (!stack.empty()) {
    frame& top = stack.back();
    node& at = *top.at;
    if (top.entered) {
      at.x = (at.children[0]->x + at.children[1]->x) * 0.5;
      stack.pop_back();
      continue;
    }
    int64_t group = top.group;
    if (group == 0 && at.index < cut) group = ++groups;
    at.group = group;
    if (at.children.empty()) {
      at.x = double(order.size()) + 0.5;
      order.push_back(at.index);
      stack.pop_back();
      continue;
    }
    top.entered = true;
    // Pushing may move the stack, so `top` is not used past this point.
    node* first = at.children[0].get();
    node* second = at.children[1].get();
    stack.push_back({second, group, false});
    stack.push_back({first, group, false});
  }
  return order;
}

std::expected<clustering, Error> cluster(const Matrix& matrix) {
  const auto& values = matrix.Values;
  if (values.empty()) return std::unexpected(Error("没有可绘制的数据。"));

  const int64_t n = int64_t(values.size());
  clustering result;
  if (indistinguishable(values)) {
    result.root = std::make_unique<node>();
    result.order.resize(size_t(n));
    for (int64_t r = 0; r < n; ++r) result.order[size_t(r)] = r;
    return result;
  }

  std::vector<std::unique_ptr<node>> slots(static_cast<size_t>(n));
  for (int64_t r = 0; r < n; ++r) {
    slots[size_t(r)] = std::make_unique<node>();
    slots[size_t(r)]->index = r;
  }
  {
    agglomeration merges(matrix);
    for (int64_t k = 0; k + 1 < n; ++k) {
      const auto [i, j, distance] = merges.next();
      auto merged = std::make_unique<node>();
      merged->index = n + k;
      merged->height = distance;
      auto first = std::move(slots[size_t(i)]);
      auto second = std::move(slots[size_t(j)]);
      if (second->index < first->index) std::swap(first, second);
      merged->children.push_back(std::move(first));
      merged->children.push_back(std::move(second));
      slots[size_t(i)] = std::move(merged);
    }
  }  // frees the triangle

  result.root = std::move(slots[0]);
  result.order = walk(*result.root, n);
  return result;
}

}  // namespace heatmap
