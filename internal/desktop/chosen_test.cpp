// chosen_test.cpp: choosing rows whose names the figure shows, and what goes with the choice.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "demo_csv.h"
#include "internal/desktop/figure.h"
#include "internal/desktop/picture.h"
#include "internal/desktop/readout.h"
#include "internal/desktop/search.h"
#include "internal/desktop/studio.h"
#include "internal/heatmap/labels.h"
#include "internal/heatmap/metrics.h"
#include "tests/fake_platform.h"
#include "tests/genes_csv.h"

namespace desktop {
namespace {

class Chosen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    auto made = studio::make(demoCSV, fake.system());
    ASSERT_TRUE(made.has_value()) << made.error().Message;
    s = std::move(*made);
  }
  void waitIdle() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->locked(); }, 20000));
  }
  void set(void (*change)(heatmap::Settings&)) {
    heatmap::Settings next = s->settings.value();
    change(next);
    s->settings = next;
    QCoreApplication::processEvents();  // the layout follows the change
  }
  // Matrix rows of the sample's names "G01" and so on.
  int64_t row(const char* name) const {
    const auto& rows = s->doc.value()->matrix->Rows;
    return int64_t(std::find(rows.begin(), rows.end(), name) - rows.begin());
  }
  std::vector<int64_t> chosen() const { return s->chart.value()->Requested.Chosen; }

  QTemporaryDir folder;
  fakePlatform fake;
  std::unique_ptr<studio> s;
};

TEST_F(Chosen, AddToggleAndClearLayOutAgain) {
  set([](heatmap::Settings& v) { v.ChosenOnly = true; });
  EXPECT_TRUE(s->chart.value()->Rows.empty());
  s->choose({row("G05"), row("G02"), row("G05")});
  EXPECT_EQ(chosen(), (std::vector<int64_t>{row("G02"), row("G05")}));
  EXPECT_EQ(s->chart.value()->Rows.size(), 2u);
  EXPECT_EQ(s->chart.value()->Leaders.size(), 2u);
  s->toggleChosen(row("G02"));
  s->toggleChosen(row("G40"));
  EXPECT_EQ(chosen(), (std::vector<int64_t>{row("G05"), row("G40")}));
  s->busy = "x";  // nothing changes while an action runs
  s->clearChosen();
  s->choose({row("G01")});
  EXPECT_EQ(chosen().size(), 2u);
  s->busy = QString();
  s->clearChosen();
  EXPECT_TRUE(chosen().empty());
  EXPECT_TRUE(s->chart.value()->Rows.empty());
}

// Pasted names: a line or a comma apart, in any letter case, with spaces round them; those
// the data set lacks are counted in the notice, the others are chosen all the same.
TEST_F(Chosen, PastedNamesAreMatchedWithoutCaseAndTheUnknownCounted) {
  fake.pasted = "g01\n G02 , g48,\r\nnope\n\nALSO-NOT，G03";
  s->pasteNames();
  EXPECT_EQ(chosen(), (std::vector<int64_t>{row("G01"), row("G02"), row("G03"), row("G48")}));
  EXPECT_EQ(s->status.value(), (notice{"2 个行名未找到", "", true}));

  s->status = notice{};
  fake.pasted = "G10";
  s->pasteNames();
  EXPECT_EQ(chosen().size(), 5u);
  EXPECT_EQ(s->status.value(), notice{});
  fake.pasted.clear();  // cancelled
  s->pasteNames();
  EXPECT_EQ(chosen().size(), 5u);
}

// The choice belongs to the data set: a settings change or reading the same file again keeps
// it, another file starts with none.
TEST_F(Chosen, TheChoiceGoesWithTheDataSet) {
  const QString file = folder.filePath("genes.csv");
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(demoCSV.data(), qsizetype(demoCSV.size())));
  }
  s->open(file);
  waitIdle();
  set([](heatmap::Settings& v) { v.ChosenOnly = true; });
  s->choose({1, 2});
  set([](heatmap::Settings& v) { v.Gap = 50; });
  EXPECT_EQ(chosen(), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(s->chart.value()->Rows.size(), 2u);
  s->open(file);
  waitIdle();
  EXPECT_EQ(chosen(), (std::vector<int64_t>{1, 2}));

  const QString other = folder.filePath("three.csv");
  {
    QFile out(other);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("id,a,b,c\nr1,1,2,3\nr2,2,3,1\nr3,3,1,2\n");
  }
  s->open(other);
  waitIdle();
  EXPECT_EQ(s->fileName(), "three.csv");
  EXPECT_TRUE(chosen().empty());
  EXPECT_TRUE(s->settings.value().Chosen.empty());
  EXPECT_TRUE(s->settings.value().ChosenOnly);
  EXPECT_TRUE(s->chart.value()->Rows.empty());
}

