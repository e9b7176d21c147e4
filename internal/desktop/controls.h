// controls.h: the studio's theme, style bundles, icons and small widgets.
//
// Every widget function takes the layout it belongs to and appends itself there, in screen
// order, and returns what the caller may still need (a button to connect, a control to test).
// Widgets keep no state of their own: sliders and switches read and write the caller's cells.
// Lengths and font sizes are logical pixels. Colours are light/dark pairs (`color`) and are
// chosen by the active appearance, the `dark()` cell, at paint time; everything repaints when
// it changes.
//
// Disabled controls: `disableWhen` (or Pressable::disabledWhen) evaluates a condition in an
// effect, so a condition that reads a cell (for example the studio's `locked`) keeps the
// control up to date by itself. A disabled control is drawn at opacity 0.45, shows the
// not-allowed cursor and ignores clicks, drags and keys. It stays QWidget-enabled, because Qt
// shows the cursor of the nearest enabled ancestor instead of a disabled widget's own; ask
// `isDisabled(widget)`, not QWidget::isEnabled.
#pragma once

#include <QAbstractButton>
#include <QBoxLayout>
#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QProperty>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>

#include "internal/desktop/reactive.h"

class QPropertyAnimation;

namespace desktop {

// ---- colours and appearance ------------------------------------------------------------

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

// Overrides the appearance, for tests and screenshots; std::nullopt follows the system again.
void forceAppearance(std::optional<bool> darkAppearance);

// The portal's "color-scheme" value as an appearance: 1 dark, 2 light, otherwise none.
std::optional<bool> appearanceFromScheme(unsigned scheme);

// Sets the application font so that Chinese text renders: the toolkit's default family,
// then "Noto Sans CJK SC" if installed, then "WenQuanYi Micro Hei". Call once at start.
void applyStudioFont();

// ---- style bundles -----------------------------------------------------------------------

// The first style of every button, link, slider and switch: the pointing-hand cursor. With
// disableWhen, the disabled state shows the not-allowed cursor at opacity 0.45.
void clickable(QWidget* widget);

// Children centred on both axes.
void centered(QBoxLayout* layout);

// Disables `widget` (as described at the top) while `condition()` is true; re-evaluated
// whenever a cell it read changes. A second call replaces the condition.
void disableWhen(QWidget* widget, std::function<bool()> condition);
bool isDisabled(const QWidget* widget);

// Sets the text colour that `widget` and its children (texts, icons) inherit.
void setTextColor(QWidget* widget, const color& colour);

// ---- boxes -------------------------------------------------------------------------------

// Decoration of a box in one state; unset fields fall back to the state below (at rest:
// nothing drawn, text colour inherited, opacity 1).
struct look {
  std::optional<color> fill = {};
  std::optional<color> border = {};  // a line of borderWidth inside the edge
  std::optional<color> text = {};    // text colour for the box's children
  std::optional<double> radius = {};
  std::optional<double> borderWidth = {};
  std::optional<bool> dashed = {};
  std::optional<double> opacity = {};

  // `over`'s set fields replace this look's.
  look with(const look& over) const;
};

// A plain box: a Flow layout of its own (margins 0, spacing 0 until set) drawn with `rest`,
// and with a derived look on top (bindLook). Used for rules, separators, tiles, badges and
// the window root.
class Box : public QWidget {
 public:
  explicit Box(QBoxLayout::Direction direction, look rest = {}, QWidget* parent = nullptr);
  Flow* flow() const { return layout; }
  void setRest(look rest);
  // Applies `fn()` over the other states, now and whenever a cell `fn` read changes.
  void bindLook(std::function<look()> fn);
  look effective() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* event) override;

 private:
  friend class Pressable;
  Flow* layout;
  look rest, derived;
};

// The toolkit's button element: a row, children centred on both axes, that never shrinks,
// with an accessible label; looks for rest, hover and pressed. Hover and press have no look
// while disabled. Clicks come as QAbstractButton::clicked, or via onClick.
class Pressable : public QAbstractButton {
 public:
  explicit Pressable(const QString& accessibleLabel, QWidget* parent = nullptr);
  Flow* flow() const { return layout; }
  look rest, hover, pressed;

  Pressable* disabledWhen(std::function<bool()> condition);
  Pressable* onClick(std::function<void()> fn);
  void bindLook(std::function<look()> fn);
  look effective() const;
  // Restyles after a change of the public looks.
  void restyle();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* event) override;

 private:
  Flow* layout;
  look derived;
  bool hovered = false;
};

