// The scan-converted chart against the painter's own drawing of it, pixel by pixel.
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
#include "internal/desktop/raster/kernels.h"
#include "internal/heatmap/document.h"
#include "tests/genes_csv.h"

namespace desktop {
namespace {

std::shared_ptr<const heatmap::Chart> layout(const std::string& csv, bool tree, bool legend) {
  auto document = heatmap::Parse(csv);
  EXPECT_TRUE(document.has_value());
  auto chart = (*document)->Layout({.Tree = tree, .Legend = legend});
  EXPECT_TRUE(chart.has_value());
  return *chart;
}

using drawFn = void (*)(QPainter&, const heatmap::Chart&, QRectF);

// A preview of `size` (900 x 700 pixels unless said) as the studio paints it: the page
// square for the zoom and pan, white, and the chart clipped to it.
QImage preview(drawFn draw, const heatmap::Chart& chart, int percent, float dx, float dy,
               QSize size = {900, 700}) {
  const QRectF area(QPointF(0, 0), size);
  viewport view;
  view.percent = percent;
  view.dx = dx;
  view.dy = dy;
  const QRectF page = view.pageSquare(area);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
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

// What remains between the two drawings: antialiased edges whose coverage rounds a level
// apart; the edges of a 2,000-row chart's stamped row labels, whose tabulated pixel square
// does not turn with the glyph; and at 400 % the outer edges of the bands where it stacks
// its labels, where each glyph edge's small difference adds up over dozens of labels.
// Measured: at least 99.95 % of pixels within 16 levels in every case (the sample 100 %
// at 100 % and 200 %, 99.999 % on a 605-px page), and no pixel that a neighbour does not
// explain. One missing label or cell of the sample leaves hundreds (see below); thin tree
// lines left out fail the 605-px page.
constexpr double minWithin16 = 0.995;
constexpr int maxUnexplained = 0;

struct fidelityCase {
  const char* name;
  int percent;
  float dx, dy;  // pan in pixels, limited by the paint as in the studio
  QSize size = {900, 700};
};

void expectFaithfulWith(const std::string& csv, const char* name);

constexpr fidelityCase zooms[] = {
    {"100%", 100, 0, 0},
    {"200% panned right and up", 200, -260, 170},
    {"400% panned to the ring's left", 400, 1500, -400},
    // The page the default window shows at 100 %, 605 px: the cells' strokes are thinner
    // than a pixel and drawn as hairlines. And a 1000-px page, where they are wider.
    {"605-px page", 100, 0, 0, {641, 641}},
    {"1000-px page", 100, 0, 0, {1036, 1036}},
};

// Each table of routines this processor runs, the baseline always, against the painter.
void expectFaithful(const std::string& csv, const char* name) {
  for (const raster::kernels* k : raster::usableKernels()) {
    const raster::kernelsInUse use(*k);
    SCOPED_TRACE(k->name);
    expectFaithfulWith(csv, (std::string(name) + "-" + k->name).c_str());
  }
}

void expectFaithfulWith(const std::string& csv, const char* name) {
  for (bool tree : {true, false}) {
    for (bool legend : {true, false}) {
      const auto chart = layout(csv, tree, legend);
      for (const fidelityCase& z : zooms) {
        SCOPED_TRACE(testing::Message() << z.name << (tree ? ", tree" : ", no tree")
                                        << (legend ? ", legend" : ", no legend"));
        const QImage want = preview(drawChartReference, *chart, z.percent, z.dx, z.dy, z.size);
        const QImage got = preview(drawChart, *chart, z.percent, z.dx, z.dy, z.size);
        const comparison c = compare(want, got);
        EXPECT_GE(c.within16, minWithin16);
        EXPECT_LE(c.unexplained, maxUnexplained)
            << "first at " << c.firstUnexplained.x() << "," << c.firstUnexplained.y();
        if (std::getenv("SPINDREL_FIDELITY_DUMP") != nullptr) {
          const std::string stem = std::string(std::getenv("SPINDREL_FIDELITY_DUMP")) + name + "-" +
                                   std::to_string(z.percent) + "-" +
                                   std::to_string(z.size.width()) + (tree ? "t" : "") +
                                   (legend ? "l" : "");
          want.save(QString::fromStdString(stem + "-want.png"));
          got.save(QString::fromStdString(stem + "-got.png"));
          // The pixels beyond 16 levels in red over a faded copy of the reference.
          QImage gaps = want.convertToFormat(QImage::Format_RGB32);
          for (int y = 0; y < gaps.height(); ++y) {
            for (int x = 0; x < gaps.width(); ++x) {
              const QRgb a = want.pixel(x, y);
              const int grey = 192 + qGray(a) / 4;
              gaps.setPixel(
                  x, y,
                  channelGap(a, got.pixel(x, y)) > 16 ? qRgb(255, 0, 0) : qRgb(grey, grey, grey));
            }
          }
          gaps.save(QString::fromStdString(stem + "-gaps.png"));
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

// Names whose letters the font kerns, set glyph by glyph from the characters' own advances
// and the kerning of each pair: a kerning put on the wrong glyph moves the rest of the name.
TEST(Fidelity, KernedNamesAsThePainterSetsThem) {
  std::string csv = "name,a,b\n";
  const char* names[] = {"AVAVAV", "To.", "Wy", "LTA", "P.J.", "Yo-yo", "AWAY", "Fa", "r."};
  int i = 0;
  for (const char* name : names) {
    csv += std::string(name) + "," + std::to_string(i) + "," + std::to_string(i * i % 7) + "\n";
    ++i;
  }
  const auto chart = layout(csv, true, true);
  for (const raster::kernels* k : raster::usableKernels()) {
    const raster::kernelsInUse use(*k);
    for (const fidelityCase& z : zooms) {
      SCOPED_TRACE(testing::Message() << k->name << ", " << z.name);
      const comparison c =
          compare(preview(drawChartReference, *chart, z.percent, z.dx, z.dy, z.size),
                  preview(drawChart, *chart, z.percent, z.dx, z.dy, z.size));
      EXPECT_GE(c.within16, 0.9999);
      EXPECT_EQ(c.unexplained, 0);
    }
  }
}

TEST(Fidelity, TheSampleAsThePainterDrawsIt) { expectFaithful(std::string(demoCSV), "sample"); }

TEST(Fidelity, TwoThousandRowsAsThePainterDrawsThem) {
  expectFaithful(genesCSV(2000, 12), "2000x12");
}

}  // namespace
}  // namespace desktop
