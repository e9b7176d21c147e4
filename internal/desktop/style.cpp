// style.cpp: the style bundles, the disabled state and the decorated boxes and buttons.
#include "internal/desktop/style.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPalette>

namespace desktop {

namespace {

// ---- disabled state ----------------------------------------------------------------------

constexpr auto disabledKey = "spindrelDisabled";
constexpr auto clickableKey = "spindrelClickable";
constexpr auto opacityKey = "spindrelOpacity";

// Applies the look's opacity, or 0.45 while disabled, to the widget and its children.
void applyOpacity(QWidget* widget) {
  // A widget that never received a look has no such property and counts as fully opaque.
  double opacity =
      widget->property(opacityKey).isValid() ? widget->property(opacityKey).toDouble() : 1.0;
  // The disabled value replaces the look's opacity instead of multiplying it: a look of 0.8 is
  // drawn at 0.45 while disabled, not at 0.36.
  if (isDisabled(widget)) opacity = 0.45;
  auto* current = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  // Full opacity needs no effect, so one left from an earlier state is removed;
  // setGraphicsEffect(nullptr) also deletes it.
  if (opacity >= 1) {
    if (current) widget->setGraphicsEffect(nullptr);
    return;
  }
  if (!current) {
    current = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(current);
  }
  current->setOpacity(opacity);
}

void applyCursor(QWidget* widget) {
  // Disabled wins over clickable, so the hand cursor returns only once the widget is enabled
  // again.
  if (isDisabled(widget))
    widget->setCursor(Qt::ForbiddenCursor);
  else if (widget->property(clickableKey).toBool())
    widget->setCursor(Qt::PointingHandCursor);
  else
    widget->unsetCursor();
}

// Swallows the input of a disabled widget before the widget sees it.
class disabler : public QObject {
 public:
  explicit disabler(QWidget* widget) : QObject(widget), widget(widget) {
    widget->installEventFilter(this);
  }

  // Replaces the current condition. It runs outside untracked() so that the effect follows what it
  // reads, while reads made during apply() add no dependencies.
  void setCondition(std::function<bool()> condition) {
    delete runner;  // stops the previous condition's effect
    runner = new QObject(this);
    effect(runner, [this, condition = std::move(condition)] {
      const bool now = condition();
      untracked([&] { apply(now); });
    });
  }

  // Returning true stops the event here. Enter, Leave and hover events pass, so Pressable keeps
  // its hover state current even while disabled.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object != widget || !isDisabled(widget)) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        return true;
      default:
        return false;
    }
  }

 private:
  void apply(bool off) {
    // The isValid() test lets the first result through even when it is false, as an unset property
    // also reads as false. Later repeats stop here, which keeps a second true from saving NoFocus
    // over the remembered policy.
    if (widget->property(disabledKey).toBool() == off && widget->property(disabledKey).isValid())
      return;
    if (off) {
      focus = widget->focusPolicy();
      widget->setFocusPolicy(Qt::NoFocus);
      widget->clearFocus();
      // The release that would normally lift the button is swallowed once the widget is disabled,
      // so it is raised here.
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setDown(false);
    } else if (focus) {
      widget->setFocusPolicy(*focus);
    }
    // The widgets restyle on the DynamicPropertyChange this sends.
    widget->setProperty(disabledKey, off);
    // Cursor and opacity both read the disabled property, so they must follow the setProperty
    // call.
    applyCursor(widget);
    applyOpacity(widget);
    widget->update();
  }

  QWidget* widget;
  // Owns the effect of the current condition; deleting it ends that effect.
  QObject* runner = nullptr;
  // The focus policy from before the last disabling, empty until the widget is first disabled.
  std::optional<Qt::FocusPolicy> focus;
};

// ---- painting ----------------------------------------------------------------------------

void paintLook(QPainter& p, QRectF rect, const look& l, bool darkAppearance) {
  const double radius = l.radius.value_or(0);
  p.setRenderHint(QPainter::Antialiasing);
  if (l.fill) {
    p.setPen(Qt::NoPen);
    p.setBrush(l.fill->in(darkAppearance));
    p.drawRoundedRect(rect, radius, radius);
  }
  if (l.border) {
    const double width = l.borderWidth.value_or(1);
    QPen pen(l.border->in(darkAppearance), width);
    // Qt measures dashes in pen widths: a 2 pixel border gets 8 pixel dashes with 6 pixel gaps.
    if (l.dashed.value_or(false)) pen.setDashPattern({4, 3});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the width to keep the stroke inside
    // rect. With width 2 and radius 8 the path has radius 7 and the outer edge keeps 8. A radius
    // of zero or less gives square corners.
    const double inset = width / 2;
    p.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
  }
}

// Gives `widget` and its children the look's text colour, or the inherited one.
void applyText(QWidget* widget, const look& l, bool darkAppearance) {
  if (!l.text) {
    if (widget->testAttribute(Qt::WA_SetPalette)) widget->setPalette(QPalette());
    return;
  }
  const QColor colour = l.text->in(darkAppearance);
  // Skips a palette change that would alter nothing. The attribute is tested too, because a
  // matching colour may merely be inherited and could change with the parent.
  if (widget->testAttribute(Qt::WA_SetPalette) &&
      widget->palette().color(QPalette::WindowText) == colour)
    return;
  // Starting from an empty palette leaves the roles not set below inherited.
  QPalette palette;
  for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    palette.setColor(role, colour);
  widget->setPalette(palette);
}

void applyLook(QWidget* widget, const look& l) {
  // Read without registering a dependency; callers that must follow the appearance subscribe
  // themselves.
  const bool darkAppearance = dark().valueBypassingBindings();
  applyText(widget, l, darkAppearance);
  widget->setProperty(opacityKey, l.opacity.value_or(1));
  applyOpacity(widget);
  widget->update();
}

}  // namespace

