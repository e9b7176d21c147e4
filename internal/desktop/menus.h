// menus.h: pop-up menus in the studio's theme.
#pragma once

class QMenu;

namespace desktop {

// Gives `menu` (and its submenus) the look of the studio's tooltips: `surface` fill, `text`
// colour, a 1-pixel `border`, corner radius 6 and text size 12, with items that take
// `neutralFill` under the pointer, `mutedText` while disabled and `divider` separators; in the
// active appearance, following its changes. Its texts are set in the face that draws the
// Chinese, so that every "…" is the same glyph, after Latin letters as after Chinese ones.
void themeMenu(QMenu* menu);

}  // namespace desktop
