// search_test.cpp: finding rows by name, and the search field driven by its keys.
#include "internal/desktop/search.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "demo_csv.h"
#include "internal/desktop/controls.h"
#include "internal/desktop/geometry.h"
#include "internal/desktop/preview.h"
#include "internal/desktop/studio.h"
#include "internal/desktop/ui.h"
#include "tests/fake_platform.h"

namespace desktop {
namespace {

std::shared_ptr<const heatmap::Document> parse(std::string_view csv) {
  auto doc = heatmap::Parse(csv);
  EXPECT_TRUE(doc.has_value()) << doc.error().Message;
  return *doc;
}

std::shared_ptr<const heatmap::Chart> layout(const heatmap::Document& doc,
                                             heatmap::Settings settings = {}) {
  auto chart = doc.Layout(settings);
  EXPECT_TRUE(chart.has_value());
  return *chart;
}

// The row names at the found display positions.
std::vector<std::string> names(const heatmap::Document& doc, const std::vector<int64_t>& found) {
  std::vector<std::string> out;
  for (int64_t j : found) out.push_back(doc.matrix->Rows[size_t(doc.order[size_t(j)])]);
  return out;
}

constexpr char genes[] =
    "id,a,b,c\nTP53,1,2,3\nBRCA1,3,1,2\nbrca2,2,3,1\nMYC,1,3,2\nBRCA1-AS,5,1,1\n";

TEST(FindRows, MatchesSubstringsIgnoringAsciiCaseInRingOrder) {
  const auto doc = parse(genes);
  struct Case {
    const char* query;
    std::vector<std::string> want;  // sorted; ring order is checked below
  };
  const Case cases[] = {
      {"brca", {"BRCA1", "BRCA1-AS", "brca2"}},
      {"BRCA1", {"BRCA1", "BRCA1-AS"}},
      {"a1-", {"BRCA1-AS"}},
      {"p5", {"TP53"}},
      {"", {}},
      {"brca ", {}},     // a space is part of the query
      {"ＢＲＣＡ", {}},  // full-width letters are no ASCII letters
      {"x", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::vector<int64_t> found = findRows(*doc, QString::fromUtf8(c.query));
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    std::vector<std::string> got = names(*doc, found);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want);
  }
}

TEST(RowSearch, CountsAndStepsRoundTheMatches) {
  const auto doc = parse(demoCSV);
  rowSearch search;
  search.setChart(doc, layout(*doc));
  EXPECT_EQ(search.counter(), "");
  search.setQuery("g0");  // G01 to G09
  ASSERT_EQ(search.matches().size(), 9u);
  EXPECT_EQ(search.counter(), "1 / 9");

  // The first Enter shows the first match; later ones move on and wrap.
  const auto first = search.step(+1);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(search.counter(), "1 / 9");
  for (int i = 0; i < 8; ++i) search.step(+1);
  EXPECT_EQ(search.counter(), "9 / 9");
  const auto wrapped = search.step(+1);
  EXPECT_EQ(search.counter(), "1 / 9");
  EXPECT_EQ(wrapped->X, first->X);
  EXPECT_EQ(wrapped->Y, first->Y);
  search.step(-1);
  EXPECT_EQ(search.counter(), "9 / 9");

  // Shift+Enter before any Enter goes back from the first to the last.
  search.setQuery("g1");
  EXPECT_EQ(search.counter(), "1 / 10");  // G10 to G19
  search.step(-1);
  EXPECT_EQ(search.counter(), "10 / 10");

  search.setQuery("zz");
  EXPECT_EQ(search.counter(), "无匹配");
  EXPECT_FALSE(search.step(+1).has_value());
}

// The point a step returns lies on the row's name: the hit test of the preview's read-out
// must find that very row there.
TEST(RowSearch, StepsToTheMiddleOfTheName) {
  const auto doc = parse(demoCSV);
  rowSearch search;
  search.setChart(doc, layout(*doc));
  search.setQuery("G2");
  for (size_t k = 0; k < search.matches().size(); ++k) {
    const auto at = search.step(+1);
    ASSERT_TRUE(at.has_value());
    const int64_t j = search.matches()[size_t(search.current())];
    const double angle = std::atan2(at->Y - 288, at->X - 288) * 180 / std::numbers::pi;
    const double position = (360 - (angle <= 0 ? angle + 360 : angle)) / 330 * 48;
    EXPECT_EQ(int64_t(position), j);
  }
}

// Pixels of exactly `colour` in `image`.
int count(const QImage& image, QColor colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).rgb() == colour.rgb();
  }
  return n;
}

