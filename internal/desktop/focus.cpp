// focus.cpp: the focus ring, a sibling drawn around the focused control, and the tab order.
#include "internal/desktop/focus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVariant>
#include <algorithm>
#include <tuple>
#include <vector>

#include "internal/desktop/controls.h"
#include "internal/desktop/reactive.h"
#include "internal/desktop/theme.h"

namespace desktop {

namespace {

constexpr char regionKey[] = "spindrelTabRegion";
constexpr char frameKey[] = "spindrelRingFrame";
constexpr char insideKey[] = "spindrelRingInside";
constexpr int ringWidth = 2, ringGap = 1, ringReach = ringGap + ringWidth;

// What the ring goes around for `control`: the control, or the frame given by ringAround.
QWidget* framed(QWidget* control) {
  if (control == nullptr) return nullptr;
  auto* frame = qobject_cast<QWidget*>(control->property(frameKey).value<QObject*>());
  return frame ? frame : control;
}

// The corner radius of a control's box, which the ring follows at its distance.
double cornerRadius(const QWidget* control) {
  if (auto* box = dynamic_cast<const Pressable*>(control)) return box->rest.radius.value_or(0);
  if (auto* box = dynamic_cast<const Box*>(control)) return box->effective().radius.value_or(0);
  if (dynamic_cast<const Switch*>(control) || dynamic_cast<const Slider*>(control))
    return control->height() / 2.0;  // the switch's track and the slider's pill shapes
  return 0;
}

// Drawn in the control's parent, over the control's siblings, so that the ring outside the
// control's box is not clipped by it. Mouse events pass through.
class focusRing : public QWidget {
 public:
  focusRing() {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    effect(this, [this] {
      (void)dark().value();
      update();
    });
  }

  void around(QWidget* focused) {
    QWidget* control = framed(focused);
    if (parentWidget() != control->parentWidget()) setParent(control->parentWidget());
    if (control->property(insideKey).toBool()) {
      // Along the control's own edge, over what it shows.
      radius = std::max(cornerRadius(control) - ringWidth / 2.0, 0.0);
      setGeometry(control->geometry());
    } else {
      radius = cornerRadius(control) + ringGap + ringWidth / 2.0;
      setGeometry(control->geometry().adjusted(-ringReach, -ringReach, ringReach, ringReach));
    }
    raise();
    show();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme().accent.in(dark().value()), ringWidth));
    p.setBrush(Qt::NoBrush);
    const double inset = ringWidth / 2.0;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
  }

 private:
  double radius = 0;
};

int rankOf(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    const QVariant rank = w->property(regionKey);
    if (rank.isValid()) return rank.toInt();
  }
  return 1000;
}

class focusKeeper : public QObject {
 public:
  explicit focusKeeper(QWidget* window) : QObject(window), window(window) {
    qApp->installEventFilter(this);
  }
  ~focusKeeper() override { delete ring; }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
    if (widget == nullptr || widget->window() != window || widget == ring) return false;
    switch (event->type()) {
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Tab && key != Qt::Key_Backtab) break;
        const std::vector<QWidget*> order = orderTabs();
        // The window itself holds the focus until a control takes it: the first Tab goes to
        // the first control, Backtab to the last, wherever the window stands in Qt's chain.
        QWidget* focused = QApplication::focusWidget();
        if ((focused == nullptr || focused == window) && !order.empty()) {
          if (key == Qt::Key_Tab) {
            order.front()->setFocus(Qt::TabFocusReason);
          } else {
            order.back()->setFocus(Qt::BacktabFocusReason);
          }
          return true;
        }
        break;
      }
      case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
            reason == Qt::ShortcutFocusReason) {
          fromKeyboard = true;
        } else if (reason == Qt::MouseFocusReason) {
          fromKeyboard = false;
        }
        follow(widget);
        break;
      }
      case QEvent::FocusOut:
        if (widget == target) follow(nullptr);
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        fromKeyboard = false;
        follow(target);
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        if (widget == target || (target && widget == framed(target))) follow(target);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void follow(QWidget* control) {
    target = control;
    if (!ring) ring = new focusRing;
    if (control && fromKeyboard && control->parentWidget() && control->isVisible() &&
        control->hasFocus()) {
      static_cast<focusRing*>(ring.data())->around(control);
    } else {
      ring->hide();
    }
  }

  // The controls that Tab reaches, by region, then by their row on the screen (centre), then
  // from the left; returned in that order.
  std::vector<QWidget*> orderTabs() {
    std::vector<std::tuple<int, int, int, QWidget*>> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(window) || w == ring) continue;
      const QPoint at = w->mapTo(window, QPoint(0, w->height() / 2));
      controls.emplace_back(rankOf(w), at.y(), at.x(), w);
    }
    std::sort(controls.begin(), controls.end());
    std::vector<QWidget*> order;
    for (const auto& control : controls) order.push_back(std::get<3>(control));
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
    return order;
  }

  QWidget* window;
  QPointer<QWidget> target;
  // Held as a plain widget: the filter sees the ring's own events while it is being
  // destroyed, when it is a focusRing no longer.
  QPointer<QWidget> ring;
  bool fromKeyboard = false;
};

}  // namespace

void ringAround(QWidget* control, QWidget* frame) {
  control->setProperty(frameKey, QVariant::fromValue<QObject*>(frame));
}

void ringInside(QWidget* control) { control->setProperty(insideKey, true); }

void tabRegion(QWidget* container, int rank) { container->setProperty(regionKey, rank); }

void keyboardFocus(QWidget* window) {
  new focusKeeper(window);
  // Qt gives a window that is activated without a focused widget to its first control, which
  // then holds the focus without a ring and takes the first Tab's place. The window starts with
  // the focus itself, so that no control has it until the user gives it one.
  window->setFocus(Qt::OtherFocusReason);
}

}  // namespace desktop
