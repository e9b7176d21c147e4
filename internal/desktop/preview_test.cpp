#include "internal/desktop/preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>

#include "demo_csv.h"
#include "internal/desktop/mark.h"
#include "internal/heatmap/color.h"
#include "internal/heatmap/document.h"

namespace desktop {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand.
struct fakeClock {
  viewport::clock::time_point at{std::chrono::seconds(1000)};
  void attach(viewport& view) {
    view.now = [this] { return at; };
  }
};

std::shared_ptr<const heatmap::Chart> sampleChart(heatmap::Settings settings = {}) {
  auto document = heatmap::Parse(demoCSV);
  EXPECT_TRUE(document.has_value());
  auto chart = (*document)->Layout(settings);
  EXPECT_TRUE(chart.has_value());
  return *chart;
}

scrollEvent precise(float dy, int phase = 2) {
  return {.precise = true, .phase = phase, .X = 400, .Y = 300, .DY = dy};
}

TEST(PageSquare, FollowsZoomAndLimitsThePan) {
  struct Case {
    int percent;
    float w, h, side, limX, limY;
  };
  const Case cases[] = {
      {100, 800, 600, 564, 0, 0},     // fits with 18 pixels each side of the height
      {125, 800, 600, 705, 0, 70.5},  // wider than tall: no horizontal pan yet
      {200, 800, 600, 1128, 182, 282},
      {400, 600, 800, 2256, 846, 746},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    viewport view;
    view.percent = c.percent;
    for (float sign : {1.0f, -1.0f}) {
      view.dx = sign * 5000;
      view.dy = sign * 5000;
      const QRectF page = view.pageSquare(QRectF(10, 20, c.w, c.h));
      EXPECT_FLOAT_EQ(page.width(), c.side);
      EXPECT_FLOAT_EQ(page.height(), c.side);
      EXPECT_FLOAT_EQ(view.dx, sign * c.limX);  // the clamped pan is kept
      EXPECT_FLOAT_EQ(view.dy, sign * c.limY);
      EXPECT_FLOAT_EQ(page.left(), 10 + (c.w - c.side) / 2 + view.dx);
      EXPECT_FLOAT_EQ(page.top(), 20 + (c.h - c.side) / 2 + view.dy);
    }
  }
}

TEST(PageSquare, NothingBelowFiftyPixels) {
  viewport view;
  for (QRectF area : {QRectF(0, 0, 49.5, 600), QRectF(0, 0, 600, 49)}) {
    EXPECT_TRUE(view.pageSquare(area).isEmpty());
    EXPECT_EQ(view.bounds.W, float(area.width()));  // stored all the same
  }
  EXPECT_FALSE(view.pageSquare(QRectF(0, 0, 50, 50)).isEmpty());
}

// The page point (in fractions of the page) that lies under a pixel of an 800 x 600 preview.
QPointF pageFraction(viewport& view, QPointF pixel) {
  const QRectF page = view.pageSquare(QRectF(0, 0, 800, 600));
  return {(pixel.x() - page.left()) / page.width(), (pixel.y() - page.top()) / page.height()};
}

TEST(ZoomAt, KeepsThePointUnderTheAnchor) {
  viewport view;
  view.percent = 200;
  view.dx = -40;
  view.dy = 30;
  const QPointF pointer(600, 380);
  const QPointF before = pageFraction(view, pointer);
  for (int step : {25, 25, -25, 100}) {
    view.zoomAt(step, float(pointer.x()) - 400, float(pointer.y()) - 300);
    const QPointF after = pageFraction(view, pointer);
    EXPECT_NEAR(after.x(), before.x(), 1e-5);
    EXPECT_NEAR(after.y(), before.y(), 1e-5);
  }
  EXPECT_EQ(view.percent.value(), 325);
}

TEST(ZoomAt, LimitsAndRecentring) {
  viewport view;
  view.percent = 400;
  view.dx = 12;
  view.zoomAt(25, 100, 100);  // at the limit nothing moves
  EXPECT_EQ(view.percent.value(), 400);
  EXPECT_EQ(view.dx, 12);
  view.zoomAt(-1000, 100, 100);
  EXPECT_EQ(view.percent.value(), 25);
  EXPECT_EQ(view.dx, 0);  // at or below 100 % the page is centred

  view.percent = 150;
  view.dx = 30;
  view.dy = -30;
  view.zoomAt(-50, 200, 200);
  EXPECT_EQ(view.percent.value(), 100);
  EXPECT_EQ(view.dx, 0);
  EXPECT_EQ(view.dy, 0);

  view.scrollRemainder = 20;
  view.zoom(25);
  EXPECT_EQ(view.scrollRemainder, 0);
  EXPECT_EQ(view.percent.value(), 125);
  view.dx = 5;
  view.scrollRemainder = 7;
  view.reset();
  EXPECT_EQ(view.percent.value(), 100);
  EXPECT_EQ(view.dx, 0);
  EXPECT_EQ(view.scrollRemainder, 0);
}

class Wheel : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.attach(view);
    view.bounds = {0, 0, 800, 600};
  }
  viewport view;
  fakeClock clock;
};

