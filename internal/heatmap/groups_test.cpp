/*
 * Checks how a clustered tree is cut into groups, from the bare numbering up to the drawn chart.
 * Tables are parsed from text or opened from disk, and the parsed document's root and display
 * order are passed to nodeGroups, rowGroups and groupCount. The results are compared with the
 * groups stored in the tree, with the numbering rules, and with R's own cuts where R is installed.
 * The layout test follows one chosen cut through to branch colours, group bands and their labels.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "demo_csv.h"
#include "internal/heatmap/cluster.h"
#include "internal/heatmap/document.h"

namespace heatmap {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<const Document> parsed(const std::string& csv) {
  auto document = Parse(csv);
  EXPECT_TRUE(document.has_value()) << document.error().Message;
  return *document;
}

// The seed makes a table repeatable with a given standard library. Adding r % 5 shifts a whole row
// by 0 to 4.
std::string randomCSV(int rows, int columns, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> value(0, 1);
  std::string csv = "id";
  for (int c = 0; c < columns; ++c) csv += ",c" + std::to_string(c);
  csv += '\n';
  for (int r = 0; r < rows; ++r) {
    csv += "r" + std::to_string(r);
    for (int c = 0; c < columns; ++c) csv += "," + std::to_string(value(random) + r % 5);
    csv += '\n';
  }
  return csv;
}

// Walks with an explicit stack, so a deep tree cannot exhaust the call stack. A node is visited
// before its children, and the last child's subtree comes first, so a visitor must not rely on
// display order.
void eachNode(const node& root, const std::function<void(const node&)>& visit) {
  std::vector<const node*> stack{&root};
  while (!stack.empty()) {
    const node* n = stack.back();
    stack.pop_back();
    visit(*n);
    for (const auto& child : n->children) stack.push_back(child.get());
  }
}

// The automatic cut is the one the walk made while clustering.
TEST(Groups, AutomaticCutIsTheWalks) {
  // The 9-row table has fewer rows than the 15-group default, and the 200-row table has more, so
  // both sides of the min in groupCount are met.
  for (const std::string& csv : {std::string(demoCSV), randomCSV(9, 3, 1), randomCSV(200, 4, 2)}) {
    auto document = parsed(csv);
    const int64_t n = int64_t(document->order.size());
    // A count of 0 selects the default, so it must give the same cut as an explicit 15.
    for (int64_t k : {0, 15}) {
      const std::vector<int64_t> groups = nodeGroups(*document->root, n, k);
      // The result is indexed by node, not just by row: 9 rows give 17 entries, inner nodes
      // included. Nodes above the cut must hold 0 on both sides.
      eachNode(*document->root,
               [&](const node& at) { EXPECT_EQ(groups[size_t(at.index)], at.group) << at.index; });
    }
    EXPECT_EQ(groupCount(*document->root, n, 0), std::min<int64_t>(n, 15));
  }
}

// A chosen k makes min(n, k) groups, numbered 1.. from left to right in display order, each
// a run of neighbouring rows (a subtree).
TEST(Groups, ChosenCountGivesThatManyRunsNumberedInDisplayOrder) {
  auto document = parsed(randomCSV(40, 5, 3));
  const int64_t n = 40;
  for (int64_t k = 2; k <= 15; ++k) {
    SCOPED_TRACE(k);
    const std::vector<int64_t> rows = rowGroups(*document->root, n, k);
    std::vector<int64_t> inOrder;
    // rowGroups answers by row number, so the groups are put into display order before runs can be
    // checked.
    for (int64_t row : document->order) inOrder.push_back(rows[size_t(row)]);
    EXPECT_EQ(inOrder.front(), 1);
    // Steps of 0 or 1 from a first value of 1 to a last value of k prove that every number from 1
    // to k occurs, each in a single run.
    for (size_t p = 1; p < inOrder.size(); ++p) {
      EXPECT_TRUE(inOrder[p] == inOrder[p - 1] || inOrder[p] == inOrder[p - 1] + 1) << p;
    }
    EXPECT_EQ(inOrder.back(), k);
    EXPECT_EQ(groupCount(*document->root, n, k), k);
  }
  // Asking 4 rows for 9 groups puts the cut at 2 * 4 - 4 = 4, so only the leaves, 0 to 3, lie
  // below it and each becomes its own group.
  auto small = parsed(randomCSV(4, 3, 4));
  EXPECT_EQ(groupCount(*small->root, 4, 9), 4);
  const std::vector<int64_t> four = rowGroups(*small->root, 4, 9);
  EXPECT_EQ(std::set<int64_t>(four.begin(), four.end()), (std::set<int64_t>{1, 2, 3, 4}));
  // Both rows rise by the same step and become equal once standardised, so the root has height 0
  // and there is nothing to cut: every row keeps group 0.
  auto flat = parsed("id,a,b\nx,1,2\ny,3,4\n");
  EXPECT_EQ(groupCount(*flat->root, 2, 5), 0);
  EXPECT_EQ(rowGroups(*flat->root, 2, 5), (std::vector<int64_t>{0, 0}));
}

// The branches take the colours of the chosen cut, and the group track has one band per
// group in the branch colours halfway to white, with the groups' numbers.
TEST(Groups, BranchesAndTheGroupTrackFollowTheChosenCut) {
  auto document = parsed(randomCSV(60, 4, 5));
  Settings s;
  s.Groups = 4;
  auto chosen = document->Layout(s);
  auto automatic = document->Layout(Settings{});
  ASSERT_TRUE(chosen.has_value() && automatic.has_value());
  std::set<std::tuple<int, int, int>> colors;
  for (const Path& p : (*chosen)->Paths) {
    // Branches are open paths; closed shapes are left out of the colour set.
    if (!p.Closed) colors.insert({p.Color.R, p.Color.G, p.Color.B});
  }
  // Groups 1 to 4: black, then palette entries 1 to 3.
  EXPECT_EQ(colors, (std::set<std::tuple<int, int, int>>{
                        {0, 0, 0}, {223, 83, 107}, {97, 208, 79}, {34, 151, 230}}));
  // Choosing a cut recolours branches but adds no path, which lets the automatic chart serve as
  // the baseline for the band count below.
  EXPECT_EQ((*chosen)->Paths.size(), (*automatic)->Paths.size());

  s.GroupRing = true;
  auto ringed = document->Layout(s);
  ASSERT_TRUE(ringed.has_value());
  const Chart& c = **ringed;
  ASSERT_EQ(c.Paths.size(), (*automatic)->Paths.size() + 4);
  // Each channel is averaged with 255 and halves round up: 0 gives 127.5, so 128, and 223 gives
  // 239.
  const RGB tints[4] = {{128, 128, 128}, {239, 169, 181}, {176, 232, 167}, {145, 203, 243}};
  for (int g = 0; g < 4; ++g) {
    // The bands are the last four paths, in group order.
    const Path& band = c.Paths[c.Paths.size() - 4 + size_t(g)];
    EXPECT_TRUE(band.Closed);
    EXPECT_EQ(band.Color, tints[g]) << g;
    for (const Point& p : band.Points) {
      const double r = ring::radiusOf(p);
      EXPECT_GT(r, c.Ring.groupInner - 1e-9);
      EXPECT_LT(r, c.Ring.groupOuter + 1e-9);
    }
  }
  EXPECT_LT(c.Ring.groupOuter, c.Ring.outer - ring::depth) << "inside the cells";
  EXPECT_LT(c.Ring.leaves, c.Ring.groupInner) << "and outside the tree";
  ASSERT_GE(c.Columns.size(), 4u);
  // Four column names come first, then four group numbers.
  EXPECT_EQ(c.Columns.size(), 4u + 4u);
  for (int g = 0; g < 4; ++g) EXPECT_EQ(c.Columns[4 + size_t(g)].Text, std::to_string(g + 1));
  // Laid out with its paths on demand, the chart makes the same paths.
  auto onDemand = document->Layout(s, LayoutOptions{.KeepPaths = false});
  ASSERT_TRUE(onDemand.has_value());
  size_t i = 0;
  (*onDemand)->eachPath([&](const Path& p) {
    // A failed assertion here leaves only this callback, not the test. The count after the walk
    // catches a walk that ends too early.
    ASSERT_LT(i, c.Paths.size());
    EXPECT_EQ(p.Color, c.Paths[i].Color);
    EXPECT_EQ(p.Points.size(), c.Paths[i].Points.size());
    ++i;
  });
  EXPECT_EQ(i, c.Paths.size());
}

// ---- against R ---------------------------------------------------------------------------

std::string rscript() {
  // Only these two places are tried, not the PATH; an empty result makes the caller skip its test.
  for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
    const fs::path p = fs::path(dir) / "Rscript";
    if (fs::exists(p)) return p.string();
  }
  return {};
}

// Whether two labellings cut the rows into the same parts, whatever the numbers.
bool samePartition(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  if (a.size() != b.size()) return false;
  // Both directions are needed: {1, 2} against {1, 1} passes forward, but backward 1 already maps
  // to 1 when 2 arrives.
  std::map<int64_t, int64_t> forward, backward;
  for (size_t i = 0; i < a.size(); ++i) {
    // emplace keeps an existing entry, so this compares with the first partner seen for the label.
    if (forward.emplace(a[i], b[i]).first->second != b[i]) return false;
    if (backward.emplace(b[i], a[i]).first->second != a[i]) return false;
  }
  return true;
}

// Four of R's data sets, standardised by row, clustered by hclust(d, "complete") and cut by
// cutree for k = 2..15: each cut is the one made here.
TEST(Groups, AgreeWithRsCutreeOnItsDataSets) {
  const std::string r = rscript();
  if (r.empty()) GTEST_SKIP() << "R is not installed (Debian package r-base-core)";
  // The process id keeps concurrent runs out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("spindrel-cutree-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string script = R"(
out <- commandArgs(TRUE)[1]
sets <- list(USArrests = USArrests, mtcars = mtcars, swiss = swiss,
             state = as.data.frame(state.x77))
for (name in names(sets)) {
  f <- file.path(out, paste0(name, ".csv"))
  write.csv(sets[[name]], f)
  m <- as.matrix(read.csv(f, row.names = 1, check.names = FALSE))
  h <- hclust(dist(t(scale(t(m)))), "complete")
  write.table(sapply(2:15, function(k) cutree(h, k)), file.path(out, paste0(name, ".groups")),
              row.names = FALSE, col.names = FALSE)
}
)";
  // The temporary stream closes at the end of this statement, so the script is fully written
  // before R starts.
  std::ofstream(dir / "cut.R") << script;
  const std::string command = r + " --vanilla '" + (dir / "cut.R").string() + "' '" + dir.string() +
                              "' > '" + (dir / "log").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  // A failure returns before the folder is removed, so R's log stays there to be read.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  for (const char* name : {"USArrests", "mtcars", "swiss", "state"}) {
    SCOPED_TRACE(name);
    auto document = Open((dir / (std::string(name) + ".csv")).string());
    ASSERT_TRUE(document.has_value()) << document.error().Message;
    const int64_t n = int64_t((*document)->order.size());
    // One column for each k from 2 to 15, so the cut for k is at k - 2.
    std::vector<std::vector<int64_t>> want(14);
    std::ifstream in(dir / (std::string(name) + ".groups"));
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      for (auto& column : want) {
        int64_t g = 0;
        fields >> g;
        column.push_back(g);
      }
    }
    for (int64_t k = 2; k <= 15; ++k) {
      ASSERT_EQ(int64_t(want[size_t(k - 2)].size()), n);
      // cutree numbers groups by first appearance in the data, not by display order, so only the
      // partitions can be compared.
      EXPECT_TRUE(samePartition(rowGroups(*(*document)->root, n, k), want[size_t(k - 2)]))
          << "k = " << k;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace heatmap
