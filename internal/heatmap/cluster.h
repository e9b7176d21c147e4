// cluster.h: complete-linkage clustering of the rows of a matrix.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "internal/heatmap/error.h"
#include "internal/heatmap/matrix.h"
#include "internal/heatmap/steps.h"

namespace heatmap {

// A dendrogram node. A parent owns its children; destroying a tree never recurses,
// so trees of any depth are safe.
struct node {
  int64_t index = 0;  // a leaf: its row; a merge: n + the merge's number
  int64_t group = 0;  // 1..15 on or below the cut, 0 above it
  double height = 0;  // 0 for a leaf; the merge distance otherwise
  double x = 0;       // position in leaf slots (display position + 0.5 for a leaf)
  std::vector<std::unique_ptr<node>> children;  // none, or two with the smaller index first

  node() = default;
  node(const node&) = delete;
  node& operator=(const node&) = delete;
  ~node();
};

// The most groups the tree is cut into; a matrix of fewer rows has one group per row.
inline constexpr int64_t maxGroups = 15;

struct clustering {
  std::unique_ptr<node> root;  // the bare root (all fields 0) when no two rows differ
  std::vector<int64_t> order;  // display order: a permutation of the row indices
};

// Clusters the rows by Euclidean distance with complete linkage, cuts the tree into
// min(n, 15) groups and lays the leaves out. Fails for a matrix without rows, and with
// "数据行数过多（N 行），聚类需要约 X GB 内存，超出本机可用内存。" before allocating anything
// large when it would take more than `memoryLimit` bytes (0: the process's memory budget,
// memory.h). Looks at `progress`'s token after each row of distances and between merges, and
// reports the share of the expected time spent.
[[nodiscard]] std::expected<clustering, Error> cluster(const Matrix& matrix,
                                                       uint64_t memoryLimit = 0,
                                                       const steps& progress = {});

// The expected time of clustering `rows` rows of `columns` values, in nanoseconds of one
// core of today's machines, and the share of it that the distances take: the weights of the
// steps of a progress report.
double clusterTime(int64_t rows, int64_t columns);
double distanceShare(int64_t rows, int64_t columns);

// Bytes that clustering `rows` rows of `columns` values takes at its peak: the distance
// triangle and a few arrays per row.
uint64_t clusterMemory(int64_t rows, int64_t columns);

// Whether the distance triangle's memory is kept after a clustering for the next one of the
// same or a smaller size (off by default). A process that clusters one file after another
// saves mapping and first touching it again (1.7 s of 4.3 s at 20,000 rows), for holding it
// between files; turning it off returns what is kept.
void keepTriangleMemory(bool keep);

// Numbers the groups of a finished tree over `rows` rows (cut into min(rows, 15) groups),
// sets every node's `x` and returns the leaves in display order. Walks with its own stack,
// so trees of any depth are safe.
std::vector<int64_t> walk(node& root, int64_t rows);

// The groups of a cut into min(rows, groups) groups (0: maxGroups, the cut `walk` makes), numbered
// as `walk` numbers them: 1.. from left to right in display order, 0 above the cut. Indexed
// by node index (rows leaves, then rows - 1 merges); all 0 for the bare root. The tree is
// only read.
std::vector<int64_t> nodeGroups(const node& root, int64_t rows, int64_t groups);

// The same for the rows alone: the group of each row index.
std::vector<int64_t> rowGroups(const node& root, int64_t rows, int64_t groups);

// How many groups such a cut makes: 0 when the rows cannot be told apart.
int64_t groupCount(const node& root, int64_t rows, int64_t groups);

}  // namespace heatmap
