// menus.cpp: the menu's style sheet from the theme.
#include "internal/desktop/menus.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QMenu>
#include <QStringList>

#include "internal/desktop/reactive.h"
#include "internal/desktop/theme.h"

namespace desktop {

namespace {

// The application's families with the Chinese ones first. Qt takes "…" from the face of the
// text before it: after "PDF" from the Latin face (low on the baseline), after "图片" from the
// Chinese face (centred); one face for the whole item draws them alike.
QFont chineseFirst(QFont font) {
  QStringList families = font.families();
  // Only the application's order is turned; a submenu inherits its menu's turned one.
  if (families.size() > 1 && families == QApplication::font().families()) {
    families.append(families.takeFirst());
    font.setFamilies(families);
  }
  return font;
}

// `checks`: some item can be checked, and every item leaves room on its left for the mark.
QString sheet(bool darkAppearance, bool checks) {
  const Theme& t = theme();
  auto hex = [darkAppearance](const color& c) { return c.in(darkAppearance).name(); };
  return QString(
             "QMenu { background-color: %1; color: %2; border: 1px solid %3;"
             " border-radius: 6px; padding: 4px 0; font-size: 12px; }"
             " QMenu::item { padding: 5px 18px 5px %7px; margin: 0 4px; border-radius: 4px;"
             " background-color: transparent; }"
             " QMenu::item:selected { background-color: %4; color: %2; }"
             " QMenu::item:disabled { color: %5; }"
             " QMenu::indicator { width: 12px; height: 12px; left: 8px; }"
             " QMenu::separator { height: 1px; background-color: %6; margin: 4px 8px; }")
      .arg(hex(t.surface), hex(t.text), hex(t.border), hex(t.neutralFill), hex(t.mutedText),
           hex(t.divider))
      .arg(checks ? 26 : 12);
}

void restyle(QMenu* menu, bool darkAppearance) {
  bool checks = false;
  for (const QAction* action : menu->actions()) checks = checks || action->isCheckable();
  const QString wanted = sheet(darkAppearance, checks);
  if (menu->styleSheet() != wanted) menu->setStyleSheet(wanted);
}

}  // namespace

void themeMenu(QMenu* menu) {
  menu->setFont(chineseFirst(menu->font()));
  effect(menu, [menu] {
    const bool d = dark().value();
    untracked([&] { restyle(menu, d); });
  });
  // Its items are known only when it opens; a submenu made later gets the same look.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
    restyle(menu, dark().value());
    for (QAction* action : menu->actions()) {
      if (QMenu* sub = action->menu(); sub && !sub->property("spindrelThemed").toBool()) {
        sub->setProperty("spindrelThemed", true);
        themeMenu(sub);
      }
    }
  });
}

}  // namespace desktop
