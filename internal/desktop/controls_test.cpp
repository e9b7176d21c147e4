/*
 * Exercises the studio's widgets in a real window: each fixture test builds widgets into one
 * column, binds some of them to local property cells, shows the window and then drives them with
 * synthetic mouse, key and hover events. Results are read back from the cells, from the widgets'
 * painted geometry and colours, and from rendered pixels. Widgets have to be added before show(),
 * because it sizes the window from the column's content at that moment. The appearance is
 * application-wide state, so the fixture sets it before building and hands it back afterwards.
 */
#include "internal/desktop/controls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace desktop {
namespace {

// A shown window with a column to build into; the appearance is forced light unless a test
// says otherwise and released afterwards.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    forceAppearance(false);
    window = std::make_unique<Box>(QBoxLayout::TopToBottom,
                                   look{.fill = theme().surface, .text = theme().text});
    column = window->flow();
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    // Children inherit this font, so texts that leave their size or weight unset measure the same
    // whatever the desktop's default font size is.
    QFont font;
    font.setPixelSize(14);
    window->setFont(font);
  }
  void TearDown() override {
    // The window goes first, so releasing the forced appearance has no widgets of this test left
    // to restyle.
    window.reset();
    forceAppearance(std::nullopt);
  }
  // Takes its height from the size hint, so only the width is the test's choice. A failed ASSERT
  // returns from this helper alone; the calling test body carries on.
  void show(int width = 300) {
    window->resize(width, window->sizeHint().height());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  std::unique_ptr<Box> window;
  QBoxLayout* column = nullptr;
};

// Delivers the enter or leave event straight to the widget without moving the real pointer.
// sendEvent() returns after the widget has handled it, so callers can check the hover look on the
// next line.
void hover(QWidget* widget, bool in) {
  if (in) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(widget, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
  }
}

TEST_F(Controls, SliderPaintsItsEndsAndFormatsTheBadge) {
  QProperty<double> gap(15), size(12);
  auto gapParts = slider(
      column, "缺口角度", "°", gap, [] { return false; }, 15, 90);
  auto sizeParts = slider(
      column, "列名字号上限", " pt", size, [] { return false; }, 5, 12);
  show(306);
  EXPECT_EQ(gapParts.badge->text(), QString::fromUtf8("15°"));
  EXPECT_EQ(sizeParts.badge->text(), "12 pt");
  // Written from outside the widgets: the badges must follow at once, with no event loop run
  // between the write and the checks.
  gap = 30;
  size = 7;
  EXPECT_EQ(gapParts.badge->text(), QString::fromUtf8("30°"));
  EXPECT_EQ(sizeParts.badge->text(), "7 pt");

  Slider* control = gapParts.control;
  EXPECT_EQ(control->height(), 20);
  gap = 15;
  // At the minimum the 8-pixel thumb spans x 0 to 8, so its centre falls on 4, where the track
  // begins. Vertically, track (8 + 4/2), thumb (2 + 16/2) and ring (1 + 18/2) all centre on y =
  // 10, the middle of the 20-pixel control.
  EXPECT_EQ(control->thumbRect().center().x(), 4);  // on the track's left end: no fill
  EXPECT_EQ(control->trackRect(), QRectF(4, 8, control->width() - 8, 4));
  EXPECT_EQ(control->thumbRect(), QRectF(0, 2, 8, 16));
  EXPECT_EQ(control->ringRect(), QRectF(-1, 1, 10, 18));
  gap = 90;
  EXPECT_EQ(control->thumbRect().center().x(), control->width() - 4);
}