// With the names hidden, a step goes to the middle of the row's cells, and the marks still
// show: the band and the outline.
TEST(RowSearch, WithoutNamesStepsToTheCells) {
  const auto doc = parse(demoCSV);
  const auto chart = layout(*doc, {.RowLabels = false});
  ASSERT_TRUE(chart->Rows.empty());
  rowSearch search;
  search.setChart(doc, chart);
  search.setQuery("G17");
  const auto at = search.step(+1);
  ASSERT_TRUE(at.has_value());
  const double radius = heatmap::ring::radiusOf(*at);
  EXPECT_NEAR(radius, chart->Ring.outer - heatmap::ring::depth / 2, 1e-9);
  QImage image(600, 600, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  search.draw(p, QRectF(12, 12, 576, 576), Qt::red, Qt::blue);
  p.end();
  EXPECT_GT(count(image, Qt::red), 50);
}

TEST(RowSearch, ANewChartKeepsTheQueryAndTheCurrentRow) {
  const auto doc = parse(demoCSV);
  rowSearch search;
  search.setChart(doc, layout(*doc));
  search.setQuery("g3");
  search.step(+1);
  search.step(+1);
  search.step(+1);
  const int64_t row = doc->order[size_t(search.matches()[size_t(search.current())])];

  search.setChart(doc, layout(*doc, {.Gap = 60}));
  EXPECT_EQ(search.query(), "g3");
  EXPECT_EQ(search.matches().size(), 10u);
  EXPECT_EQ(doc->order[size_t(search.matches()[size_t(search.current())])], row);

  const auto other = parse(genes);
  search.setChart(other, layout(*other));
  EXPECT_TRUE(search.matches().empty());
  EXPECT_EQ(search.counter(), "无匹配");
}

TEST(RowSearch, MarksOnlyWhatMatches) {
  const auto doc = parse(demoCSV);
  const auto chart = layout(*doc);
  rowSearch search;
  search.setChart(doc, chart);
  const QColor accent(0x62, 0x44, 0xe8), soft(0xf1, 0xee, 0xff);
  auto paint = [&] {
    QImage image(600, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    drawChart(p, *chart, QRectF(12, 12, 576, 576));
    search.draw(p, QRectF(12, 12, 576, 576), accent, soft);
    return image;
  };
  search.setQuery("");
  EXPECT_EQ(count(paint(), accent), 0);
  search.setQuery("G01");
  const QImage one = paint();
  EXPECT_GT(count(one, accent), 50);
  // Every accent pixel lies within the row's sector, give or take half a name's height.
  const int64_t j = search.matches()[0];
  const double from = 360 - (j + 1) / 48.0 * 330, to = 360 - j / 48.0 * 330;
  for (int y = 0; y < one.height(); ++y) {
    for (int x = 0; x < one.width(); ++x) {
      if (one.pixelColor(x, y).rgb() != accent.rgb()) continue;
      double angle = std::atan2(300 - y, x - 300) * 180 / std::numbers::pi;
      if (angle <= 0) angle += 360;
      ASSERT_GT(angle, from - 4) << x << "," << y;
      ASSERT_LT(angle, to + 4) << x << "," << y;
    }
  }
  search.setQuery("G0");
  EXPECT_GT(count(paint(), accent), count(one, accent));
  // The current name sits on the soft colour; no other does.
  search.setQuery("G01");
  EXPECT_GT(count(paint(), soft), 20);
}

TEST(BringIntoView, ZoomsToAtLeastTwiceAndCentresWithinThePanLimits) {
  viewport view;
  (void)view.pageSquare(QRectF(0, 0, 800, 600));
  bringIntoView(view, {288 + 50, 288}, 200);
  EXPECT_EQ(view.percent.value(), 200);
  // Side 1128 at 200 %: 50 points to the right of the centre are 97.9 pixels.
  EXPECT_NEAR(view.dx, -97.92, 0.01);
  EXPECT_EQ(view.dy, 0);

  view.zoom(100);  // 300 % stays
  bringIntoView(view, {0, 576}, 200);
  EXPECT_EQ(view.percent.value(), 300);
  const float side = 3 * 564;
  EXPECT_FLOAT_EQ(view.dx, (side - 800) / 2 + 18);  // the top-left corner, as far as allowed
  EXPECT_FLOAT_EQ(view.dy, (side - 600) / 2 + 18);
}

class SearchWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    auto made = studio::make(demoCSV, fake.system());
    ASSERT_TRUE(made.has_value());
    s = std::move(*made);
    window = makeWindow(*s);
    s->window = window.get();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    preview = window->findChild<QWidget*>("preview");
    ASSERT_NE(preview, nullptr);
    preview->grab();  // one paint, so that the view knows its size
  }

  void TearDown() override {
    window.reset();
    s.reset();
  }

  QLineEdit* input() { return window->findChild<QLineEdit*>("searchInput"); }
  QString counter() {
    auto* label = window->findChild<QLabel*>("searchCounter");
    return label && label->isVisible() ? label->text() : QString();
  }
  bool open() {
    auto* field = window->findChild<QWidget*>("searchField");
    return field && field->isVisible();
  }
  // Accent pixels on the page, the field left out (a keyboard focus ring may frame its input).
  // Pixels of the marks' accent (the light one, in both appearances) or of `colour`.
  int accentPixels(std::optional<QColor> colour = std::nullopt) {
    QImage shot = preview->grab().toImage();
    if (auto* field = window->findChild<QWidget*>("searchField"); field && field->isVisible()) {
      QPainter p(&shot);
      p.fillRect(field->geometry().adjusted(-4, -4, 4, 4), Qt::black);
    }
    return count(shot, colour.value_or(theme().accent.light));
  }

  // Whether the middle of the current match's name lies well inside the preview.
  bool nameInView() {
    const searchField* finder = nullptr;
    for (QObject* o : window->findChildren<QObject*>()) {
      if (auto* f = dynamic_cast<searchField*>(o)) finder = f;
    }
    const auto at = finder ? finder->search().currentName() : std::nullopt;
    if (!at) return false;
    const pageMap toScreen(s->view.pageSquare(QRectF(preview->rect())));
    return QRectF(preview->rect()).adjusted(40, 40, -40, -40).contains(toScreen(*at));
  }

  QTemporaryDir folder;
  fakePlatform fake;  // outlives the studio that calls it
  std::unique_ptr<studio> s;
  std::unique_ptr<QWidget> window;
  QWidget* preview = nullptr;
};

