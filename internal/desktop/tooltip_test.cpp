// tooltip_test.cpp: tooltips take the theme and follow a change of appearance.
#include "internal/desktop/tooltip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "internal/desktop/theme.h"

namespace desktop {
namespace {

QLabel* shownTip() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->inherits("QTipLabel") && w->isVisible()) return static_cast<QLabel*>(w);
  }
  return nullptr;
}

// How far the strongest ink inside `area` reaches from `fill` towards `ink` (0 none, 1 all
// the way), or -1 if any pixel there is not a blend of the two (another colour). The
// tolerance allows for the gamma of text antialiasing.
double inkReach(const QImage& image, QRect area, QColor fill, QColor ink) {
  const double d[3] = {double(ink.red() - fill.red()), double(ink.green() - fill.green()),
                       double(ink.blue() - fill.blue())};
  const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double reach = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const double v[3] = {double(c.red() - fill.red()), double(c.green() - fill.green()),
                           double(c.blue() - fill.blue())};
      const double t = (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / length;
      for (int k = 0; k < 3; ++k) {
        if (std::abs(v[k] - t * d[k]) > 10) return -1;
      }
      reach = std::max(reach, t);
    }
  }
  return reach;
}

// A tooltip opened in either appearance, and one that is up while the appearance changes.
TEST(Tooltips, TakeTheThemeAndFollowTheAppearance) {
  themeTooltips();
  QWidget owner;
  owner.resize(200, 100);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  auto expectThemed = [](QLabel* tip, bool darkAppearance) {
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->font().pixelSize(), 12);
    // Border 1 and padding 6 × 4 around the text, and nothing more.
    EXPECT_EQ(tip->margin(), 0);
    EXPECT_EQ(tip->contentsRect(), tip->rect().marginsRemoved(QMargins(7, 5, 7, 5)));
    EXPECT_EQ(tip->height(), tip->sizeHint().height());  // Qt may add a pixel to the width
    EXPECT_LE(std::abs(tip->width() - tip->sizeHint().width()), 1);
    const QImage shot = tip->grab().toImage();
    const int middle = shot.height() / 2;
    EXPECT_EQ(shot.pixelColor(0, middle), theme().border.in(darkAppearance));
    EXPECT_EQ(shot.pixelColor(3, middle), theme().surface.in(darkAppearance));
    // The text is drawn in `text` on `surface`, nothing else inside the border.
    EXPECT_EQ(tip->palette().color(tip->foregroundRole()), theme().text.in(darkAppearance));
    EXPECT_GT(inkReach(shot, tip->rect().adjusted(2, 2, -2, -2), theme().surface.in(darkAppearance),
                       theme().text.in(darkAppearance)),
              0.5);
    // The rounded corner leaves the very corner pixel out of the border line.
    EXPECT_NE(shot.pixelColor(0, 0), theme().border.in(darkAppearance));
  };
  for (bool darkAppearance : {false, true}) {
    SCOPED_TRACE(darkAppearance);
    forceAppearance(darkAppearance);
    QToolTip::hideText();
    QToolTip::showText(owner.mapToGlobal(QPoint(20, 20)), "恢复默认设置", &owner);
    expectThemed(shownTip(), darkAppearance);
  }
  // Still showing the dark tip: switching to light restyles it in place.
  forceAppearance(false);
  expectThemed(shownTip(), false);
  // A tip without an owner widget, and one whose text changes while it is up.
  QToolTip::hideText();
  QToolTip::showText(QPoint(40, 40), "短");
  expectThemed(shownTip(), false);
  QToolTip::showText(QPoint(40, 40), "一段更长的提示文字 with Latin text", nullptr);
  expectThemed(shownTip(), false);
  QToolTip::hideText();
  forceAppearance(std::nullopt);
}

}  // namespace
}  // namespace desktop
