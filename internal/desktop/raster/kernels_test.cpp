// Every table of routines this processor runs draws the same bytes, and a paint draws the
// same picture however many of its band helpers could be started.
#include "internal/desktop/raster/kernels.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "demo_csv.h"
#include "internal/desktop/picture.h"
#include "internal/desktop/preview.h"
#include "internal/desktop/raster/chart.h"
#include "internal/desktop/raster/scan.h"
#include "internal/heatmap/document.h"
#include "tests/genes_csv.h"

namespace desktop {
namespace {

std::shared_ptr<const heatmap::Chart> layout(const std::string& csv, bool tree) {
  auto document = heatmap::Parse(csv);
  EXPECT_TRUE(document.has_value());
  auto chart = (*document)->Layout({.Tree = tree, .Legend = true});
  EXPECT_TRUE(chart.has_value());
  return *chart;
}

// The chart drawn at `percent` zoom into a 900 x 700 preview, centred and panned by (dx, dy).
QImage preview(const heatmap::Chart& chart, int percent, float dx, float dy) {
  viewport view;
  view.percent = percent;
  view.dx = dx;
  view.dy = dy;
  QImage image(900, 700, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF page = view.pageSquare(QRectF(0, 0, 900, 700));
  painter.setClipRect(page);
  drawChart(painter, chart, page);
  painter.end();
  return image;
}

struct zoom {
  int percent;
  float dx, dy;
};
constexpr zoom zooms[] = {{100, 0, 0}, {200, -260, 170}, {400, 1500, -400}};

TEST(Kernels, TheBaselineIsAlwaysUsableAndTheChoiceIsTheWidest) {
  const auto usable = raster::usableKernels();
  ASSERT_FALSE(usable.empty());
  EXPECT_EQ(usable.front(), &raster::baselineKernels);
  EXPECT_EQ(&raster::activeKernels(), usable.back());
}

// The PNG export's bytes and the preview's pixels may not depend on the processor: the
// sample and a 2,000-row chart, with and without the tree, at every zoom the fidelity tests
// use, and the 2400 x 2400 export image.
TEST(Kernels, EveryTableDrawsTheSameBytes) {
  const auto usable = raster::usableKernels();
  if (usable.size() < 2) GTEST_SKIP() << "this processor runs the baseline routines alone";
  const std::string sample(demoCSV), genes = genesCSV(2000, 12);
  for (const std::string* csv : {&sample, &genes}) {
    for (bool tree : {true, false}) {
      const auto chart = layout(*csv, tree);
      std::vector<QImage> want;
      {
        const raster::kernelsInUse baseline(raster::baselineKernels);
        for (const zoom& z : zooms) want.push_back(preview(*chart, z.percent, z.dx, z.dy));
        want.push_back(chartImage(*chart));
      }
      for (const raster::kernels* k : usable) {
        const raster::kernelsInUse use(*k);
        SCOPED_TRACE(testing::Message() << k->name << (csv == &sample ? ", sample" : ", 2000x12")
                                        << (tree ? ", tree" : ""));
        for (std::size_t i = 0; i < std::size(zooms); ++i) {
          EXPECT_TRUE(preview(*chart, zooms[i].percent, zooms[i].dx, zooms[i].dy) == want[i])
              << zooms[i].percent << "%";
        }
        EXPECT_TRUE(chartImage(*chart) == want.back()) << "the export image";
      }
    }
  }
}

// Thin cells as convex polygons, each row a few pixels across (a chart's cells from 125 %
// up: eight lanes then draw two such rows at once), at sub-pixel offsets, slanted either way
// and against the image's sides, bare and as their strokes' outlines: every table gives the
// same bytes, within two levels of the same shape gathered cell by cell.
TEST(Kernels, ThinConvexCellsAreTheSameInEveryTable) {
  constexpr int side = 40;
  constexpr uint32_t color = 0xff2060c0;
  QImage under(side, side, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) under.setPixel(x, y, qRgb(x * 6, y * 6, 128 + (x ^ y) % 100));
  }
  std::vector<float> cells;
  auto draw = [&](const raster::kernels& k, const QPointF* p, int n, bool gathered) {
    QImage image = under.copy();
    coverage cov(image, 0, side, cells, k);
    if (!gathered) {
      EXPECT_TRUE(cov.convex(p, n, color));
      return image;
    }
    QRectF box(p[0], QSizeF());
    for (int i = 0; i < n; ++i) box |= QRectF(p[i], QSizeF(0.001, 0.001));
    if (!cov.begin(box.toAlignedRect())) return image;
    for (int i = 0; i < n; ++i) {
      const QPointF a = p[i], b = p[(i + 1) % n];
      cov.line(float(a.x()), float(a.y()), float(b.x()), float(b.y()));
    }
    cov.fill(color);
    return image;
  };
  auto farthest = [](const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
      }
    }
    return worst;
  };
  for (const double slant : {0.0, 0.07, -0.19, 0.45, -1.0}) {  // across per row down
    for (const double wide : {0.25, 1.1, 2.3}) {
      for (const double dx : {0.0, 0.13, 0.5, 0.91}) {
        for (const double dy : {0.0, 0.37}) {
          for (const double left : {-1.0, 6.0, 35.0}) {
            const double x = left + dx, top = 5 + dy, bottom = 30 + dy;
            const QPointF cell[] = {{x, top},
                                    {x + wide, top},
                                    {x + wide + slant * 25, bottom},
                                    {x + slant * 25, bottom}};
            QPointF stroke[outlineCapacity(4)];
            const int n = strokeOutline(cell, 4, true, 0.8, stroke);
            ASSERT_GT(n, 0);
            for (const auto& [p, count] : {std::pair<const QPointF*, int>{cell, 4}, {stroke, n}}) {
              SCOPED_TRACE(testing::Message() << "slant " << slant << ", " << wide << " wide at ("
                                              << x << ", " << top << "), " << count << " points");
              const QImage want = draw(raster::baselineKernels, p, count, false);
              EXPECT_LE(farthest(want, draw(raster::baselineKernels, p, count, true)), 2);
              for (const raster::kernels* k : raster::usableKernels()) {
                EXPECT_TRUE(draw(*k, p, count, false) == want) << k->name;
              }
            }
          }
        }
      }
    }
  }
}