TEST_F(Controls, SliderDragAndKeysSetWholeStepsOnlyOnChange) {
  QProperty<double> cell(30);
  Slider* control = slider(
                        column, "缺口角度", "°", cell, [] { return false; }, 15, 90)
                        .control;
  show(306);
  int writes = 0;
  // Counts change notifications, and lasts as long as this object: destroying a QPropertyNotifier
  // ends its subscription.
  QPropertyNotifier counter = cell.addNotifier([&] { ++writes; });
  const double tw = control->width() - 8;

  const QPoint start(4, 10);  // the track's left end
  QTest::mousePress(control, Qt::LeftButton, {}, start);
  EXPECT_EQ(cell.value(), 15);
  QTest::mouseMove(control, QPoint(int(4 + tw / 2), 10));
  // The expectation uses the truncated pixel that the event carries, not the exact half. With a
  // control 266 wide, tw is 258 and the pixel 133: 75 * 129 / 258 = 37.5 rounds to 38, so the cell
  // holds 53.
  EXPECT_EQ(cell.value(), 15 + std::round(75 * (int(4 + tw / 2) - 4) / tw));
  const int afterHalf = writes;
  QTest::mouseMove(control, QPoint(int(4 + tw / 2), 12));  // same column: no write
  EXPECT_EQ(writes, afterHalf);
  // A drag may leave the widget: positions past the track clamp to the maximum instead of
  // extrapolating.
  QTest::mouseMove(control, QPoint(control->width() + 50, 10));  // beyond the end
  QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(control->width() + 50, 10));
  EXPECT_EQ(cell.value(), 90);
  const int afterDrag = writes;

  control->setFocus();
  // The keys clamp as the drag does. From 90, Right changes nothing, Left gives 89, Page Down 79,
  // Home 15, and Down stays at 15.
  QTest::keyClick(control, Qt::Key_Right);  // already at the maximum
  EXPECT_EQ(writes, afterDrag);
  QTest::keyClick(control, Qt::Key_Left);
  EXPECT_EQ(cell.value(), 89);
  QTest::keyClick(control, Qt::Key_PageDown);
  EXPECT_EQ(cell.value(), 79);
  QTest::keyClick(control, Qt::Key_Home);
  EXPECT_EQ(cell.value(), 15);
  QTest::keyClick(control, Qt::Key_Down);
  EXPECT_EQ(cell.value(), 15);

  hover(control, true);
  EXPECT_TRUE(control->highlighted());
  hover(control, false);
  EXPECT_FALSE(control->highlighted());
}