TEST_F(Wheel, PreciseScrollingGathersSixtyPixelsPerStep) {
  EXPECT_TRUE(view.handleWheel(precise(-20)));
  clock.at += 100ms;
  EXPECT_TRUE(view.handleWheel(precise(-20)));
  EXPECT_EQ(view.percent.value(), 100);  // consumed although no step was made
  clock.at += 249ms;
  EXPECT_TRUE(view.handleWheel(precise(-20)));
  EXPECT_EQ(view.percent.value(), 125);
  EXPECT_EQ(view.scrollRemainder, 0);

  EXPECT_TRUE(view.handleWheel(precise(-130)));  // one large delta, several steps
  EXPECT_EQ(view.percent.value(), 175);
  EXPECT_FLOAT_EQ(view.scrollRemainder, 10);
  EXPECT_TRUE(view.handleWheel(precise(70)));  // downwards: 10 up is forgotten, not netted
  EXPECT_EQ(view.percent.value(), 150);
  EXPECT_FLOAT_EQ(view.scrollRemainder, -10);
}

TEST_F(Wheel, APauseOrAGestureBoundaryStartsTheCountAgain) {
  struct Case {
    const char* name;
    std::chrono::milliseconds pause;
    int phase;
  };
  const Case cases[] = {
      {"pause", 251ms, 2}, {"begin", 10ms, 1}, {"end", 10ms, 3}, {"momentum phase", 10ms, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.reset();
    view.handleWheel(precise(-40));
    clock.at += c.pause;
    view.handleWheel(precise(-40, c.phase));
    EXPECT_EQ(view.percent.value(), 100);
    EXPECT_FLOAT_EQ(view.scrollRemainder, 40);
  }
}

TEST_F(Wheel, NotchesMakeOneStepWhateverTheirSize) {
  for (float dy : {-1.0f, -120.0f, -2400.0f}) {
    view.reset();
    view.scrollRemainder = 50;
    EXPECT_TRUE(view.handleWheel({.X = 400, .Y = 300, .DY = dy}));
    EXPECT_EQ(view.percent.value(), 125);
    EXPECT_EQ(view.scrollRemainder, 0);
  }
  EXPECT_TRUE(view.handleWheel({.DY = 120}));
  EXPECT_EQ(view.percent.value(), 100);
}

TEST_F(Wheel, MomentumAndHorizontalScrollingAreLeftAlone) {
  view.scrollRemainder = 30;
  EXPECT_FALSE(view.handleWheel({.precise = true, .momentum = true, .DY = -500}));
  EXPECT_FALSE(view.handleWheel({.precise = true, .phase = 2, .DX = -500}));
  EXPECT_FALSE(view.handleWheel({.DX = 120}));
  EXPECT_EQ(view.percent.value(), 100);
  EXPECT_FLOAT_EQ(view.scrollRemainder, 30);
}

TEST_F(Wheel, ZoomsAboutThePointer) {
  view.percent = 200;
  view.handleWheel({.X = 700, .Y = 100, .DY = -120});
  EXPECT_EQ(view.percent.value(), 225);
  EXPECT_FLOAT_EQ(view.dx, 300 - 300 * 1.125f);
  EXPECT_FLOAT_EQ(view.dy, -200 + 200 * 1.125f);
}

// The preview widget, 800 x 600, shown offscreen and painted once, driven by real events.
class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.attach(view);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    widget = addPreview(column, view, chart, [this] { return background.value(); });
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(widget->size(), QSize(800, 600));
    paint();
  }

  QImage paint() { return widget->grab().toImage(); }

  bool wheel(QPoint pos, QPoint pixel, QPoint angle, Qt::ScrollPhase phase = Qt::ScrollUpdate) {
    QWheelEvent e(pos, widget->mapToGlobal(pos), pixel, angle, Qt::NoButton, Qt::NoModifier, phase,
                  false);
    QApplication::sendEvent(widget, &e);
    return e.isAccepted();
  }

  void mouse(QEvent::Type type, Qt::MouseButton button, QPointF pos) {
    // A move carries the held button in buttons(), a release no longer does.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent e(type, pos, widget->mapToGlobal(pos),
                  type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &e);
  }

  void drag(Qt::MouseButton button, QPointF from, QPointF to) {
    mouse(QEvent::MouseButtonPress, button, from);
    mouse(QEvent::MouseMove, button, (from + to) / 2);
    mouse(QEvent::MouseMove, button, to);
    mouse(QEvent::MouseButtonRelease, button, to);
  }

  viewport view;
  fakeClock clock;
  QProperty<std::shared_ptr<const heatmap::Chart>> chart;
  QProperty<QColor> background{QColor(0xee, 0xf0, 0xf5)};
  QWidget window;  // last, so that the preview goes before the cells it reads
  QWidget* widget = nullptr;
};

