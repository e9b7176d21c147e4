// tooltip.h: tooltips in the studio's theme.
#pragma once

namespace desktop {

// Gives every tooltip of the application the theme: `surface` fill, `text` colour, a
// 1-pixel `border`, corner radius 6, text size 12 and padding 6 × 4, in the active
// appearance and following its changes (a tooltip that is up is restyled at once). Only
// Qt's tooltip label takes the style sheet, so no other widget changes its style. Call after
// the QApplication exists; later calls do nothing.
void themeTooltips();

}  // namespace desktop