TEST_F(Controls, SwitchMovesItsKnobWithAnAnimationFromClicksAndOutside) {
  QProperty<bool> cell(false);
  Switch* control = toggle(column, "显示图例", cell, [] { return false; });
  show();
  EXPECT_EQ(control->size(), QSize(36, 22));
  // An 18-pixel knob in a 22-pixel-high switch leaves 2 pixels above and below. Turned on, it
  // starts at 2 + 14 = 16 and ends at 34, again 2 short of the 36-pixel width.
  EXPECT_EQ(control->knobRect(), QRectF(2, 2, 18, 18));  // no animation at start

  QTest::mouseClick(control, Qt::LeftButton);
  EXPECT_TRUE(cell.value());
  // The cell flips within the click, while the knob is still under way; qWaitFor() runs the event
  // loop that the animation needs to advance.
  EXPECT_EQ(control->animation()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(control->animation()->endValue().toReal(), 14);
  EXPECT_TRUE(QTest::qWaitFor([&] { return control->knobOffset() == 14; }));
  EXPECT_EQ(control->knobRect(), QRectF(16, 2, 18, 18));

  // Relies on the wait above: the knob has arrived, so the way back starts from 14 and not from
  // some point in between.
  cell = false;  // a reset from elsewhere moves the knob the same way
  EXPECT_TRUE(control->isChecked() == false);
  EXPECT_EQ(control->animation()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(control->animation()->startValue().toReal(), 14);
  EXPECT_TRUE(QTest::qWaitFor([&] { return control->knobOffset() == 0; }));
}

TEST_F(Controls, DisabledControlsIgnoreInputAndShowIt) {
  QProperty<QString> busy;  // as the studio's locked(): a tracked read of a busy text
  // Reading `busy` through value() is what registers the dependency, so one write to it locks or
  // unlocks all four widgets.
  auto locked = [&] { return !busy.value().isEmpty(); };
  QProperty<double> number(30);
  QProperty<bool> on(true);
  Pressable* plain = button(column, "download", "导出 PDF", true)->disabledWhen(locked);
  Pressable* small = iconButton(column, "rotate-ccw", "恢复默认设置")->disabledWhen(locked);
  Slider* control = slider(column, "缺口角度", "°", number, locked, 15, 90).control;
  Switch* knob = toggle(column, "显示图例", on, locked);
  show(306);
  QSignalSpy clicks(plain, &QAbstractButton::clicked),
      smallClicks(small, &QAbstractButton::clicked);

  busy = QString::fromUtf8("正在导出 PDF…");
  for (QWidget* widget : std::initializer_list<QWidget*>{plain, small, control, knob}) {
    SCOPED_TRACE(widget->accessibleName().toStdString());
    EXPECT_TRUE(isDisabled(widget));
    EXPECT_EQ(widget->cursor().shape(), Qt::ForbiddenCursor);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.45);
    // x = 6 lies near the slider's left end, far from its value of 30, so a click that got through
    // would show in the cell; on the switch it would flip `on`.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(6, widget->height() / 2));
  }
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_EQ(smallClicks.count(), 0);
  EXPECT_EQ(number.value(), 30);
  EXPECT_TRUE(on.value());
  // The click above covers a single point; a full drag and the keys take other event handlers, and
  // each must respect the lock too.
  QTest::mousePress(control, Qt::LeftButton, {}, QPoint(4, 10));
  QTest::mouseMove(control, QPoint(control->width() - 4, 10));
  QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(control->width() - 4, 10));
  QTest::keyClick(control, Qt::Key_End);
  QTest::keyClick(knob, Qt::Key_Space);
  EXPECT_EQ(number.value(), 30);
  EXPECT_TRUE(on.value());
  hover(small, true);
  EXPECT_EQ(small->effective().fill, std::nullopt);  // no hover look while disabled

  busy = QString();
  for (QWidget* widget : std::initializer_list<QWidget*>{plain, small, control, knob}) {
    EXPECT_FALSE(isDisabled(widget));
    EXPECT_EQ(widget->cursor().shape(), Qt::PointingHandCursor);
    // The opacity effect is removed altogether, not left in place at full opacity.
    EXPECT_EQ(widget->graphicsEffect(), nullptr);
  }
  // No new enter event is sent: the hover that arrived during the lock was remembered, and its
  // look appears as soon as the lock ends.
  EXPECT_EQ(small->effective().fill, theme().neutralFill);
  QTest::mouseClick(plain, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(Controls, IconButtonGlyphFollowsHoverAndTheme) {
  Pressable* small = iconButton(column, "plus", "放大");
  show();
  auto* glyph = small->findChild<Icon*>();
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(small->size(), QSize(30, 30));
  EXPECT_EQ(small->toolTip(), QString::fromUtf8("放大"));
  EXPECT_EQ(glyph->size(), QSize(16, 16));
  EXPECT_EQ(glyph->colour(), QColor("#72788a"));
  hover(small, true);
  EXPECT_EQ(glyph->colour(), QColor("#1e2130"));
  // The theme changes while the pointer is still over the button, so the glyph has to combine both
  // inputs: hovered and plain, each in light and dark.
  forceAppearance(true);
  EXPECT_EQ(glyph->colour(), QColor("#e6e6e6"));
  hover(small, false);
  EXPECT_EQ(glyph->colour(), QColor("#8f8f8f"));
}

TEST_F(Controls, PrimaryLabelStaysWhiteOnTheDarkAccent) {
  Pressable* primary = button(column, "download", "导出 PDF", true);
  Pressable* secondary = button(column, "flask-conical", "载入示例", false);
  show();
  EXPECT_EQ(primary->height(), 36);
  for (bool darkAppearance : {false, true}) {
    SCOPED_TRACE(darkAppearance);
    forceAppearance(darkAppearance);
    const QColor fill(darkAppearance ? "#927cfa" : "#6244e8");
    auto* label = primary->findChild<QLabel*>();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor("#ffffff"));
    EXPECT_EQ(primary->findChild<Icon*>()->colour(), QColor("#ffffff"));
    const QImage image = primary->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // grab() returns device pixels, hence the ratio: at 2, the logical point (4, 18) is read at
    // (8, 36). That point is halfway down the 36-pixel button and near its left edge, where the
    // plain fill shows.
    EXPECT_EQ(image.pixelColor(int(4 * ratio), int(18 * ratio)).rgb(), fill.rgb());
    EXPECT_EQ(secondary->findChild<QLabel*>()->palette().color(QPalette::WindowText),
              theme().text.in(darkAppearance));
  }
  hover(primary, true);
  EXPECT_EQ(primary->effective().fill, theme().accentHover);
  // Pressing dims the button through the same kind of effect as the disabled state, but at 0.8
  // instead of 0.45, and the release takes it off again.
  QTest::mousePress(primary, Qt::LeftButton);
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(primary->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  EXPECT_DOUBLE_EQ(effect->opacity(), 0.8);
  QTest::mouseRelease(primary, Qt::LeftButton);
  EXPECT_EQ(primary->graphicsEffect(), nullptr);
}

// Renders every widget in both appearances for a look by eye; not compared with anything.
// A wrapped text takes one line while it fits, two when it does not, and past two the
// second ends in "…"; its height follows, so the column makes room for it.
TEST_F(Controls, WrappedTextTakesTwoLinesThenCuts) {
  // text() returns a plain QLabel pointer; the cast is valid because `lines` is above 1, which
  // makes the label a WrappedLabel.
  auto* label = static_cast<WrappedLabel*>(text(column, QString(), {.size = 12, .lines = 2}));
  show(200);
  const int width = label->contentsRect().width();
  const int step = label->fontMetrics().lineSpacing();
  struct Case {
    const char* name;
    QString text;
    int lines;
    bool cut;
  };
  const QString part = "缺失值 12 个 · ";
  const Case cases[] = {
      {"short", "已处理：缺失值 2 个", 1, false},
      {"two lines", "已处理：" + part + part + "列名修正 1 个", 2, false},
      {"more", "已处理：" + part.repeated(12), 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    label->setText(c.text);
    // Lets the posted layout request run; without it height() would still be that of the previous
    // text.
    QCoreApplication::processEvents();
    const QStringList shown = label->shownLines();
    // Must be an ASSERT: last() below needs a list that is not empty.
    ASSERT_EQ(shown.size(), c.lines);
    EXPECT_EQ(shown.last().endsWith("…"), c.cut);
    for (const QString& line : shown)
      EXPECT_LE(label->fontMetrics().horizontalAdvance(line), width);
    EXPECT_EQ(label->heightForWidth(label->width()), c.lines * step);
    EXPECT_EQ(label->height(), c.lines * step);
    EXPECT_EQ(label->text(), c.text);  // the whole text, for the tooltip and the tests
  }
}

TEST_F(Controls, GalleryInLightAndDark) {
  column->setSpacing(14);
  heading(column, "sliders-horizontal", "绘图设置");
  auto* row = new Flow(QBoxLayout::LeftToRight);
  row->setSpacing(10);
  row->setCrossAlignment(Qt::AlignVCenter);
  column->addLayout(row);
  button(row, "flask-conical", "载入示例", false);
  button(row, "download", "导出 PDF", true);
  iconButton(row, "rotate-ccw", "恢复默认设置");
  Pressable* hovered = iconButton(row, "plus", "放大");
  iconButton(row, "minus", "缩小")->disabledWhen([] { return true; });
  spacer(row);
  rule(column);
  QProperty<double> gap(30), size(12);
  QProperty<bool> tree(true), legend(false);
  slider(
      column, "缺口角度", "°", gap, [] { return false; }, 15, 90);
  Slider* atEnd = slider(
                      column, "列名字号上限", " pt", size, [] { return false; }, 5, 12)
                      .control;
  toggle(column, "显示聚类树", tree, [] { return false; });
  toggle(column, "显示图例", legend, [] { return false; });
  // Shares the `tree` cell with the first switch, so the picture shows the same "on" state both
  // enabled and disabled.
  toggle(column, "禁用", tree, [] { return true; });
  button(column, "download", "禁用按钮", true)->disabledWhen([] { return true; });
  text(column, "首列为行名，至少 2 列数值", {.size = 12, .colour = theme().mutedText});
  show(306);
  hover(hovered, true);
  hover(atEnd, true);

  // QPixmap::save() does not create missing directories.
  QDir().mkpath(SPINDREL_ARTEFACTS);
  for (bool darkAppearance : {false, true}) {
    forceAppearance(darkAppearance);
    const QString path =
        QString(SPINDREL_ARTEFACTS) + "/controls-" + (darkAppearance ? "dark" : "light") + ".png";
    // Twice the window's size with a ratio of 2: painting stays in logical pixels but comes out at
    // double resolution, so 306 wide becomes 612. A new pixmap's content is undefined, hence the
    // fill before rendering.
    QPixmap shot(window->size() * 2);
    shot.setDevicePixelRatio(2);
    shot.fill(Qt::transparent);
    window->render(&shot);
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    const QImage image = shot.toImage();
    // Device pixel (2, 2) is one logical pixel in from the corner, well inside the 20-pixel
    // margin, so nothing but the window's own background can be there.
    EXPECT_EQ(image.pixelColor(2, 2), theme().surface.in(darkAppearance));
    // Not a blank sheet: the primary buttons and the slider tracks show the accent.
    int accent = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // Counts exact matches only, so blended edge pixels and the faded disabled button add
        // little. The threshold of 2000 device pixels equals 500 logical ones at this scale.
        if (image.pixelColor(x, y).rgb() == theme().accent.in(darkAppearance).rgb()) ++accent;
      }
    }
    EXPECT_GT(accent, 2000);
  }
}

}  // namespace
}  // namespace desktop
