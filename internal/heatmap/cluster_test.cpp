#include "internal/heatmap/cluster.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>

#include "demo_csv.h"
#include "internal/heatmap/document.h"
#include "internal/heatmap/memory.h"

// Live allocations of plain operator new in this program, so that a test can see what
// a destructor frees.
namespace {
std::atomic<long> liveAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  liveAllocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}
// GCC takes the free of what operator new returned for a mismatch; here new is malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  liveAllocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
#pragma GCC diagnostic pop
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace heatmap {
namespace {

Matrix matrixOf(std::vector<std::vector<double>> values) {
  Matrix m;
  for (size_t r = 0; r < values.size(); ++r)
    m.Rows.push_back(std::string(1, 'r').append(std::to_string(r + 1)));
  for (size_t c = 0; c < values[0].size(); ++c)
    m.Columns.push_back(std::string(1, 'S').append(std::to_string(c + 1)));
  m.Values = std::move(values);
  return m;
}

// A plain sample z-score; rows that are shifted or scaled copies of each other come out
// identical, which is what makes ties.
std::vector<double> zscore(std::vector<double> row) {
  double sum = 0;
  for (double v : row) sum += v;
  const double mean = sum / double(row.size());
  double squares = 0;
  for (double& v : row) {
    v -= mean;
    squares += v * v;
  }
  const double s = std::sqrt(squares / double(row.size() - 1));
  for (double& v : row) v = s == 0 ? 0 : v / s;
  return row;
}

clustering mustCluster(const Matrix& m) {
  auto result = cluster(m);
  EXPECT_TRUE(result.has_value());
  return std::move(*result);
}

std::vector<const node*> nodesOf(const node& root) {
  std::vector<const node*> all{&root};
  for (size_t p = 0; p < all.size(); ++p)
    for (const auto& child : all[p]->children) all.push_back(child.get());
  return all;
}

const node* find(const node& root, int64_t index) {
  for (const node* at : nodesOf(root))
    if (at->index == index) return at;
  return nullptr;
}

// The merge loop as first described: every candidate pair in a binary min-heap, stale
// candidates skipped when they come out. The fast loop must build the same tree.
clustering referenceCluster(const Matrix& m) {
  const auto& v = m.Values;
  const int64_t n = int64_t(v.size());
  clustering result;
  bool same = true;
  for (const auto& row : v) same = same && row == v[0];
  if (same) {
    result.root = std::make_unique<node>();
    for (int64_t r = 0; r < n; ++r) result.order.push_back(r);
    return result;
  }
  struct pair {
    int64_t i, j;
    double d;
  };
  auto greater = [](const pair& a, const pair& b) {  // std heaps keep the largest on top
    if (a.d != b.d) return a.d > b.d;
    if (a.i != b.i) return a.i > b.i;
    return a.j > b.j;
  };
  std::vector<std::vector<double>> t(n, std::vector<double>(n));
  std::vector<pair> heap;
  for (int64_t a = 0; a + 1 < n; ++a)
    for (int64_t b = a + 1; b < n; ++b) {
      double sum = 0;
      for (size_t c = 0; c < v[a].size(); ++c) sum += (v[a][c] - v[b][c]) * (v[a][c] - v[b][c]);
      t[a][b] = t[b][a] = std::sqrt(sum);
      heap.push_back({a, b, t[a][b]});
    }
  std::make_heap(heap.begin(), heap.end(), greater);
  std::vector<std::unique_ptr<node>> slots(n);
  for (int64_t r = 0; r < n; ++r) {
    slots[r] = std::make_unique<node>();
    slots[r]->index = r;
  }
  for (int64_t k = 0; k + 1 < n; ++k) {
    pair p;
    do {
      std::pop_heap(heap.begin(), heap.end(), greater);
      p = heap.back();
      heap.pop_back();
    } while (!slots[p.i] || !slots[p.j] || p.d != t[p.i][p.j]);
    auto merged = std::make_unique<node>();
    merged->index = n + k;
    merged->height = p.d;
    auto a = std::move(slots[p.i]), b = std::move(slots[p.j]);
    if (b->index < a->index) std::swap(a, b);
    merged->children.push_back(std::move(a));
    merged->children.push_back(std::move(b));
    slots[p.i] = std::move(merged);
    for (int64_t l = 0; l < n; ++l) {
      if (l == p.i || !slots[l] || t[l][p.j] <= t[l][p.i]) continue;
      t[l][p.i] = t[p.i][l] = t[l][p.j];
      heap.push_back({std::min(l, p.i), std::max(l, p.i), t[l][p.i]});
      std::push_heap(heap.begin(), heap.end(), greater);
    }
  }
  result.root = std::move(slots[0]);
  result.order = walk(*result.root, n);
  return result;
}

void expectSameTree(const node& got, const node& want) {
  std::vector<std::pair<const node*, const node*>> pending{{&got, &want}};
  while (!pending.empty()) {
    auto [g, w] = pending.back();
    pending.pop_back();
    ASSERT_EQ(g->index, w->index);
    ASSERT_EQ(g->group, w->group) << "node " << w->index;
    ASSERT_EQ(g->height, w->height) << "node " << w->index;
    ASSERT_EQ(g->x, w->x) << "node " << w->index;
    ASSERT_EQ(g->children.size(), w->children.size()) << "node " << w->index;
    for (size_t c = 0; c < w->children.size(); ++c)
      pending.push_back({g->children[c].get(), w->children[c].get()});
  }
}

TEST(Cluster, FailsWithoutRows) {
  auto result = cluster(Matrix{});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Message, "没有可绘制的数据。");
}

TEST(Cluster, RowsThatCannotBeToldApartGiveTheBareRoot) {
  const std::vector<std::vector<std::vector<double>>> cases = {
      {{0.3, -0.3}},                               // a single row
      {{-1, 0, 1}, {-1, 0, 1}},                    // 1,2,3 and 10,20,30 standardised
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},           // constant rows
      {{0.0, 1}, {-0.0, 1}, {0.0, 1}, {-0.0, 1}},  // -0 equals 0
  };
  for (const auto& values : cases) {
    SCOPED_TRACE(values.size());
    const clustering c = mustCluster(matrixOf(values));
    EXPECT_EQ(c.root->index, 0);
    EXPECT_EQ(c.root->group, 0);
    EXPECT_EQ(c.root->height, 0);
    EXPECT_EQ(c.root->x, 0);
    EXPECT_TRUE(c.root->children.empty());
    std::vector<int64_t> identity(values.size());
    for (size_t r = 0; r < identity.size(); ++r) identity[r] = int64_t(r);
    EXPECT_EQ(c.order, identity);
  }
}