TEST_F(SearchWindow, KeysFindMoveAndClear) {
  EXPECT_FALSE(open());
  EXPECT_EQ(accentPixels(), 0);
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(open());
  ASSERT_TRUE(input()->hasFocus());
  EXPECT_EQ(input()->placeholderText(), "查找行名…");
  // Top right of the preview.
  auto* field = window->findChild<QWidget*>("searchField");
  EXPECT_EQ(field->parentWidget(), preview);
  EXPECT_EQ(field->geometry().right(), preview->width() - 1 - 12);
  EXPECT_EQ(field->y(), 12);
  // Opened from the keyboard, the focus ring frames the whole field, not its input alone.
  bool framed = false;
  for (QWidget* w : preview->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    framed |=
        w != field && w->isVisible() && w->geometry() == field->geometry().adjusted(-3, -3, 3, 3);
  }
  EXPECT_TRUE(framed);

  QTest::keyClicks(input(), "g4");  // G40 to G48
  EXPECT_EQ(counter(), "1 / 9");
  EXPECT_GT(accentPixels(), 0);
  EXPECT_EQ(s->view.percent.value(), 100);  // typing does not move the view

  QTest::keyClick(input(), Qt::Key_Return);
  EXPECT_EQ(counter(), "1 / 9");
  EXPECT_EQ(s->view.percent.value(), 200);
  EXPECT_TRUE(nameInView());
  const float firstDx = s->view.dx, firstDy = s->view.dy;
  EXPECT_TRUE(firstDx != 0 || firstDy != 0);
  QTest::keyClick(input(), Qt::Key_Return);
  EXPECT_EQ(counter(), "2 / 9");
  EXPECT_TRUE(s->view.dx != firstDx || s->view.dy != firstDy);
  EXPECT_TRUE(nameInView());
  QTest::keyClick(input(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(counter(), "1 / 9");
  EXPECT_EQ(s->view.dx, firstDx);
  EXPECT_EQ(s->view.dy, firstDy);

  // A deeper zoom is kept.
  s->view.zoom(100);
  QTest::keyClick(input(), Qt::Key_Enter);
  EXPECT_EQ(s->view.percent.value(), 300);

  QTest::keyClicks(input(), "x");
  EXPECT_EQ(counter(), "无匹配");
  EXPECT_EQ(accentPixels(), 0);
  QTest::keyClick(input(), Qt::Key_Backspace);
  EXPECT_EQ(counter(), "1 / 9");

  QTest::keyClick(input(), Qt::Key_Escape);
  EXPECT_FALSE(open());
  EXPECT_EQ(accentPixels(), 0);
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(open());
  EXPECT_EQ(input()->text(), "");
  EXPECT_EQ(counter(), "");

  // After a click on the preview, Esc there closes it too.
  QTest::keyClicks(input(), "G2");
  QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(40, preview->height() - 40));
  ASSERT_TRUE(preview->hasFocus());
  QTest::keyClick(preview, Qt::Key_Escape);
  EXPECT_FALSE(open());
  EXPECT_EQ(accentPixels(), 0);
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);

  // The close button does what Esc does.
  QTest::keyClicks(input(), "G1");
  QAbstractButton* close = nullptr;
  for (auto* b : window->findChildren<QAbstractButton*>()) {
    if (b->accessibleName() == "关闭查找") close = b;
  }
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(open());
  EXPECT_EQ(accentPixels(), 0);
}

