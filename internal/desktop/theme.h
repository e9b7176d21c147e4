// theme.h: the theme's colour pairs by role, the light/dark appearance and the studio's font.
//
// Colours are light/dark pairs (`color`) and are chosen by the active appearance, the `dark()`
// cell, at paint time; everything that reads them repaints when it changes.
#pragma once

#include <QColor>
#include <QProperty>
#include <optional>
#include <string_view>

class QDBusConnection;

namespace desktop {

// One colour for the light and one for the dark appearance.
struct color {
  QColor light, dark;

  // The member for the active appearance; a tracked read of `dark()`.
  QColor current() const;
  QColor in(bool darkAppearance) const { return darkAppearance ? dark : light; }
  friend bool operator==(const color&, const color&) = default;
};

// Parses two "#rrggbb" strings. They are constants of the program, so one that does not
// parse is a programming error: the program stops at once with a message on stderr.
color colors(std::string_view light, std::string_view dark);

// The theme's colour pairs by role, made once (in this order) on first use.
struct Theme {
  color surface, canvas, text, secondaryText, mutedText, border, divider, accent, accentHover,
      accentSoft, neutralFill;
};
const Theme& theme();

// The primary button's label: white in both appearances.
inline const QColor primaryLabel{0xff, 0xff, 0xff};

// True while the dark appearance is active. Computed from the application palette (Window
// lightness below 128) and recomputed on ApplicationPaletteChange and ThemeChange; where the
// desktop portal answers, its "color-scheme" setting wins (1 dark, 2 light, 0 follow the
// palette) and a live switch there is followed. Needs the QApplication to exist.
const QProperty<bool>& dark();

// Follows the desktop portal's "color-scheme" on `bus` from now on, in place of the session
// bus's portal that `dark()` follows at first; a bus that is not connected follows none. For
// tests, which bring a bus and a portal of their own.
void followPortal(const QDBusConnection& bus);

// Overrides the appearance, for tests and screenshots; std::nullopt follows the system again.
void forceAppearance(std::optional<bool> darkAppearance);

// The portal's "color-scheme" value as an appearance: 1 dark, 2 light, otherwise none.
std::optional<bool> appearanceFromScheme(unsigned scheme);

// Sets the application font so that Chinese text renders: the toolkit's default family,
// then "Noto Sans CJK SC" if installed, then "WenQuanYi Micro Hei". Call once at start.
void applyStudioFont();

}  // namespace desktop
