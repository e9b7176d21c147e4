// table.cpp: every row's place and group, as a CSV table.
#include "internal/heatmap/table.h"

#include <algorithm>

namespace heatmap {

// Without a positive `cut`, walks the tree with its own stack, so a deep tree costs no call depth.
// Each leaf writes the slot of its own row index, so the visiting order does not matter.
std::vector<int64_t> leafGroups(const node& root, size_t rows, int64_t cut) {
  if (cut > 0) return rowGroups(root, int64_t(rows), cut);
  std::vector<int64_t> groups(rows, 0);
  std::vector<const node*> stack{&root};
  while (!stack.empty()) {
    const node* n = stack.back();
    stack.pop_back();
    if (n->children.empty()) {
      if (n->index >= 0 && size_t(n->index) < rows) groups[size_t(n->index)] = n->group;
    }
    for (const auto& child : n->children) stack.push_back(child.get());
  }
  // Overrides whatever groups the leaves carried.
  if (root.height == 0) std::fill(groups.begin(), groups.end(), 0);
  return groups;
}

std::string clusterTable(const Document& doc, bool tree, int64_t cut) {
  const Matrix& m = *doc.matrix;
  std::vector<int64_t> groups(m.Rows.size(), 0);
  if (tree) groups = leafGroups(*doc.root, m.Rows.size(), cut);
  std::string out = "row,order,group\n";
  for (size_t p = 0; p < doc.order.size(); ++p) {
    // `order` maps position to row, while `groups` is indexed by row: with order 2, 0, 1 the first
    // line shows row 2 and groups[2].
    const size_t row = size_t(doc.order[p]);
    const std::string& name = m.Rows[row];
    if (name.find_first_of(",\"") == std::string::npos) {
      out += name;
    } else {
      out += '"';
      for (char c : name) {
        // Doubles an inner quote: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += ',' + std::to_string(p + 1) + ',' + std::to_string(groups[row]) + '\n';
  }
  return out;
}

}  // namespace heatmap