TEST(Cluster, TwoRowsMakeOneMerge) {
  const clustering c = mustCluster(matrixOf({{1, -1}, {-1, 1}}));
  const node& root = *c.root;
  EXPECT_EQ(root.index, 2);
  EXPECT_EQ(root.height, std::sqrt(8.0));
  EXPECT_EQ(root.group, 0);
  EXPECT_EQ(root.x, 1.0);
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0]->index, 0);
  EXPECT_EQ(root.children[0]->x, 0.5);
  EXPECT_EQ(root.children[0]->group, 1);
  EXPECT_EQ(root.children[1]->index, 1);
  EXPECT_EQ(root.children[1]->x, 1.5);
  EXPECT_EQ(root.children[1]->group, 2);
  EXPECT_EQ(c.order, (std::vector<int64_t>{0, 1}));
}

// Three cyclic shifts, all pairwise at the same distance: ties go to the lowest slots, and
// the second merge puts the leaf before the earlier merge.
TEST(Cluster, EqualDistancesResolveByLowestSlots) {
  const clustering c = mustCluster(matrixOf({{-1, 0, 1}, {0, 1, -1}, {1, -1, 0}}));
  const node& root = *c.root;
  EXPECT_EQ(root.index, 4);
  EXPECT_EQ(root.height, std::sqrt(6.0));
  EXPECT_EQ(root.x, 1.25);
  const node* first = find(root, 3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->height, std::sqrt(6.0));
  EXPECT_EQ(first->x, 2.0);
  EXPECT_EQ(root.children[0]->index, 2);
  EXPECT_EQ(root.children[1].get(), first);
  EXPECT_EQ(c.order, (std::vector<int64_t>{2, 0, 1}));
  const double xs[] = {1.5, 2.5, 0.5};
  const int64_t groups[] = {2, 3, 1};
  for (int64_t r = 0; r < 3; ++r) {
    EXPECT_EQ(find(root, r)->x, xs[r]) << "row " << r;
    EXPECT_EQ(find(root, r)->group, groups[r]) << "row " << r;
  }
}

