// groups.cpp: cutting a finished tree into a chosen number of groups.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "internal/heatmap/cluster.h"

namespace heatmap {
namespace {

int64_t groupsOrDefault(int64_t groups) { return groups > 0 ? groups : maxGroups; }

}  // namespace

std::vector<int64_t> nodeGroups(const node& root, int64_t rows, int64_t groups) {
  std::vector<int64_t> out(size_t(std::max<int64_t>(2 * rows - 1, 1)), 0);
  if (root.height == 0 || rows < 1) return out;
  // The walk's rule: going down in display order, the first node met below the cut index
  // opens the next group, and its whole subtree shares it. An explicit stack: trees of
  // 20,000 rows may be as deep.
  const int64_t cut = 2 * rows - std::min(rows, groupsOrDefault(groups));
  int64_t counter = 0;
  struct frame {
    const node* at;
    int64_t group;
  };
  std::vector<frame> stack{{&root, 0}};
  while (!stack.empty()) {
    const frame top = stack.back();
    stack.pop_back();
    int64_t group = top.group;
    if (group == 0 && top.at->index < cut) group = ++counter;
    if (top.at->index >= 0 && size_t(top.at->index) < out.size()) {
      out[size_t(top.at->index)] = group;
    }
    for (auto child = top.at->children.rbegin(); child != top.at->children.rend(); ++child) {
      stack.push_back({child->get(), group});
    }
  }
  return out;
}

std::vector<int64_t> rowGroups(const node& root, int64_t rows, int64_t groups) {
  std::vector<int64_t> out = nodeGroups(root, rows, groups);
  out.resize(size_t(std::max<int64_t>(rows, 0)));
  return out;
}

int64_t groupCount(const node& root, int64_t rows, int64_t groups) {
  return root.height == 0 ? 0 : std::min(rows, groupsOrDefault(groups));
}

}  // namespace heatmap