TEST_F(Preview, WheelEventsZoomInSteps) {
  // Pixel deltas win over the angle delta that comes with them.
  EXPECT_TRUE(wheel({400, 300}, {0, 20}, {0, 120}));
  EXPECT_TRUE(wheel({400, 300}, {0, 20}, {0, 120}));
  EXPECT_EQ(view.percent.value(), 100);
  EXPECT_TRUE(wheel({400, 300}, {0, 20}, {0, 120}));
  EXPECT_EQ(view.percent.value(), 125);
  EXPECT_TRUE(wheel({400, 300}, {0, 130}, {}));
  EXPECT_EQ(view.percent.value(), 175);
  EXPECT_FLOAT_EQ(view.scrollRemainder, 10);

  // Notches: one step each, limited, and still consumed at the limits.
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(wheel({400, 300}, {}, {0, 120}, Qt::NoScrollPhase));
  EXPECT_EQ(view.percent.value(), 400);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(wheel({400, 300}, {}, {0, -15}, Qt::NoScrollPhase));
  EXPECT_EQ(view.percent.value(), 25);

  EXPECT_FALSE(wheel({400, 300}, {0, 200}, {}, Qt::ScrollMomentum));
  EXPECT_FALSE(wheel({400, 300}, {-200, 0}, {}));
  EXPECT_EQ(view.percent.value(), 25);
}

TEST_F(Preview, WheelKeepsThePagePointUnderThePointer) {
  view.percent = 200;
  paint();
  const QPoint pointer(610, 170);
  const QPointF before = pageFraction(view, pointer);
  EXPECT_TRUE(wheel(pointer, {}, {0, 120}));
  EXPECT_TRUE(wheel(pointer, {}, {0, 120}));
  paint();
  EXPECT_EQ(view.percent.value(), 250);
  const QPointF after = pageFraction(view, pointer);
  EXPECT_NEAR(after.x(), before.x(), 1e-5);
  EXPECT_NEAR(after.y(), before.y(), 1e-5);
}

TEST_F(Preview, DragPansOnlyAboveFitAndWithThePrimaryButton) {
  drag(Qt::LeftButton, {400, 300}, {450, 320});
  EXPECT_EQ(view.dx, 0);
  EXPECT_EQ(view.dy, 0);

  view.percent = 200;
  drag(Qt::LeftButton, {400, 300}, {450, 320});
  EXPECT_EQ(view.dx, 50);
  EXPECT_EQ(view.dy, 20);
  drag(Qt::RightButton, {400, 300}, {100, 100});
  drag(Qt::MiddleButton, {400, 300}, {100, 100});
  EXPECT_EQ(view.dx, 50);
  EXPECT_EQ(view.dy, 20);

  // Far beyond the limits: the page's top-left edge stops 18 pixels inside the preview.
  drag(Qt::LeftButton, {100, 100}, {3000, 3000});
  paint();
  EXPECT_EQ(view.dx, 182);
  EXPECT_EQ(view.dy, 282);
  EXPECT_EQ(view.pageSquare(QRectF(widget->rect())).topLeft(), QPointF(18, 18));

  // A smaller window narrows the limits, and the narrowed pan is kept.
  window.resize(800, 400);
  paint();
  EXPECT_EQ(view.dx, 0);
  EXPECT_EQ(view.dy, 182);
}

