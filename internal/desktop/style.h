// style.h: the style bundles every control starts from, the disabled state, and the
// decorated box that rules, tiles, badges, buttons and links are made of.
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
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

#include "internal/desktop/reactive.h"
#include "internal/desktop/theme.h"

namespace desktop {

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

// What boxes and buttons share: a Flow layout of their own (margins 0, spacing 0 until set)
// and a painted decoration, the look of the widget's state under a derived look (bindLook),
// restyled whenever the appearance or the disabled state changes.
template <typename Base>
class decorated : public Base {
 public:
  Flow* flow() const { return layout; }
  look rest;

  // Applies `fn()` over the other states, now and whenever a cell `fn` read changes.
  void bindLook(std::function<look()> fn);
  look effective() const { return stateLook().with(derived); }
  // Restyles after a change of the public looks.
  void restyle();

 protected:
  decorated(QBoxLayout::Direction direction, look rest, QWidget* parent);
  // `rest` with what the widget's current state adds; at rest, `rest` itself.
  virtual look stateLook() const { return rest; }
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* event) override;

 private:
  Flow* layout;
  look derived;
};

extern template class decorated<QWidget>;
extern template class decorated<QAbstractButton>;

// A plain box drawn with `rest`. Used for rules, separators, tiles, badges and the window
// root.
class Box : public decorated<QWidget> {
 public:
  explicit Box(QBoxLayout::Direction direction, look rest = {}, QWidget* parent = nullptr)
      : decorated(direction, std::move(rest), parent) {}
};

// The toolkit's button element: a decorated row, children centred on both axes, that never
// shrinks, with an accessible label; looks for hover and pressed over `rest`. Hover and press
// have no look while disabled. Clicks come as QAbstractButton::clicked, or via onClick.
class Pressable : public decorated<QAbstractButton> {
 public:
  explicit Pressable(const QString& accessibleLabel, QWidget* parent = nullptr);
  look hover, pressed;

  Pressable* disabledWhen(std::function<bool()> condition);
  Pressable* onClick(std::function<void()> fn);
  // Drops the hover look until the pointer moves over the widget again. For a drop, which
  // ends a drag without the Leave that would end the hover.
  void endHover();

  QSize sizeHint() const override { return flow()->totalSizeHint(); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  look stateLook() const override;
  bool event(QEvent* event) override;

 private:
  bool hovered = false, waitForMove = false;
};

}  // namespace desktop