TEST(Cluster, CutsIntoAtMostFifteenGroups) {
  for (int64_t n : {15, 16}) {
    SCOPED_TRACE(n);
    std::vector<std::vector<double>> values;
    for (int64_t r = 0; r < n; ++r) values.push_back({double(r), double(r * r % 11)});
    const clustering c = mustCluster(matrixOf(values));
    // Only the first merge of 16 rows lies below the cut; its leaves share its group.
    std::set<int64_t> groups;
    for (const node* at : nodesOf(*c.root)) {
      const bool below = n == 16 && at->index == n;
      if (at->children.empty()) {
        groups.insert(at->group);
      } else if (below) {
        EXPECT_NE(at->group, 0);
        EXPECT_EQ(at->children[0]->group, at->group);
        EXPECT_EQ(at->children[1]->group, at->group);
      } else {
        EXPECT_EQ(at->group, 0) << at->index;
      }
    }
    // Groups count 1..15 from left to right in display order.
    int64_t last = 0;
    for (int64_t r : c.order) {
      const int64_t g = find(*c.root, r)->group;
      EXPECT_TRUE(g == last || g == last + 1) << "row " << r;
      last = g;
    }
    EXPECT_EQ(last, 15);
    EXPECT_EQ(groups.size(), 15u);
  }
}