// A seam for the band helpers: refuses the helpers whose turn (0, 1, ...) is in the mask.
unsigned refused = 0;
int turn = 0;
helperStarter given = nullptr;  // the starter the seam stands in for
bool refuseSome(std::vector<std::thread>& helpers, const std::function<void()>& work) {
  if (refused >> (turn++ % 32) & 1) return false;
  return given(helpers, work);
}

struct helperSeam {
  explicit helperSeam(unsigned mask) {
    refused = mask;
    turn = 0;
    given = startHelper();
    startHelper() = refuseSome;
  }
  ~helperSeam() { startHelper() = given; }
};

// A paint whose helpers cannot all be started draws their bands itself: none refused, the
// first, one in the middle, or all of them, the picture is the same to the byte.
TEST(BandHelpers, RefusedHelpersLeaveThePictureAsItIs) {
  const auto chart = layout(genesCSV(2000, 12), true);
  QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
  const chartFrame frame{
      .x = 0, .y = 0, .s = 1000.0f / 576, .toImage = {}, .device = &image, .deviceRect = {}};
  auto draw = [&](unsigned mask) {
    const helperSeam seam(mask);
    image.fill(Qt::transparent);
    rasterChart(image, *chart, frame, 8);
    return std::pair{image.copy(), turn};
  };
  const auto [want, asked] = draw(0);
  EXPECT_EQ(asked, 7) << "eight threads: the calling one and seven helpers";
  for (unsigned mask : {1u, 1u << 3, 0x7fu}) {
    SCOPED_TRACE(testing::Message() << "refused " << std::hex << mask);
    const auto [got, tried] = draw(mask);
    EXPECT_EQ(tried, 7);
    EXPECT_TRUE(got == want);
  }
}