// ---- icons -------------------------------------------------------------------------------

// The Lucide icon ":/icons/NAME.svg" drawn in a size × size square (logical pixels, at the
// given device pixel ratio), stroked in `colour`. Null when the icon is not embedded.
QPixmap icon(const QString& name, int size, const QColor& colour, qreal devicePixelRatio = 1);

// An icon element: size × size, drawn in its inherited text colour (following hover and
// theme changes) or in a fixed pair.
class Icon : public QWidget {
 public:
  Icon(const QString& name, int size, std::optional<color> fixed = std::nullopt,
       QWidget* parent = nullptr);
  QColor colour() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* event) override;

 private:
  QString name;
  int side;
  std::optional<color> fixed;
};

Icon* addIcon(QBoxLayout* parent, const QString& name, int size,
              std::optional<color> fixed = std::nullopt);

// ---- texts -------------------------------------------------------------------------------

// Text settings; unset fields are inherited from the parent widget.
struct textStyle {
  int size = 0;    // pixels
  int weight = 0;  // 500 medium, 600 semibold, 700 bold
  std::optional<color> colour = {};
  double letterSpacing = 0;  // pixels
  bool tabular = false;      // figures of equal width
};

// A one-line text appended to `parent`.
QLabel* text(QBoxLayout* parent, const QString& content, const textStyle& style = {});

// ---- widgets -----------------------------------------------------------------------------

// A stretch with factor 1: takes the free space and pushes the following siblings to the end.
void spacer(QBoxLayout* parent);

// A 1-pixel line in `divider`, stretched across a column.
Box* rule(QBoxLayout* parent);

// A 30 × 30 button showing the icon at 16 in `mutedText` (`text` on hover); tooltip and
// accessible label `label`.
Pressable* iconButton(QBoxLayout* parent, const QString& iconName, const QString& label);

// A 36-pixel-high button with the icon at 16 and `label` at 14/500; primary: white on
// `accent`, secondary: bordered, no fill.
Pressable* button(QBoxLayout* parent, const QString& iconName, const QString& label, bool primary);

// The icon at 17 and `title` at 15/600 in a row with gap 8.
void heading(QBoxLayout* parent, const QString& iconName, const QString& title);

// A self-painted horizontal slider bound to a number cell: whole steps from `minimum` to
// `maximum`, by mouse (press or drag across the track, the width less 4 each side) and keys
// (arrows 1, Page Up/Down 10, Home/End). It writes the cell only when the value changes.
class Slider : public QWidget {
 public:
  Slider(cellRef<double> cell, double minimum, double maximum, QWidget* parent = nullptr);

  // The value a press at x (widget coordinates) selects.
  double valueAt(double x) const;
  // Painted geometry for the cell's current value.
  QRectF trackRect() const;
  QRectF thumbRect() const;
  QRectF ringRect() const;
  bool highlighted() const;  // hovered or pressed: the ring is drawn in accentSoft

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void set(double value);
  double end() const;

  cellRef<double> cell;
  double minimum, maximum;
  bool pressed = false, hovered = false;
};

// The label, a spacer and the value badge "%.0f%s" (value, unit) over the slider control.
// Returns the control; the badge is its accessible-description sibling `badge`.
struct sliderParts {
  Slider* control;
  QLabel* badge;
};
sliderParts slider(QBoxLayout* parent, const QString& label, const QString& unit,
                   cellRef<double> cell, std::function<bool()> disabled, double minimum,
                   double maximum);

// The 36 × 22 switch bound to a boolean cell; a click flips the cell. The knob moves by 14
// with an animation, also when the cell changes from outside.
class Switch : public QAbstractButton {
  Q_OBJECT
  Q_PROPERTY(qreal knobOffset READ knobOffset WRITE setKnobOffset)

 public:
  Switch(cellRef<bool> cell, QWidget* parent = nullptr);
  qreal knobOffset() const { return offset; }
  void setKnobOffset(qreal value);
  QPropertyAnimation* animation() const { return motion; }
  QRectF knobRect() const;

  QSize sizeHint() const override { return {36, 22}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* event) override;

 private:
  cellRef<bool> cell;
  qreal offset = 0;
  bool hovered = false;
  QPropertyAnimation* motion;
};

// The label, a spacer and the switch, in a row.
Switch* toggle(QBoxLayout* parent, const QString& label, cellRef<bool> cell,
               std::function<bool()> disabled);

}  // namespace desktop