// The studio's sample: 48 different rows, as the reader standardises them, checked for every
// invariant of a finished tree.
TEST(Cluster, SampleGivesFifteenGroupsAndAConsistentTree) {
  auto matrix = readMatrix(demoCSV);
  ASSERT_TRUE(matrix.has_value());
  const auto& values = (*matrix)->Values;
  ASSERT_EQ(values.size(), 48u);
  const clustering c = mustCluster(**matrix);
  EXPECT_EQ(c.root->index, 2 * 48 - 2);

  std::vector<int64_t> sorted = c.order;
  std::sort(sorted.begin(), sorted.end());
  for (int64_t r = 0; r < 48; ++r) ASSERT_EQ(sorted[size_t(r)], r);

  std::set<int64_t> groups;
  for (const node* at : nodesOf(*c.root)) {
    if (at->children.empty()) {
      EXPECT_EQ(c.order[size_t(at->x - 0.5)], at->index);
      EXPECT_EQ(at->height, 0);
      groups.insert(at->group);
      continue;
    }
    const node& first = *at->children[0];
    const node& second = *at->children[1];
    EXPECT_LT(first.index, second.index);
    EXPECT_EQ(at->x, (first.x + second.x) * 0.5);
    EXPECT_GE(at->height, std::max(first.height, second.height));
    if (at->group != 0) {
      EXPECT_EQ(first.group, at->group);
      EXPECT_EQ(second.group, at->group);
    }
  }
  EXPECT_EQ(groups, (std::set<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

// Random matrices made to tie: few integer levels, repeated rows and rows that are shifted
// or scaled copies of others, half of them standardised so that the copies coincide.
TEST(Cluster, BuildsTheSameTreeAsTheHeapOnTiedInput) {
  std::mt19937_64 random(20240611);
  auto below = [&](uint64_t bound) { return int64_t(random() % bound); };
  for (int trial = 0; trial < 1500; ++trial) {
    const int64_t n = trial < 1480 ? 2 + below(39) : 150 + below(100);
    const int64_t columns = 2 + below(4);
    const int64_t levels = 2 + below(3);
    const bool standardise = trial % 2 == 0;
    std::vector<std::vector<double>> raw;
    for (int64_t r = 0; r < n; ++r) {
      std::vector<double> row(static_cast<size_t>(columns));
      const int64_t kind = r == 0 ? 0 : below(4);
      if (kind == 0 || kind == 1) {
        for (double& v : row) v = double(below(uint64_t(levels)));
      } else {
        const auto& from = raw[size_t(below(uint64_t(r)))];
        const double scale = kind == 2 ? 1 : double(1 + below(3));
        const double shift = double(below(3));
        for (size_t c = 0; c < row.size(); ++c) row[c] = from[c] * scale + shift;
      }
      raw.push_back(row);
    }
    std::vector<std::vector<double>> values;
    for (const auto& row : raw) values.push_back(standardise ? zscore(row) : row);
    SCOPED_TRACE("trial " + std::to_string(trial));
    const Matrix m = matrixOf(values);
    const clustering got = mustCluster(m);
    const clustering want = referenceCluster(m);
    ASSERT_EQ(got.order, want.order);
    expectSameTree(*got.root, *want.root);
    if (HasFatalFailure()) return;
  }
}

// A kept triangle's memory still holds the last file's distances: files of fewer, as many
// and more rows after it must build the trees they build in fresh memory.
TEST(Cluster, KeptTriangleMemoryBuildsTheSameTrees) {
  std::mt19937_64 random(20270102);
  std::normal_distribution<double> normal;
  keepTriangleMemory(true);
  for (const int64_t n : {400, 37, 37, 260, 2, 401, 120}) {
    std::vector<std::vector<double>> values(size_t(n), std::vector<double>(3));
    for (auto& row : values)
      for (double& v : row) v = std::round(normal(random) * 4);  // ties too
    SCOPED_TRACE(std::to_string(n) + " rows");
    const Matrix m = matrixOf(values);
    const clustering got = mustCluster(m);
    const clustering want = referenceCluster(m);
    ASSERT_EQ(got.order, want.order);
    expectSameTree(*got.root, *want.root);
    if (HasFatalFailure()) break;
  }
  keepTriangleMemory(false);
}

// Runs `work` on a thread with a 1 MiB stack, too small for a recursion as deep as the trees
// below, so that a recursive walk or destructor fails here on any platform.
void onSmallStack(void (*work)()) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, size_t(1) << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* argument) -> void* {
                  reinterpret_cast<void (*)()>(argument)();
                  return nullptr;
                },
                reinterpret_cast<void*>(work)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// A tree that grows one row at a time, as deep as a tree can be: the walk and the
// destructor must not recurse.
void walkChain() {
  const int64_t n = 100000;
  auto leaf = [](int64_t index) {
    auto at = std::make_unique<node>();
    at->index = index;
    return at;
  };
  auto root = std::make_unique<node>();
  root->index = n;
  root->children.push_back(leaf(0));
  root->children.push_back(leaf(1));
  for (int64_t k = 1; k + 1 < n; ++k) {
    auto merged = std::make_unique<node>();
    merged->index = n + k;
    merged->height = double(k);
    merged->children.push_back(leaf(k + 1));
    merged->children.push_back(std::move(root));
    root = std::move(merged);
  }

  const std::vector<int64_t> order = walk(*root, n);
  ASSERT_EQ(order.size(), size_t(n));
  EXPECT_EQ(order[0], n - 1);
  EXPECT_EQ(order[size_t(n - 3)], 2);
  EXPECT_EQ(order[size_t(n - 2)], 0);
  EXPECT_EQ(order[size_t(n - 1)], 1);
  EXPECT_EQ(root->group, 0);
  EXPECT_EQ(root->children[0]->group, 1);
  EXPECT_EQ(root->children[0]->x, 0.5);

  // The 14 merges above the cut each hang one leaf, groups 1..14; the 15th group is the rest.
  const node* at = root.get();
  for (int64_t g = 1; g <= 14; ++g) {
    EXPECT_EQ(at->group, 0);
    EXPECT_EQ(at->children[0]->group, g);
    at = at->children[1].get();
  }
  EXPECT_EQ(at->index, 2 * n - 16);
  EXPECT_EQ(at->group, 15);
  const node* bottom = find(*root, n);
  EXPECT_EQ(bottom->group, 15);
  EXPECT_EQ(bottom->x, double(n - 1));
  EXPECT_EQ(root->x, (0.5 + root->children[1]->x) * 0.5);
}

TEST(Walk, HandlesAChainOfAHundredThousandRows) { onSmallStack(walkChain); }

// Whoever takes a subtree out of a tree leaves an empty child behind. Destroying the rest
// must free every node still in it, step over the empty slot and leave the taken subtree
// whole; the count of live allocations shows what was freed.
TEST(Node, DestroysATreeWithAChildTakenOut) {
  auto leafAt = [](int64_t index) {
    auto n = std::make_unique<node>();
    n->index = index;
    return n;
  };
  const long before = liveAllocations.load();
  auto root = leafAt(10);
  root->children.push_back(leafAt(11));
  root->children.push_back(leafAt(12));
  root->children[1]->children.push_back(leafAt(13));
  root->children[1]->children.push_back(leafAt(14));
  root->children[1]->children[1]->children.push_back(leafAt(15));
  root->children[1]->children[1]->children.push_back(leafAt(16));
  std::unique_ptr<node> taken = std::move(root->children[1]->children[1]);
  const long builtTaken = liveAllocations.load();
  root.reset();
  const long afterRoot = liveAllocations.load();
  ASSERT_EQ(taken->children.size(), 2u);
  EXPECT_EQ(taken->index, 14);
  EXPECT_EQ(taken->children[0]->index, 15);
  EXPECT_EQ(taken->children[1]->index, 16);
  taken.reset();
  const long afterAll = liveAllocations.load();
  EXPECT_LT(afterRoot, builtTaken);  // the rest of the tree is gone ...
  EXPECT_GT(afterRoot, afterAll);    // ... the taken subtree was not, until now
  EXPECT_EQ(afterAll, before);       // and nothing is left behind
}

}  // namespace
}  // namespace heatmap

