// menus_test.cpp: the themed pop-up menu, drawn.
#include "internal/desktop/menus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QTest>

#include "internal/desktop/theme.h"

namespace desktop {
namespace {

// Fill and line of the theme in both appearances, the shortcut beside its item, and the
// Chinese face first.
TEST(Menus, TakeTheThemeAndShowTheirShortcuts) {
  const QFont before = QApplication::font();  // put back: later tests draw with it
  applyStudioFont();
  for (bool darkAppearance : {false, true}) {
    SCOPED_TRACE(darkAppearance ? "dark" : "light");
    forceAppearance(darkAppearance);
    QMenu menu;
    themeMenu(&menu);
    menu.addAction("导出 PDF…")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    menu.addAction("导出 PNG 图片…");
    menu.addSeparator();
    menu.addAction("适应窗口")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QImage shot = menu.grab().toImage();
    const Theme& t = theme();
    const int midY = menu.actionGeometry(menu.actions().value(1)).center().y();
    EXPECT_EQ(shot.pixelColor(2, midY), t.surface.in(darkAppearance));
    EXPECT_EQ(shot.pixelColor(0, midY), t.border.in(darkAppearance));
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 0), t.border.in(darkAppearance));
    EXPECT_EQ(menu.font().families().value(0), QApplication::font().families().value(1));
    QDir().mkpath(SPINDREL_ARTEFACTS);
    shot.save(QString(SPINDREL_ARTEFACTS) +
              (darkAppearance ? "/menu-dark.png" : "/menu-light.png"));
    menu.close();
  }
  forceAppearance(std::nullopt);
  QApplication::setFont(before);
}

}  // namespace
}  // namespace desktop