// A pool's helpers outlive a paint: paint after paint through one pool, with none, some or
// all of its helpers refused when it starts, gives the per-paint picture to the byte.
TEST(BandHelpers, APoolDrawsEveryPaintAsThePaintsOwnThreadsDo) {
  const auto chart = layout(genesCSV(2000, 12), true);
  QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
  const chartFrame frame{
      .x = 0, .y = 0, .s = 1000.0f / 576, .toImage = {}, .device = &image, .deviceRect = {}};
  image.fill(Qt::transparent);
  rasterChart(image, *chart, frame, 8);
  const QImage want = image.copy();
  for (const auto& [mask, helpers] : {std::pair{0u, 7}, {1u << 3, 6}, {0x7fu, 0}}) {
    SCOPED_TRACE(testing::Message() << "refused " << std::hex << mask);
    std::optional<helperSeam> seam(std::in_place, mask);
    bandPool pool(8);
    seam.reset();
    EXPECT_EQ(turn, 7);
    EXPECT_EQ(pool.threads(), helpers + 1);
    for (int paint = 0; paint < 3; ++paint) {
      image.fill(Qt::transparent);
      rasterChart(image, *chart, frame, pool);
      EXPECT_TRUE(image == want) << "paint " << paint;
    }
  }
}

// How two pictures of one size differ: the pixels that do, and the largest gap in a channel.
std::pair<int, int> difference(const QImage& a, const QImage& b) {
  int pixels = 0, largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (p == q) continue;
      ++pixels;
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  }
  return {pixels, largest};
}

// Bands are cut where the work is even, and each holds only the paths that reach it: the
// picture may not depend on where the cuts fall. Every thread count cuts differently, on a
// page whose cells take the thin stroke (605 px), the wide one (1000 px), and zoomed in.
// Only a glyph's edge pixel on a cut may round a level apart: a band gathers the glyphs
// that reach it from its first row, as gathering each whole in every band it crosses costs a
// fifth of a zoomed paint. (Fails when a band leaves out a path whose hairline reaches it
// from two rows away.)
TEST(Bands, ThePictureIsTheSameWhereverTheBandsAreCut) {
  const auto chart = layout(genesCSV(2000, 12), true);
  struct page {
    int side;
    float x, y, s;
  };
  for (const page& p : {page{605, 0, 0, 605.0f / 576}, page{1000, 0, 0, 1000.0f / 576},
                        page{700, -150, -1200, 2800.0f / 576}}) {
    SCOPED_TRACE(testing::Message() << p.side << " px, scale " << p.s);
    QImage image(p.side, p.side, QImage::Format_ARGB32_Premultiplied);
    const chartFrame frame{
        .x = p.x, .y = p.y, .s = p.s, .toImage = {}, .device = &image, .deviceRect = {}};
    image.fill(Qt::white);
    rasterChart(image, *chart, frame, 1);
    const QImage want = image.copy();
    for (int threads : {2, 3, 5, 8}) {
      image.fill(Qt::white);
      rasterChart(image, *chart, frame, threads);
      const auto [pixels, largest] = difference(image, want);
      EXPECT_LE(pixels, 4) << threads << " threads";
      EXPECT_LE(largest, 1) << threads << " threads";
    }
  }
}

// The default starter reports a thread that cannot start instead of throwing.
TEST(BandHelpers, TheDefaultStarterStartsAndJoins) {
  std::vector<std::thread> helpers;
  helpers.reserve(1);
  bool ran = false;
  ASSERT_TRUE(startHelper()(helpers, [&ran] { ran = true; }));
  for (std::thread& t : helpers) t.join();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace desktop