namespace heatmap {
namespace {

// Rows 0, 1, 2, ... in two columns: every row differs from the first, so clustering starts.
std::string risingRows(int rows) {
  std::string csv = "id,a,b\n";
  for (int r = 0; r < rows; ++r) csv += "r" + std::to_string(r) + "," + std::to_string(r) + ",0\n";
  return csv;
}

TEST(GuardRail, RefusesTooManyRowsBeforeAllocating) {
  auto doc = Parse(risingRows(56'000), {.MemoryLimit = 10'000'000'000});
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().Message,
            "数据行数过多（56000 行），聚类需要约 12.6 GB 内存，超出本机可用内存。");

  doc = Parse(risingRows(2'000), {.MemoryLimit = 1'000'000});
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().Message,
            "数据行数过多（2000 行），聚类需要约 16.6 MB 内存，超出本机可用内存。");
}

TEST(GuardRail, AllowsWhatFitsAndRowsThatNeedNoTree) {
  EXPECT_TRUE(Parse(risingRows(2'000), {.MemoryLimit = clusterMemory(2'000, 2)}).has_value());
  EXPECT_FALSE(Parse(risingRows(2'000), {.MemoryLimit = clusterMemory(2'000, 2) - 1}).has_value());
  // Equal rows are never clustered, so they need no triangle at all.
  EXPECT_TRUE(Parse("id,a,b\nx,1,2\ny,2,4\n", {.MemoryLimit = 1}).has_value());
  EXPECT_GE(memoryBudget(), 1'000'000u);  // any machine that runs the tests has 1 MB free
}

}  // namespace
}  // namespace heatmap