TEST_F(Preview, CursorOffersToGrabAboveFit) {
  EXPECT_FALSE(widget->testAttribute(Qt::WA_SetCursor));
  view.zoom(25);
  EXPECT_EQ(widget->cursor().shape(), Qt::OpenHandCursor);
  mouse(QEvent::MouseButtonPress, Qt::LeftButton, {300, 300});
  EXPECT_EQ(widget->cursor().shape(), Qt::ClosedHandCursor);
  mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {300, 300});
  EXPECT_EQ(widget->cursor().shape(), Qt::OpenHandCursor);
  view.reset();
  EXPECT_FALSE(widget->testAttribute(Qt::WA_SetCursor));
}

// Counts the paints of one widget.
struct paintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    paints += event->type() == QEvent::Paint;
    return false;
  }
};

TEST_F(Preview, RepaintsWhenWhatItShowsChanges) {
  const auto sample = sampleChart();
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"chart", [&] { chart = sample; }},
      {"zoom", [&] { view.zoom(25); }},
      {"theme", [&] { background = QColor(0x20, 0x22, 0x28); }},
  };
  paintCounter counter;
  widget->installEventFilter(&counter);
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    QCoreApplication::processEvents();
    counter.paints = 0;
    change();
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 1000));
  }
}

TEST_F(Preview, PaintsThePageOnTheBackground) {
  QImage image = paint();
  EXPECT_EQ(image.pixelColor(5, 5), background.value());
  EXPECT_EQ(image.pixelColor(400, 300), QColor(Qt::white));  // an empty page
  EXPECT_EQ(image.pixelColor(400, 2), background.value());   // the 18-pixel margin

  background = QColor(0x20, 0x22, 0x28);  // a theme change reaches the next paint
  window.resize(40, 600);                 // too small: only the background
  image = paint();
  for (int y = 0; y < image.height(); y += 7) {
    for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixelColor(x, y), background.value());
  }
}

// Painted in strips of few rows, as when no thread can start, the preview is the same:
// the chart's picture made once and placed in each strip, the page and shadow cut only by
// the clip.
TEST_F(Preview, StripsGiveTheSamePixels) {
  chart = sampleChart();
  struct unforce {
    ~unforce() { forcePreviewStrips(false); }
  } restore;
  for (int percent : {100, 400}) {
    SCOPED_TRACE(percent);
    view.percent = percent;
    forcePreviewStrips(false);
    const QImage whole = paint();
    forcePreviewStrips(true);
    const QImage strips = paint();
    ASSERT_EQ(strips.size(), whole.size());
    int differ = 0;
    for (int y = 0; y < whole.height(); ++y) {
      for (int x = 0; x < whole.width(); ++x) differ += whole.pixel(x, y) != strips.pixel(x, y);
    }
    EXPECT_EQ(differ, 0);
  }
}

QImage whitePage(int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  return image;
}

heatmap::Path polygon(std::vector<heatmap::Point> points, heatmap::RGB color, bool closed) {
  return {.Points = std::move(points), .Color = color, .Closed = closed};
}

TEST(DrawChart, MapsPagePointsWithTheYAxisUp) {
  heatmap::Chart chart;
  chart.Settings.Legend = false;
  chart.Paths = {
      polygon({{100, 100}, {200, 100}, {200, 200}, {100, 200}}, {200, 30, 40}, true),
      polygon({{300, 300}, {400, 300}, {350, 400}}, {10, 120, 60}, false),
      polygon({}, {0, 0, 0}, true),  // no points: nothing to draw
  };
  for (QRectF square : {QRectF(0, 0, 576, 576), QRectF(10, 20, 1152, 1152)}) {
    SCOPED_TRACE(square.width());
    QImage image = whitePage(1200);
    QPainter painter(&image);
    drawChart(painter, chart, square);
    painter.end();
    const double s = square.width() / 576;
    auto at = [&](double px, double py) {
      return image.pixelColor(QPoint(int(square.x() + px * s), int(square.y() + (576 - py) * s)));
    };
    EXPECT_EQ(at(150, 150), QColor(200, 30, 40));     // filled, fully opaque
    EXPECT_EQ(at(150, 450), QColor(Qt::white));       // not mirrored
    EXPECT_EQ(at(350, 333), QColor(Qt::white));       // open paths are not filled
    EXPECT_LT(at(350, 300.2).red(), 200);             // but stroked
    EXPECT_EQ(at(100.05, 150), QColor(200, 30, 40));  // the outline is stroked in the fill colour
  }
}