// ---- style bundles ---------------------------------------------------------------------------

void clickable(QWidget* widget) {
  widget->setProperty(clickableKey, true);
  applyCursor(widget);
}

void centered(QBoxLayout* layout) {
  layout->setAlignment(Qt::AlignCenter);
  if (auto* flow = dynamic_cast<Flow*>(layout))
    flow->setCrossAlignment(layout->direction() == QBoxLayout::LeftToRight ||
                                    layout->direction() == QBoxLayout::RightToLeft
                                ? Qt::AlignVCenter
                                : Qt::AlignHCenter);
}

// A widget keeps one disabler, so calling this again replaces the earlier condition instead of
// combining the two.
void disableWhen(QWidget* widget, std::function<bool()> condition) {
  disabler* filter = nullptr;
  for (QObject* child : widget->children())  // disabler has no meta-object to search by
    if ((filter = dynamic_cast<disabler*>(child))) break;
  if (!filter) filter = new disabler(widget);
  filter->setCondition(std::move(condition));
}

bool isDisabled(const QWidget* widget) { return widget->property(disabledKey).toBool(); }

void setTextColor(QWidget* widget, const color& colour) {
  effect(widget, [widget, colour] {
    const QColor now = colour.current();
    // The colour is already resolved and fills both variants, so the false passed as appearance
    // has no influence.
    untracked([&] { applyText(widget, look{.text = color{now, now}}, false); });
  });
}

// ---- boxes -----------------------------------------------------------------------------------

look look::with(const look& over) const {
  // Fields set in `over` win and unset ones keep the value from this look, so a hover look with
  // just a fill retains the border and radius beneath it. An overlay cannot clear a field.
  look out = *this;
  if (over.fill) out.fill = over.fill;
  if (over.border) out.border = over.border;
  if (over.text) out.text = over.text;
  if (over.radius) out.radius = over.radius;
  if (over.borderWidth) out.borderWidth = over.borderWidth;
  if (over.dashed) out.dashed = over.dashed;
  if (over.opacity) out.opacity = over.opacity;
  return out;
}

template <typename Base>
decorated<Base>::decorated(QBoxLayout::Direction direction, look rest, QWidget* parent)
    : Base(parent), rest(std::move(rest)), layout(new Flow(direction, this)) {
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The read of dark() outside untracked() is what makes this effect run again when the appearance
  // changes.
  effect(this, [this] {
    (void)dark().value();
    untracked([this] { restyle(); });
  });
}

template <typename Base>
void decorated<Base>::bindLook(std::function<look()> fn) {
  effect(this, [this, fn = std::move(fn)] {
    look now = fn();
    untracked([&] {
      derived = now;
      restyle();
    });
  });
}

template <typename Base>
void decorated<Base>::restyle() {
  // Pushes text colour and opacity to the widget and requests a repaint; fill and border are drawn
  // later in paintEvent.
  applyLook(this, effective());
}

template <typename Base>
void decorated<Base>::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintLook(p, this->rect(), effective(), dark().value());
}

template <typename Base>
bool decorated<Base>::event(QEvent* event) {
  // restyle() itself sets the opacity property and so can re-enter here. This ends because Qt
  // sends no change event when a dynamic property is set to the value it already has.
  const bool handled = Base::event(event);
  // The disabled state and the look's opacity arrive as dynamic properties.
  if (event->type() == QEvent::DynamicPropertyChange) restyle();
  return handled;
}

// The member templates are defined in this source file, so each base in use needs an instantiation
// here.
template class decorated<QWidget>;
template class decorated<QAbstractButton>;

Pressable::Pressable(const QString& accessibleLabel, QWidget* parent)
    : decorated(QBoxLayout::LeftToRight, {}, parent) {
  centered(flow());
  setAccessibleName(accessibleLabel);
  setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  // Makes Qt deliver the HoverMove events that event() waits for after endHover().
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::pressed, this, &Pressable::restyle);
  connect(this, &QAbstractButton::released, this, &Pressable::restyle);
}

Pressable* Pressable::disabledWhen(std::function<bool()> condition) {
  disableWhen(this, std::move(condition));
  return this;
}

Pressable* Pressable::onClick(std::function<void()> fn) {
  // Each call adds a handler; earlier ones stay connected.
  connect(this, &QAbstractButton::clicked, this, [fn = std::move(fn)] { fn(); });
  return this;
}

// Layers hover and then pressed over the resting look, so pressed wins where both set a field. A
// disabled button shows neither.
look Pressable::stateLook() const {
  look out = rest;
  if (!isDisabled(this)) {
    if (hovered) out = out.with(hover);
    if (isDown()) out = out.with(pressed);
  }
  return out;
}

// Drops the hover look while the pointer may still be over the button, and holds it off until the
// pointer moves or leaves.
void Pressable::endHover() {
  hovered = false;
  waitForMove = true;
  restyle();
}

bool Pressable::event(QEvent* event) {
  const bool handled = decorated::event(event);
  const auto type = event->type();
  if (type == QEvent::Enter || type == QEvent::Leave ||
      (type == QEvent::HoverMove && waitForMove)) {
    // After endHover() an Enter alone leaves hovered false; the next HoverMove clears the wait and
    // sets it. A Leave clears the wait as well, so the following Enter hovers at once.
    if (type != QEvent::Enter) waitForMove = false;
    hovered = type != QEvent::Leave && !waitForMove;
    restyle();
  }
  return handled;
}

}  // namespace desktop
