// Bands of rows cut by the work they hold.
#include "internal/desktop/raster/bands.h"

#include <gtest/gtest.h>

#include <vector>

namespace desktop::raster {
namespace {

TEST(RowWork, CutsWhereTheWorkIsEven) {
  struct work {
    int top, bottom;
    float amount;
  };
  struct cutCase {
    const char* name;
    int rows;
    std::vector<work> added;
    int bands, least;
    std::vector<int> tops;
  };
  const cutCase cases[] = {
      {"even work, even heights", 100, {{0, 99, 100}}, 4, 8, {0, 25, 50, 75, 100}},
      {"no work: even heights", 100, {}, 4, 8, {0, 25, 50, 75, 100}},
      // Half the work in rows 40-49: the two middle bands are narrow.
      {"a crowded middle", 100, {{0, 99, 100}, {40, 49, 100}}, 4, 2, {0, 41, 46, 50, 100}},
      // All of it in two rows: the bands after the first keep their least height.
      {"all in two rows", 100, {{50, 51, 10}}, 3, 8, {0, 51, 59, 100}},
      // Work beyond the image counts only in its rows.
      {"clipped to the image", 10, {{-10, 4, 15}, {5, 30, 5}}, 2, 1, {0, 4, 10}},
      {"too low for the bands", 20, {{0, 19, 20}}, 8, 8, {0, 10, 20}},
      {"one band", 7, {{0, 6, 1}}, 1, 8, {0, 7}},
  };
  for (const cutCase& c : cases) {
    SCOPED_TRACE(c.name);
    rowWork rows(c.rows);
    for (const work& w : c.added) rows.add(w.top, w.bottom, w.amount);
    EXPECT_EQ(rows.cut(c.bands, c.least), c.tops);
  }
}

}  // namespace
}  // namespace desktop::raster