// Pixels in the figure's accent colour, which only a few edge pixels of the tree come near.
int accentPixels(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const heatmap::RGB a = heatmap::accentColor;
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      count += std::abs(qRed(line[x]) - a.R) + std::abs(qGreen(line[x]) - a.G) +
                   std::abs(qBlue(line[x]) - a.B) <
               30;
    }
  }
  return count;
}

// The picture the PNG and the clipboard take follows the mode, and shows the highlights only
// when they are kept in the figure.
TEST_F(Chosen, ImagesShowTheChosenNamesAndKeepHighlightsOnlyWhenAsked) {
  s->choose({row("G07"), row("G30")});
  const QImage all = chartImage(*s->chart.value());
  EXPECT_LT(accentPixels(all), 50);
  set([](heatmap::Settings& v) { v.ChosenOnly = true; });
  const QImage only = chartImage(*s->chart.value());
  EXPECT_NE(only, all);
  EXPECT_LT(accentPixels(only), 50);
  set([](heatmap::Settings& v) { v.Highlight = true; });
  EXPECT_GT(accentPixels(chartImage(*s->chart.value())), 500);
  // The figure the PNG and TIFF exports draw, as the PDF shows it.
  EXPECT_GT(accentPixels(*figureImage(*s->chart.value(), 150)), 200);
  set([](heatmap::Settings& v) { v.Highlight = false; });
  EXPECT_LT(accentPixels(*figureImage(*s->chart.value(), 150)), 50);
  set([](heatmap::Settings& v) { v.Highlight = true; });
  // All names with the chosen ones highlighted: theirs in the accent colour too.
  set([](heatmap::Settings& v) { v.ChosenOnly = false; });
  EXPECT_GT(accentPixels(chartImage(*s->chart.value())), 500);
}

// The search takes the view to a chosen name where it stands, away from its row if need be,
// and the read-out names the row under it there.
TEST_F(Chosen, TheSearchAndTheReadOutFindAChosenNameWhereItStands) {
  const QString file = folder.filePath("genes.csv");
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(genesCSV(600, 4)));
  }
  s->open(file);
  waitIdle();
  set([](heatmap::Settings& v) { v.ChosenOnly = true; });
  std::vector<int64_t> bunch;  // neighbours, so that they are spread
  for (int64_t j = 10; j < 22; ++j) bunch.push_back(s->doc.value()->order[size_t(j)]);
  s->choose(bunch);
  rowSearch search;
  search.setChart(s->doc.value(), s->chart.value());
  const std::string& name = s->doc.value()->matrix->Rows[size_t(bunch[0])];
  search.setQuery(QString::fromStdString(name));
  const auto found = search.step(1);
  ASSERT_TRUE(found.has_value());
  const heatmap::Label* label = nullptr;
  for (const heatmap::Label& l : s->chart.value()->Rows) {
    if (l.Text == name) label = &l;
  }
  ASSERT_NE(label, nullptr);
  const double turn = label->Rotation * std::numbers::pi / 180;
  const double half = heatmap::glyphs(name).width * label->Size / 2;
  const double up = heatmap::baselineDrop * label->Size;
  EXPECT_NEAR(found->X, label->Pos.X + half * std::cos(turn) - up * std::sin(turn), 1e-9);
  EXPECT_NEAR(found->Y, label->Pos.Y + half * std::sin(turn) + up * std::cos(turn), 1e-9);
  // Spread away from its row: the row's own angle is not where the name is.
  const double rowAngle = s->chart.value()->Ring.angleAt(10.5);
  EXPECT_GT(std::abs(heatmap::ring::angleOf(*found) - rowAngle), 0.5);
  const ringIndex index(s->doc.value(), *s->chart.value());
  const hit h = index.at(*found);
  EXPECT_EQ(h.what, hit::label);
  EXPECT_EQ(h.row, bunch[0]);
  // Where an unchosen row's name would stand there is nothing.
  const heatmap::ring& ring = s->chart.value()->Ring;
  EXPECT_EQ(index.at(heatmap::polar(ring.angleAt(300.5), ring.names + 0.01)).what, hit::nothing);
}

}  // namespace
}  // namespace desktop
