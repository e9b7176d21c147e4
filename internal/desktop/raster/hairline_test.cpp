// Thin strokes drawn band by band: each band steps only its own rows of every line, and
// together the bands draw what one band over the whole image draws.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "demo_csv.h"
#include "internal/desktop/raster/paths.h"
#include "internal/heatmap/document.h"
#include "tests/genes_csv.h"

namespace desktop {
namespace {

std::vector<heatmap::Path> pathsOf(const std::string& csv) {
  auto document = heatmap::Parse(csv);
  EXPECT_TRUE(document.has_value());
  auto chart = (*document)->Layout({.Tree = true, .Legend = true});
  EXPECT_TRUE(chart.has_value());
  std::vector<heatmap::Path> paths = (*chart)->Paths;
  if (paths.empty() && (*chart)->pathsOnDemand) {
    (*chart)->eachPath([&paths](const heatmap::Path& p) { paths.push_back(p); });
  }
  return paths;
}

// The paths filled and stroked as hairlines into a white image cut into bands at `cuts`
// (rows, rising; the first 0 and the last the image's height), one band after another.
QImage drawn(const std::vector<heatmap::Path>& paths, const chartFrame& frame, QSize size,
             const std::vector<int>& cuts) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  // As a paint strokes a 605-px page: a pen 0.79 pixels wide, clipped a pixel beyond the
  // image.
  const raster::penShape pen{.h = 0.39,
                             .hairline = true,
                             .opacity = 201,
                             .limits = QRectF(-1, -1, size.width() + 3, size.height() + 3)};
  // Every band is handed every path: each finds its own rows of them.
  std::vector<uint32_t> all(paths.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = uint32_t(i);
  std::vector<float> cells;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    coverage cov(image, cuts[i], cuts[i + 1], cells);
    raster::drawPaths(cov, paths, all, frame, pen);
  }
  return image;
}

// Bands of one to 61 rows, cut wherever steep and shallow lines, their ends, caps and
// joints happen to fall, and lines running off the image on every side: the same bytes
// as one band. A band that steps a row or a column beyond its own, or stops one short,
// composites a pixel twice or not at all.
TEST(Hairline, BandsDrawWhatOneBandDraws) {
  const QSize size(613, 571);
  struct view {
    const char* name;
    std::string csv;
    float x, y, side;  // the page's corner and side in pixels
  };
  const view views[] = {
      {"the sample on a 605-px page", std::string(demoCSV), 4.3f, -17.6f, 605},
      {"2,000 rows, the page off every side", genesCSV(2000, 12), -61.7f, -83.2f, 740},
  };
  std::vector<int> cuts{0};
  const int heights[] = {1, 2, 3, 7, 16, 61};
  for (int i = 0; cuts.back() < size.height(); ++i) {
    cuts.push_back(std::min(cuts.back() + heights[i % std::size(heights)], size.height()));
  }
  for (const view& v : views) {
    SCOPED_TRACE(v.name);
    const std::vector<heatmap::Path> paths = pathsOf(v.csv);
    const chartFrame frame{.x = v.x,
                           .y = v.y,
                           .s = v.side / float(heatmap::pageSide),
                           .toImage = {},
                           .device = nullptr,
                           .deviceRect = {}};
    const QImage want = drawn(paths, frame, size, {0, size.height()});
    EXPECT_TRUE(drawn(paths, frame, size, cuts) == want);
  }
}

}  // namespace
}  // namespace desktop