TEST_F(SearchWindow, EveryMatchsNameComesIntoView) {
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(input(), "G");
  for (int i = 0; i < 48; ++i) {
    QTest::keyClick(input(), Qt::Key_Return);
    EXPECT_TRUE(nameInView()) << i;
    EXPECT_GT(accentPixels(), 0) << i;
  }
  EXPECT_EQ(counter(), "48 / 48");
}

TEST_F(SearchWindow, LoadingOrLayingOutAgainKeepsTheText) {
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(input(), "r");
  EXPECT_EQ(counter(), "无匹配");
  const QString csv = folder.filePath("rows.csv");
  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("id,a,b,c\nr1,1,2,3\nr2,2,3,1\nq3,3,1,2\n");
  file.close();
  s->open(csv);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s->locked(); }, 20000));
  EXPECT_EQ(input()->text(), "r");
  EXPECT_EQ(counter(), "1 / 2");
  s->settings = heatmap::Settings{.Gap = 45};
  EXPECT_EQ(counter(), "1 / 2");
  EXPECT_GT(accentPixels(), 0);
}

// The marked name covers the preview's own drawing of that name: at 100 % and at 400 % panned
// to it, no black ink of the name is left beside the accent one, and both inks share their
// middle. The two are drawn by different code from the one page and label geometry.
TEST_F(SearchWindow, TheMarkOfANameLiesOnItsDrawnLabel) {
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(input(), "G17");
  ASSERT_EQ(counter(), "1 / 1");
  const searchField* finder = nullptr;
  for (QObject* o : window->findChildren<QObject*>()) {
    if (auto* f = dynamic_cast<searchField*>(o)) finder = f;
  }
  ASSERT_NE(finder, nullptr);
  auto* field = window->findChild<QWidget*>("searchField");
  const int64_t position = finder->search().matches().front();
  const heatmap::ring& ring = s->chart.value()->Ring;
  const QColor accent = theme().accent.current(), soft = theme().accentSoft.current();
  auto distance = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
  };

  for (const int percent : {100, 400}) {
    SCOPED_TRACE(percent);
    if (percent == 400) bringIntoView(s->view, *finder->search().currentName(), 400);
    ASSERT_EQ(s->view.percent.value(), percent);
    const QImage marked = preview->grab().toImage();
    field->hide();  // the marks go with the field; the view stays
    const QImage plain = preview->grab().toImage();
    field->show();
    const QRectF page = s->view.pageSquare(QRectF(preview->rect()));
    const QRect covered = field->geometry().adjusted(-4, -4, 4, 4);
    int dark = 0, left = 0, ink = 0;
    QPointF darkSum, inkSum;
    for (int y = 0; y < plain.height(); ++y) {
      for (int x = 0; x < plain.width(); ++x) {
        if (covered.contains(x, y)) continue;
        // Only this row's name: its sector, outside the band that marks the run of matches.
        const heatmap::Point at = screenToPage(page, QPointF(x + 0.5, y + 0.5));
        if (heatmap::ring::radiusOf(at) < ring.names + 0.006) continue;
        if (std::abs(ring.positionAt(heatmap::ring::angleOf(at)) - double(position) - 0.5) > 0.5)
          continue;
        const QColor before = plain.pixelColor(x, y), after = marked.pixelColor(x, y);
        if (std::max({before.red(), before.green(), before.blue()}) < 110) {
          ++dark;
          darkSum += QPointF(x, y);
          if (std::max({after.red(), after.green(), after.blue()}) < 110) ++left;
        }
        if (distance(after, accent) < std::min(distance(after, soft), distance(after, Qt::white))) {
          ++ink;
          inkSum += QPointF(x, y);
        }
      }
    }
    ASSERT_GT(dark, 10);
    ASSERT_GT(ink, 10);
    EXPECT_EQ(left, 0);
    const QPointF shift = inkSum / ink - darkSum / dark;
    // The two agree within a tenth of a pixel; a label a pixel off moves the middle by 0.7.
    EXPECT_LT(std::hypot(shift.x(), shift.y()), 0.4) << shift.x() << ", " << shift.y();
  }
}

TEST_F(SearchWindow, RendersForReview) {
  QDir().mkpath(SPINDREL_ARTEFACTS);
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->grab().toImage().save(QString(SPINDREL_ARTEFACTS) + "/search-empty.png"));
  QTest::keyClicks(input(), "g1");
  QTest::keyClick(input(), Qt::Key_Return);
  QTest::keyClick(input(), Qt::Key_Return);
  for (bool darkAppearance : {false, true}) {
    forceAppearance(darkAppearance);
    QCoreApplication::processEvents();
    // The marks on the white page keep the light accent; the field follows the theme.
    EXPECT_GT(accentPixels(), 0);
    if (darkAppearance) {
      EXPECT_EQ(accentPixels(theme().accent.dark), 0);
    }
    const QImage shot = window->grab().toImage();
    EXPECT_TRUE(shot.save(
        QString("%1/search-%2.png").arg(SPINDREL_ARTEFACTS, darkAppearance ? "dark" : "light")));
  }
  forceAppearance(std::nullopt);
  s->view.reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->grab().toImage().save(QString(SPINDREL_ARTEFACTS) + "/search-fit.png"));
}

}  // namespace
}  // namespace desktop
