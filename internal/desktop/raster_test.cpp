// The scan-converted chart against the painter's own drawing of it, pixel by pixel.
#include "internal/desktop/raster.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "demo_csv.h"
#include "internal/desktop/preview.h"
#include "internal/heatmap/document.h"

namespace desktop {
namespace {

// Random values in [-3, 3) under gene-like names, as in the preview benchmark.
std::string genesCSV(int rows, int columns) {
  std::string csv = "ID";
  for (int c = 0; c < columns; ++c) csv += ",Sample" + std::to_string(c + 1);
  unsigned state = 7;
  for (int r = 0; r < rows; ++r) {
    char name[16];
    std::snprintf(name, sizeof name, "\nGENE%05d", r);
    csv += name;
    for (int c = 0; c < columns; ++c) {
      state = state * 1103515245 + 12345;
      csv += "," + std::to_string(int((state >> 8) % 6000) - 3000);
    }
  }
  return csv + "\n";
}

std::shared_ptr<const heatmap::Chart> layout(const std::string& csv, bool tree, bool legend) {
  auto document = heatmap::Parse(csv);
  EXPECT_TRUE(document.has_value());
  auto chart = (*document)->Layout({.Tree = tree, .Legend = legend});
  EXPECT_TRUE(chart.has_value());
  return *chart;
}

using drawFn = void (*)(QPainter&, const heatmap::Chart&, QRectF);

// A preview of 900 x 700 pixels as the studio paints it: the page square for the zoom and
// pan, white, and the chart clipped to it.
QImage preview(drawFn draw, const heatmap::Chart& chart, int percent, float dx, float dy) {
  const QRectF area(0, 0, 900, 700);
  viewport view;
  view.percent = percent;
  view.dx = dx;
  view.dy = dy;
  const QRectF page = view.pageSquare(area);
  QImage image(900, 700, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0xe9, 0xeb, 0xf0));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(page, Qt::white);
  painter.setClipRect(page);
  draw(painter, chart, page);
  painter.end();
  return image;
}

int channelGap(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

struct comparison {
  double within16 = 0;  // share of pixels whose channels all differ by 16 or less
  int unexplained = 0;  // strong differences that no neighbour within a pixel explains
  QPoint firstUnexplained{-1, -1};
};

// A pixel that differs strongly is explained when the other drawing has the same colour
// (within 64 levels) at most one pixel away, both ways round: an antialiased edge or a
// glyph stem moved by a fraction of a pixel. A missing or misplaced cell or label leaves
// pixels that no neighbour explains.
comparison compare(const QImage& want, const QImage& got) {
  comparison c;
  long close = 0;
  auto near = [](const QImage& image, int x, int y, QRgb colour) {
    for (int v = std::max(y - 1, 0); v <= std::min(y + 1, image.height() - 1); ++v) {
      for (int u = std::max(x - 1, 0); u <= std::min(x + 1, image.width() - 1); ++u) {
        if (channelGap(image.pixel(u, v), colour) <= 64) return true;
      }
    }
    return false;
  };
  for (int y = 0; y < want.height(); ++y) {
    for (int x = 0; x < want.width(); ++x) {
      const QRgb a = want.pixel(x, y), b = got.pixel(x, y);
      const int gap = channelGap(a, b);
      if (gap <= 16) ++close;
      if (gap > 64 && !(near(got, x, y, a) && near(want, x, y, b))) {
        if (c.unexplained++ == 0) c.firstUnexplained = {x, y};
      }
    }
  }
  c.within16 = double(close) / (double(want.width()) * want.height());
  return c;
}

// What remains between the two drawings: antialiased edges rounded differently; lines
// under a pixel wide (the tree at 100 %), which the painter draws with its own thin-line
// stepping, here as a one-pixel band at the pen's opacity, so their pixels share the ink
// differently at ends and joints; and where a 2,000-row chart stacks about 25 labels over
// a pixel, the small differences of each glyph's edges add up. Measured: at least 98.9 %
// of pixels within 16 levels (99.4 % and more without the tree), and at most 63 of the
// 630,000 pixels not explained by a neighbour, all on thin tree lines and stacked label
// edges. One missing label or cell of the sample leaves hundreds (see below).
constexpr double minWithin16 = 0.985;
constexpr int maxUnexplained = 100;

struct fidelityCase {
  const char* name;
  int percent;
  float dx, dy;  // pan in pixels, limited by the paint as in the studio
};

constexpr fidelityCase zooms[] = {
    {"100%", 100, 0, 0},
    {"200% panned right and up", 200, -260, 170},
    {"400% panned to the ring's left", 400, 1500, -400},
};

void expectFaithful(const std::string& csv) {
  for (bool tree : {true, false}) {
    for (bool legend : {true, false}) {
      const auto chart = layout(csv, tree, legend);
      for (const fidelityCase& z : zooms) {
        SCOPED_TRACE(testing::Message() << z.name << (tree ? ", tree" : ", no tree")
                                        << (legend ? ", legend" : ", no legend"));
        const QImage want = preview(drawChartReference, *chart, z.percent, z.dx, z.dy);
        const QImage got = preview(drawChart, *chart, z.percent, z.dx, z.dy);
        const comparison c = compare(want, got);
        EXPECT_GE(c.within16, minWithin16);
        EXPECT_LE(c.unexplained, maxUnexplained)
            << "first at " << c.firstUnexplained.x() << "," << c.firstUnexplained.y();
        if (std::getenv("SPINDREL_FIDELITY_DUMP") != nullptr) {
          const std::string stem = std::string(std::getenv("SPINDREL_FIDELITY_DUMP")) + "-" +
                                   std::to_string(z.percent) + (tree ? "t" : "") +
                                   (legend ? "l" : "");
          want.save(QString::fromStdString(stem + "-want.png"));
          got.save(QString::fromStdString(stem + "-got.png"));
          std::printf("%s: %.5f within 16, %d unexplained\n", stem.c_str(), c.within16,
                      c.unexplained);
        }
      }
    }
  }
}

// The comparison itself: a cell or a label left out of the fast drawing shows.
TEST(Fidelity, AMissingCellOrLabelShows) {
  const auto chart = layout(std::string(demoCSV), true, true);
  const QImage want = preview(drawChartReference, *chart, 100, 0, 0);
  heatmap::Chart withoutCell = *chart, withoutLabel = *chart;
  // A strongly coloured cell: a pale one would pass for the white page within 64 levels.
  const auto strong =
      std::find_if(withoutCell.Paths.begin(), withoutCell.Paths.end(), [](const heatmap::Path& p) {
        return p.Closed && std::min({p.Color.R, p.Color.G, p.Color.B}) < 96;
      });
  ASSERT_NE(strong, withoutCell.Paths.end());
  withoutCell.Paths.erase(strong);
  withoutLabel.Rows.erase(withoutLabel.Rows.end() - 3);  // a name on the right-hand side
  for (const heatmap::Chart* changed : {&withoutCell, &withoutLabel}) {
    const comparison c = compare(want, preview(drawChart, *changed, 100, 0, 0));
    EXPECT_GT(c.unexplained, maxUnexplained);
  }
}

TEST(Fidelity, TheSampleAsThePainterDrawsIt) { expectFaithful(std::string(demoCSV)); }

TEST(Fidelity, TwoThousandRowsAsThePainterDrawsThem) { expectFaithful(genesCSV(2000, 12)); }

}  // namespace
}  // namespace desktop
