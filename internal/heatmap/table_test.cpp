// table_test.cpp: the cluster table and the groups it lists.
#include "internal/heatmap/table.h"

#include <gtest/gtest.h>

namespace heatmap {
namespace {

TEST(Readout, LeafGroupsOfABareRootAreZero) {
  auto doc = Parse("id,a,b\nx,1,2\ny,10,20\n");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(leafGroups(*(*doc)->root, 2), (std::vector<int64_t>{0, 0}));
}

TEST(ClusterTable, ListsRowsInDisplayOrderWithGroups) {
  auto doc = Parse("id,a,b,c\nr1,1,2,3\nr2,2,3,1\n\"r,\"\"3\"\"\",3,1,2\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().Message;
  // Three rows at equal distances: the order is r3, r1, r2, each its own group.
  EXPECT_EQ(clusterTable(**doc, true), "row,order,group\n\"r,\"\"3\"\"\",1,1\nr1,2,2\nr2,3,3\n");
  EXPECT_EQ(clusterTable(**doc, false), "row,order,group\n\"r,\"\"3\"\"\",1,0\nr1,2,0\nr2,3,0\n");
}

}  // namespace
}  // namespace heatmap
