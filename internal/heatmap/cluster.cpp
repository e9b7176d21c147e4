// cluster.cpp: complete-linkage clustering of the rows of a matrix.
#include "internal/heatmap/cluster.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "internal/heatmap/cpu.h"
#include "internal/heatmap/distances.h"
#include "internal/heatmap/memory.h"

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace heatmap {

// Pairs are summed side by side in vector registers, each still from 0 in column order
// exactly as a pair-at-a-time loop would, and square roots round correctly in every form,
// so all versions agree to the bit.
void distancesPlain(const double* own, const double* byColumn, size_t n, size_t columns, size_t b,
                    double* out) {
  constexpr size_t block = 8;
  for (; b + block <= n; b += block) {
    double sums[block] = {};
    for (size_t c = 0; c < columns; ++c) {
      const double x = own[c];
      const double* other = byColumn + c * n + b;
      for (size_t k = 0; k < block; ++k) {
        const double d = x - other[k];
        sums[k] += d * d;
      }
    }
#if defined(__SSE2__)
    for (size_t k = 0; k < block; k += 2)
      _mm_storeu_pd(out + b + k, _mm_sqrt_pd(_mm_loadu_pd(sums + k)));
#else
    for (size_t k = 0; k < block; ++k) out[b + k] = std::sqrt(sums[k]);
#endif
  }
  for (; b < n; ++b) {
    double sum = 0;
    for (size_t c = 0; c < columns; ++c) {
      const double d = own[c] - byColumn[c * n + b];
      sum += d * d;
    }
    out[b] = std::sqrt(sum);
  }
}

namespace {

using distancesFunction = void (*)(const double*, const double*, size_t, size_t, size_t, double*);

// The widest version this processor runs.
distancesFunction pickDistances() {
#if defined(__x86_64__)
  if (cpu().avx2) return distancesWide;
#endif
  return distancesPlain;
}

#if defined(MADV_HUGEPAGE)
// The mapping of the last triangle, kept when the process asks for it (the studio, which opens
// one file after another), so that the next triangle of the same or a smaller size skips
// mapping, compacting and first touching its huge pages: at 20,000 rows 1.6 GB, 1.7 s of a
// 4.3 s open. Only the memory is reused; every cell a clustering reads it has written itself.
class spareMapping {
 public:
  void keep(bool on) {
    std::lock_guard lock(mutex_);
    keep_ = on;
    if (!on) drop();
  }

  // The kept mapping when it holds `bytes` (its size in `mapped`), else null; a kept mapping
  // too small for them is returned to the system first, so that both never live at once.
  void* take(size_t bytes, size_t& mapped) {
    std::lock_guard lock(mutex_);
    if (memory_ != nullptr && bytes_ >= bytes) {
      mapped = bytes_;
      return std::exchange(memory_, nullptr);
    }
    drop();
    return nullptr;
  }

  // Takes back a triangle's mapping: kept when asked for and larger than the kept one.
  void give(void* memory, size_t bytes) {
    std::lock_guard lock(mutex_);
    if (keep_ && bytes >= bytes_) {
      drop();
      memory_ = memory;
      bytes_ = bytes;
    } else {
      munmap(memory, bytes);
    }
  }

  // The size of the kept mapping, 0 for none.
  size_t held() {
    std::lock_guard lock(mutex_);
    return memory_ != nullptr ? bytes_ : 0;
  }

 private:
  void drop() {
    if (memory_ != nullptr) munmap(memory_, bytes_);
    memory_ = nullptr;
    bytes_ = 0;
  }

  std::mutex mutex_;
  bool keep_ = false;
  void* memory_ = nullptr;
  size_t bytes_ = 0;
};

spareMapping& spare() {
  static spareMapping kept;
  return kept;
}
#endif

// The complete-linkage distances between the live clusters, one double for every pair of
// slots a < b (plus a few padding cells per band). Nothing else of size n^2 is kept.
//
// Rows are stored in bands of `band` rows, interleaved column by column, so that the entries
// of one upper slot for neighbouring lower slots share a cache line. A merge reads the
// triangle across rows for most live slots; this cuts those misses by up to `band`, for the
// price of reading whole bands when scanning along a row, which the prefetcher streams.
class triangle {
 public:
  // Two beat one, four and eight on 10,000 and 20,000 rows: wider bands make the scans along
  // rows stream more memory than they save on the reads across.
  static constexpr size_t band = 2;

  // One row, indexed by the upper slot b > a. Addresses are computed in unsigned arithmetic,
  // as the origin of a row lies before its first cell.
  struct line {
    uintptr_t origin;
    double& operator[](int64_t b) const {
      return *reinterpret_cast<double*>(origin + size_t(b) * (band * sizeof(double)));
    }
  };

  explicit triangle(size_t rows) : origins_(rows) {
    size_t cells = 0;
    for (size_t first = 0; first + 1 < rows; first += band) {
      // The band of rows first..first + band - 1 holds the columns first + 1..rows - 1.
      for (size_t r = 0; r < band && first + r < rows; ++r)
        origins_[first + r] = cells + r - (first + 1) * band;
      cells += (rows - first - 1) * band;
    }
    allocate(cells);
    for (uintptr_t& origin : origins_)
      origin = reinterpret_cast<uintptr_t>(cells_) + origin * sizeof(double);
  }

  ~triangle() { release(); }
  triangle(const triangle&) = delete;
  triangle& operator=(const triangle&) = delete;

  line row(int64_t a) const { return {origins_[size_t(a)]}; }

  // Fills in the Euclidean distances of the rows of `values`. As soon as row a is complete,
  // calls done(a, d) with a contiguous copy: d[b] is the entry of a and b, for b > a.
  template <typename F>
  void fill(const std::vector<std::vector<double>>& values, F done) {
    static const distancesFunction distances = pickDistances();
    // A column-major copy, so that neighbouring rows sit side by side for vector loads.
    const size_t n = values.size();
    const size_t columns = values[0].size();
    std::vector<double> byColumn(columns * n);
    for (size_t r = 0; r < n; ++r)
      for (size_t c = 0; c < columns; ++c) byColumn[c * n + r] = values[r][c];

    std::vector<double> scratch(n);
    for (size_t a = 0; a + 1 < n; ++a) {
      distances(values[a].data(), byColumn.data(), n, columns, a + 1, scratch.data());
      const line out = row(int64_t(a));
      for (size_t b = a + 1; b < n; ++b) out[int64_t(b)] = scratch[b];
      done(int64_t(a), scratch.data());
    }
  }

 private:
  // Reads across rows touch a new page nearly every time; huge pages spare the page walks.
  // Where it can, the memory is mapped directly to ask for them, or taken over from the last
  // triangle when the process keeps that (spare() below).
  void allocate(size_t cells) {
    bytes_ = std::max<size_t>(cells, 1) * sizeof(double);
#if defined(MADV_HUGEPAGE)
    if (void* kept = spare().take(bytes_, mapped_)) {
      cells_ = static_cast<double*>(kept);
      return;
    }
    void* memory =
        mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    madvise(memory, bytes_, MADV_HUGEPAGE);
    cells_ = static_cast<double*>(memory);
    mapped_ = bytes_;
#else
    cells_ = static_cast<double*>(::operator new(bytes_));
#endif
  }

  void release() {
    if (cells_ == nullptr) return;
#if defined(MADV_HUGEPAGE)
    spare().give(cells_, mapped_);
#else
    ::operator delete(cells_);
#endif
  }

  std::vector<uintptr_t> origins_;
  double* cells_ = nullptr;
  size_t bytes_ = 0;   // what the cells take
  size_t mapped_ = 0;  // what their mapping holds: more when a larger one was taken over
};

// The merges in the order that always takes the live pair with the smallest (distance,
// lower slot, upper slot), the order in which a heap of all candidate pairs would yield
// them. Instead of the heap, each live slot caches the best pair it leads: the smallest
// (distance, upper slot) over the live slots above it. Merges only ever raise a distance, so
// a cached pair stays right until its upper slot dies or its own distance rises. Only then is
// the slot's row looked at again, and a cached runner-up mostly settles it without a scan.
class agglomeration {
 public:
  // Throws `stopped` when the token asks to stop between two rows of distances.
  agglomeration(const std::vector<std::vector<double>>& values, const steps& progress)
      : distances_(values.size()),
        alive_(values.size(), true),
        first_(values.size()),
        second_(values.size()) {
    const int64_t n = int64_t(values.size());
    live_.reserve(size_t(n));
    for (int64_t s = 0; s < n; ++s) live_.push_back(s);
    const double pairs = double(n) * double(n - 1) / 2;
    double done = 0;
    // Each row is ranked from its contiguous copy while that is still in the cache.
    distances_.fill(values, [&, n](int64_t a, const double* distances) {
      ranking ranks;
      for (int64_t b = a + 1; b < n; ++b) ranks.offer(distances[b], b);
      first_[size_t(a)] = ranks.first;
      second_[size_t(a)] = ranks.second;
      if (progress.cancelled()) throw stopped{};
      done += double(n - a - 1);
      progress.report(done / pairs);
    });
  }

  struct stopped {};

  struct merge {
    int64_t lower, upper;
    double distance;
  };

  // Merges the next pair and returns it.
  merge next() {
    int64_t lower = -1;
    double distance = 0;
    for (int64_t a : live_) {
      const pair& best = first_[size_t(a)];
      if (best.upper >= 0 && (lower < 0 || best.distance < distance)) {
        lower = a;
        distance = best.distance;
      }
    }
    const int64_t upper = first_[size_t(lower)].upper;
    update(lower, upper);
    return {lower, upper, distance};
  }

 private:
  // A pair that a slot leads: its upper slot (-1 for none) and their distance.
  struct pair {
    double distance = 0;
    int64_t upper = -1;

    // Whether (d, b) comes before this pair.
    bool after(double d, int64_t b) const {
      return upper < 0 || d < distance || (d == distance && b < upper);
    }
  };

  // The two best pairs of one row, kept in a scan over its upper slots in ascending order.
  struct ranking {
    pair first, second;
    void offer(double d, int64_t b) {
      if (first.after(d, b)) {
        second = first;
        first = {d, b};
      } else if (second.after(d, b)) {
        second = {d, b};
      }
    }
  };

  // Complete linkage: slot i takes over slot j, and its distance to every other live slot
  // becomes the larger of the two; only a strict increase is stored. Row i is ranked anew on
  // the way.
  void update(int64_t i, int64_t j) {
    live_.erase(std::lower_bound(live_.begin(), live_.end(), j));
    alive_[size_t(j)] = false;
    stale_.clear();
    const size_t count = live_.size();
    const size_t atI = size_t(std::lower_bound(live_.begin(), live_.end(), i) - live_.begin());
    const size_t atJ = size_t(std::lower_bound(live_.begin(), live_.end(), j) - live_.begin());
    // Far enough ahead to cover a miss to memory, near enough to stay in the cache.
    constexpr size_t ahead = 32;

    // Slots below i: both entries lie in the slot's own row, one cache line each.
    for (size_t p = 0; p < atI; ++p) {
      if (p + ahead < atI) {
        const triangle::line later = distances_.row(live_[p + ahead]);
        __builtin_prefetch(&later[i], 1);
        __builtin_prefetch(&later[j], 0);
      }
      const int64_t l = live_[p];
      const triangle::line own = distances_.row(l);
      const double toJ = own[j];
      const int64_t best = first_[size_t(l)].upper;
      if (toJ > own[i]) {
        own[i] = toJ;
        if (best == i) stale_.push_back(l);
      }
      if (best == j) stale_.push_back(l);
    }

    const triangle::line rowI = distances_.row(i);
    ranking ranks;
    // Slots between i and j: row i, and row l at column j.
    for (size_t p = atI + 1; p < atJ; ++p) {
      if (p + ahead < atJ) __builtin_prefetch(&distances_.row(live_[p + ahead])[j], 0);
      const int64_t l = live_[p];
      const double toJ = distances_.row(l)[j];
      double& toI = rowI[l];
      if (toJ > toI) toI = toJ;
      ranks.offer(toI, l);
      if (first_[size_t(l)].upper == j) stale_.push_back(l);
    }
    // Slots above j: rows i and j.
    const triangle::line rowJ = distances_.row(j);
    for (size_t p = atJ; p < count; ++p) {
      const int64_t l = live_[p];
      double& toI = rowI[l];
      if (rowJ[l] > toI) toI = rowJ[l];
      ranks.offer(toI, l);
    }
    first_[size_t(i)] = ranks.first;
    second_[size_t(i)] = ranks.second;

    for (int64_t l : stale_) repair(l, i);
  }

  // Row l's best pair died or its distance rose. The runner-up settles it without a scan when
  // it still holds: every other entry was no smaller than it and can only have grown since.
  void repair(int64_t l, int64_t i) {
    pair& best = first_[size_t(l)];
    pair& runnerUp = second_[size_t(l)];
    const triangle::line own = distances_.row(l);
    if (runnerUp.upper >= 0 && alive_[size_t(runnerUp.upper)] &&
        own[runnerUp.upper] == runnerUp.distance) {
      if (best.upper == i && runnerUp.after(own[i], i)) {
        best.distance = own[i];  // still the best, at its new distance
        return;
      }
      best = runnerUp;
      runnerUp = {};  // unknown until the next scan
      return;
    }
    const auto at = std::lower_bound(live_.begin(), live_.end(), l);
    rescan(l, size_t(at - live_.begin()));
  }

  // Ranks the pairs that slot a, at position `at` in the live list, leads.
  void rescan(int64_t a, size_t at) {
    ranking ranks;
    const triangle::line own = distances_.row(a);
    for (size_t p = at + 1; p < live_.size(); ++p) ranks.offer(own[live_[p]], live_[p]);
    first_[size_t(a)] = ranks.first;
    second_[size_t(a)] = ranks.second;
  }

  triangle distances_;
  std::vector<int64_t> live_;  // the live slots, ascending
  std::vector<char> alive_;
  std::vector<pair> first_, second_;  // per slot: the best and the next best pair it leads
  std::vector<int64_t> stale_;        // rows to repair after a merge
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
    if (!last) continue;  // a child already moved out by its owner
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

namespace {

// Measured on 200 to 20,000 rows of 2 to 20,000 columns, one core. A merge costs about the same
// per pair whatever the data. Measuring a pair costs a fixed part (first touching the triangle,
// ranking) and a part per column that grows fivefold once the rows no longer fit in the cache
// and each row streams all the others from memory.
constexpr double mergeNanoseconds = 13.5;
double distanceNanoseconds(int64_t rows, int64_t columns) {
  const bool cached = double(rows) * double(columns) * sizeof(double) <= 8e6;
  return 7 + double(columns) * (cached ? 0.2 : 1.0);
}

Error tooManyRows(int64_t rows, uint64_t bytes) {
  return Error("数据行数过多（" + std::to_string(rows) + " 行），聚类需要约 " +
                   readableSize(bytes) + " 内存，超出本机可用内存。",
               ErrorKind::TooLarge);
}

// The triangle of `rows` rows with the padding of its two-row bands.
uint64_t triangleMemory(int64_t rows) {
  const uint64_t n = uint64_t(std::max<int64_t>(rows, 0));
  return (n * (n - (n > 0)) / 2 + n) * sizeof(double);
}

// What of a clustering of `rows` rows the kept mapping already holds: all of the triangle
// when it is large enough; when not, it is returned before the new one is mapped, so its
// bytes are free again by then.
uint64_t heldMemory([[maybe_unused]] int64_t rows) {
#if defined(MADV_HUGEPAGE)
  return std::min<uint64_t>(spare().held(), triangleMemory(rows));
#else
  return 0;
#endif
}

}  // namespace

uint64_t clusterMemory(int64_t rows, int64_t columns) {
  const uint64_t n = uint64_t(std::max<int64_t>(rows, 0));
  // The triangle, then per row: the values by column, the scratch row, the best and runner-up
  // pairs and two nodes.
  const uint64_t perRow = uint64_t(std::max<int64_t>(columns, 0)) * sizeof(double) + 256;
  return triangleMemory(rows) + n * perRow;
}

void keepTriangleMemory([[maybe_unused]] bool keep) {
#if defined(MADV_HUGEPAGE)
  spare().keep(keep);
#endif
}

double clusterTime(int64_t rows, int64_t columns) {
  const double pairs = double(rows) * double(rows - 1) / 2;
  return pairs * (distanceNanoseconds(rows, columns) + mergeNanoseconds);
}

double distanceShare(int64_t rows, int64_t columns) {
  const double distance = distanceNanoseconds(rows, columns);
  return distance / (distance + mergeNanoseconds);
}

std::expected<clustering, Error> cluster(const Matrix& matrix, uint64_t memoryLimit,
                                         const steps& progress) {
  const auto& values = matrix.Values;
  if (values.empty()) return std::unexpected(Error("没有可绘制的数据。"));

  const int64_t n = int64_t(values.size());
  clustering result;
  if (indistinguishable(values)) {
    result.root = std::make_unique<node>();
    result.order.resize(size_t(n));
    for (int64_t r = 0; r < n; ++r) result.order[size_t(r)] = r;
    progress.report(1);
    return result;
  }

  // Refuse before the triangle is allocated, rather than let the machine swap or the
  // allocation fail. The process's budget does not count a kept triangle's memory as free,
  // though this clustering gets it; a set limit is on the amount itself.
  const int64_t columns = int64_t(values[0].size());
  if (const uint64_t needed = clusterMemory(n, columns);
      !memoryAllowance(memoryLimit).allows(needed - (memoryLimit == 0 ? heldMemory(n) : 0))) {
    return std::unexpected(tooManyRows(n, needed));
  }

  std::vector<std::unique_ptr<node>> slots(static_cast<size_t>(n));
  for (int64_t r = 0; r < n; ++r) {
    slots[size_t(r)] = std::make_unique<node>();
    slots[size_t(r)]->index = r;
  }
  // The distances first, then the merges, each weighted by its expected time. A merge costs
  // about one pass over the live slots, n - k of them.
  const double share = distanceShare(n, columns);
  const steps distancing = progress.part(0, share), merging = progress.part(share, 1);
  const double passes = double(n) * double(n + 1) / 2;
  double passed = 0;
  try {
    agglomeration merges(values, distancing);
    for (int64_t k = 0; k + 1 < n; ++k) {
      if (k % 16 == 0) {
        if (progress.cancelled()) return std::unexpected(cancelledError());
        merging.report(passed / passes);
      }
      passed += double(n - k);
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
  } catch (const agglomeration::stopped&) {
    return std::unexpected(cancelledError());
  } catch (const std::bad_alloc&) {
    // Less memory was free than the machine has (other programs, a container's limit).
    return std::unexpected(tooManyRows(n, clusterMemory(n, columns)));
  }  // leaving the block frees the triangle

  result.root = std::move(slots[0]);
  result.order = walk(*result.root, n);
  progress.report(1);
  return result;
}

}  // namespace heatmap