// Ring cells and tree lines like the layout's, from wide and short to thin and long.
heatmap::Chart ringChart(int rows, int columns) {
  auto polar = [](double degrees, double radius) {
    const double a = degrees * std::numbers::pi / 180;
    return heatmap::Point{288 + 253.3 * radius * std::cos(a), 288 + 253.3 * radius * std::sin(a)};
  };
  auto arc = [&](std::vector<heatmap::Point>& out, double from, double to, double radius) {
    for (int m = 1; m <= 10; ++m) out.push_back(polar(from + (to - from) * m / 10, radius));
  };
  heatmap::Chart chart;
  chart.Settings.Legend = false;
  const double sector = 330.0 / rows;
  for (int i = 0; i < columns; ++i) {
    const double outer = 0.9 - 0.35 * i / columns, inner = 0.9 - 0.35 * (i + 1) / columns;
    for (int j = 0; j < rows; ++j) {
      const double a0 = 360 - j * sector, a1 = a0 - sector;
      heatmap::Path cell{
          .Points = {}, .Color = {uint8_t(255 - j * 7 % 200), uint8_t(i * 30), 90}, .Closed = true};
      cell.Points = {polar(a0, inner), polar(a0, (inner + outer) / 2), polar(a0, outer)};
      arc(cell.Points, a0, a1, outer);
      cell.Points.push_back(polar(a1, (inner + outer) / 2));
      cell.Points.push_back(polar(a1, inner));
      arc(cell.Points, a1, a0, inner);  // ends on the first point, as the layout's cells do
      chart.Paths.push_back(std::move(cell));
      heatmap::Path branch{.Points = {}, .Color = {34, 151, 230}};
      branch.Points = {polar(a0 - sector / 2, 0.5), polar(a0 - sector / 2, 0.45)};
      arc(branch.Points, a0 - sector / 2, a0 - sector * 1.5, 0.45);
      chart.Paths.push_back(std::move(branch));
    }
  }
  return chart;
}

// Paths drawn the obvious way: filled, then stroked with a default pen.
void drawPathsPlainly(QPainter& painter, const heatmap::Chart& chart, QRectF square) {
  const double s = square.width() / 576;
  painter.setRenderHint(QPainter::Antialiasing);
  for (const heatmap::Path& path : chart.Paths) {
    QPolygonF polygon;
    for (heatmap::Point q : path.Points) {
      polygon << QPointF(square.x() + float(q.X) * float(s),
                         square.y() + (576 - float(q.Y)) * float(s));
    }
    const QColor color(path.Color.R, path.Color.G, path.Color.B);
    painter.setPen(QPen(color, 0.75 * s));
    painter.setBrush(path.Closed ? QBrush(color) : QBrush());
    path.Closed ? painter.drawPolygon(polygon) : painter.drawPolyline(polygon);
  }
}

TEST(DrawChart, PathsCoverWhatFillAndStrokeCover) {
  struct Case {
    int rows, columns;
    double side;
  };
  // At 120 pixels the strokes are 0.16 pixel wide, a hairline at the pen's opacity.
  const Case cases[] = {{48, 8, 1000}, {12, 3, 1800}, {400, 12, 1200}, {48, 8, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns << " at " << c.side);
    const heatmap::Chart chart = ringChart(c.rows, c.columns);
    const QRectF square(3.5, 7, c.side, c.side);
    QImage want = whitePage(int(c.side) + 10), got = want;
    QPainter reference(&want);
    drawPathsPlainly(reference, chart, square);
    reference.end();
    QPainter painter(&got);
    drawChart(painter, chart, square);
    painter.end();
    // Only the antialiasing of edges may differ: one coverage instead of two composed.
    int worst = 0;
    double inkWant = 0, inkGot = 0;  // darkness summed over the page
    for (int y = 0; y < got.height(); ++y) {
      for (int x = 0; x < got.width(); ++x) {
        const QColor a = want.pixelColor(x, y), b = got.pixelColor(x, y);
        worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                          std::abs(a.blue() - b.blue())});
        inkWant += 3 * 255 - a.red() - a.green() - a.blue();
        inkGot += 3 * 255 - b.red() - b.green() - b.blue();
      }
    }
    EXPECT_LE(worst, 32);
    EXPECT_NEAR(inkGot / inkWant, 1, 0.02);
  }
}

TEST(DrawChart, KeepsToTheClipAndTheTransform) {
  heatmap::Chart chart;
  chart.Settings.Legend = false;
  chart.Paths = {polygon({{50, 50}, {526, 50}, {526, 526}, {50, 526}}, {200, 30, 40}, true)};
  chart.Rows = {{.Text = "MMMM", .operand = {}, .Pos = {100, 300}, .Size = 30, .Rotation = 0}};
  const QColor cell(200, 30, 40);
  struct Case {
    const char* name;
    QTransform transform;
    QPoint inside, outside;  // device pixels
  };
  const Case cases[] = {
      {"clipped", QTransform(), {400, 400}, {150, 150}},
      {"scaled", QTransform::fromScale(0.5, 0.5), {300, 300}, {100, 100}},
      {"turned", QTransform().rotate(90, Qt::ZAxis), {-1, -1}, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage image = whitePage(1152);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(c.transform);
    if (c.inside.x() >= 0) painter.setClipRect(QRectF(300.5, 300.5, 400, 400));
    if (c.inside.x() < 0) painter.translate(0, -1152);
    drawChart(painter, chart, QRectF(0, 0, 1152, 1152));
    painter.end();
    if (c.inside.x() >= 0) {
      EXPECT_EQ(image.pixelColor(c.inside), cell);
      EXPECT_EQ(image.pixelColor(c.outside), QColor(Qt::white));
    } else {  // a quarter turn clockwise: the page's top-left corner comes to the top right
      EXPECT_EQ(image.pixelColor(1152 - 300, 300), cell);
      EXPECT_EQ(image.pixelColor(1152 - 50, 50), QColor(Qt::white));
    }
  }
}

// Dark pixels along a label's writing direction, at heights between `from` and `to` pixels
// above its anchor (negative: below), for 40 pixels of writing.
int ink(const QImage& image, QPointF anchor, double rotation, double from, double to) {
  const double r = rotation * std::numbers::pi / 180;
  const QPointF along(std::cos(r), -std::sin(r)), up(-std::sin(r), -std::cos(r));
  int count = 0;
  for (double d = 2; d < 40; d += 0.5) {
    for (double u = from; u < to; u += 0.5) {
      const QPointF p = anchor + d * along + u * up;
      if (qGray(image.pixel(p.toPoint())) < 128) ++count;
    }
  }
  return count;
}

// The label's layout box starts 1.01 × size above the anchor; where the baseline falls in
// it is the font's ascent, so the test measures the font the preview draws with instead of
// assuming one (CJK fonts have much taller ascents than Latin ones).
TEST(DrawChart, LabelsRunAlongTheirRotationFromTheAnchor) {
  for (double rotation : {0.0, 90.0, 180.0, -60.0, 205.0}) {
    SCOPED_TRACE(rotation);
    heatmap::Chart chart;
    chart.Settings.Legend = false;
    chart.Rows = {
        {.Text = "MMMM", .operand = {}, .Pos = {288, 288}, .Size = 10, .Rotation = rotation}};
    QImage image = whitePage(1152);
    QPainter painter(&image);
    drawChart(painter, chart, QRectF(0, 0, 1152, 1152));  // twice the page size: 20 px text
    painter.end();
    QFont font = QGuiApplication::font();
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setPointSizeF(20 * 72.0 / image.logicalDpiY());
    const double baseline = 1.01 * 20 - QFontMetricsF(font, &image).ascent();  // above anchor
    const QPointF anchor(576, 576);
    // The capitals stand on the baseline, reach not below it, and nothing lies behind the
    // anchor.
    EXPECT_GT(ink(image, anchor, rotation, baseline + 3, baseline + 12), 100) << baseline;
    EXPECT_EQ(ink(image, anchor, rotation, baseline - 12, baseline - 3), 0) << baseline;
    EXPECT_EQ(ink(image, anchor, rotation + 180, -12, 12), 0);
  }
}

TEST(DrawChart, LegendOnlyWhenAsked) {
  for (bool legend : {true, false}) {
    SCOPED_TRACE(legend);
    heatmap::Chart chart;
    chart.Settings.Legend = legend;
    QImage image = whitePage(576);
    QPainter painter(&image);
    drawChart(painter, chart, QRectF(0, 0, 576, 576));
    painter.end();
    int marked = 0;  // the bar, its title above it and the tick texts right of it
    for (int y = 245; y < 330; ++y) {
      for (int x = 270; x < 310; ++x) marked += image.pixelColor(x, y) != QColor(Qt::white);
    }
    if (legend) {
      EXPECT_GT(marked, 11 * 60);
    } else {
      EXPECT_EQ(marked, 0);
    }
  }
}

TEST(DrawMark, TwoRingsOfArcsTurningClockwise) {
  QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  drawMark(painter, QRectF(0, 0, 200, 200));
  painter.end();
  struct Case {
    QPoint at;
    QColor want;
  };
  const Case cases[] = {
      {{100, 186}, QColor(0x86, 0x70, 0xfa)},  // below the centre: outer arc 2
      {{105, 155}, QColor(0xff, 0x84, 0x6c)},  // inner arc 2, clear of the square cap of arc 3
      {{100, 14}, QColor(0x62, 0x44, 0xe8)},   // above: outer arc 8
      {{100, 45}, QColor(0xba, 0xac, 0xf9)},   // inner arc 8
      {{183, 78}, QColor(Qt::transparent)},    // the opening, right of the centre
      {{100, 100}, QColor(Qt::transparent)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
    EXPECT_EQ(image.pixelColor(c.at), c.want);
  }
}

TEST(DrawChart, TheSampleCellsAndLegendAtTheirPagePoints) {
  const auto chart = sampleChart();
  const QRectF square(20, 10, 1152, 1152);  // two pixels per point
  QImage image = whitePage(1200);
  QPainter painter(&image);
  drawChart(painter, *chart, square);
  painter.end();
  auto at = [&](double px, double py) {
    return image.pixelColor(QPoint(int(square.x() + px * 2), int(square.y() + (576 - py) * 2)));
  };
  // The middle of a cell, from its own corners, shows its colour. The first few cells of
  // the outer track lie clear of the labels and the tree.
  int checked = 0;
  for (const heatmap::Path& cell : chart->Paths) {
    if (!cell.Closed || checked == 6) continue;
    double x = 0, y = 0;
    for (const heatmap::Point& q : cell.Points) x += q.X, y += q.Y;
    const size_t n = cell.Points.size();
    SCOPED_TRACE(checked);
    EXPECT_EQ(at(x / n, y / n), QColor(cell.Color.R, cell.Color.G, cell.Color.B));
    ++checked;
  }
  EXPECT_EQ(checked, 6);
  // The colour bar spans page x 275.21 to 286.55 and 60 points down from y 311.48.
  // Neighbouring bands overlap, so a pixel mixes two very close colours.
  auto near = [](QColor got, heatmap::RGB want) {
    return std::abs(got.red() - want.R) <= 8 && std::abs(got.green() - want.G) <= 8 &&
           std::abs(got.blue() - want.B) <= 8;
  };
  const QColor top = at(281, 311), bottom = at(281, 252);
  EXPECT_PRED2(near, top, heatmap::ColorFor(4));
  EXPECT_GT(top.red(), 200);  // red
  EXPECT_LT(top.blue(), 80);
  EXPECT_PRED2(near, bottom, heatmap::ColorFor(-4));
  EXPECT_GT(bottom.blue(), 150);  // blue
  EXPECT_LT(bottom.red(), 80);
}

// PNGs of the sample preview for review.
TEST_F(Preview, SampleArtefacts) {
  chart = sampleChart();
  QDir().mkpath(SPINDREL_ARTEFACTS);
  for (int percent : {100, 200}) {
    view.percent = percent;
    const QImage image = paint();
    EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(800, 600));
    if (percent == 100) {
      EXPECT_EQ(image.pixelColor(2, 2), background.value());  // the canvas
    }
    EXPECT_EQ(image.pixelColor(400, 300), QColor(Qt::white));  // the page's centre is empty
    int coloured = 0;
    for (int y = 0; y < image.height(); y += 2) {
      for (int x = 0; x < image.width(); x += 2) {
        if (image.pixelColor(x, y).hsvSaturation() > 80) ++coloured;
      }
    }
    // The ring's cells, not a blank page: a share that grows with the zoom.
    EXPECT_GT(coloured, image.width() * image.height() / 4 / 20) << percent << " %";
    EXPECT_TRUE(image.save(QString(SPINDREL_ARTEFACTS "/preview-%1.png").arg(percent)));
  }
}

}  // namespace
}  // namespace desktop
