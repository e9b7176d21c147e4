// reactive.cpp: effects as bindings, and regions built into layouts of their own.
#include "internal/desktop/reactive.h"

#include <QLayoutItem>
#include <QPointer>

namespace desktop {

namespace {

// Holds one effect's binding; its lifetime, as a child of the owner, is the effect's.
class effectHolder : public QObject {
 public:
  explicit effectHolder(QObject* owner) : QObject(owner) {}

  QProperty<int> runs;
  bool active = true;  // false once the effect's widgets are being discarded
};

void stopEffects(QObject* root) {
  // effectHolder has no meta-object of its own, so findChildren<effectHolder*> would match
  // every QObject; test each one.
  for (QObject* child : root->findChildren<QObject*>())
    if (auto* holder = dynamic_cast<effectHolder*>(child)) holder->active = false;
}

QBoxLayout* regionLayout(QBoxLayout* parent) {
  auto* layout = new Flow(parent->direction());
  if (auto* flow = dynamic_cast<Flow*>(parent)) layout->setCrossAlignment(flow->crossAlignment());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(parent->spacing());
  parent->addLayout(layout);
  return layout;
}

}  // namespace

void Flow::setGeometry(const QRect& rect) {
  if (cross) {
    for (int i = 0; i < count(); ++i) {
      QLayoutItem* item = itemAt(i);
      if (item->widget() && !item->alignment()) item->setAlignment(cross);
    }
  }
  QBoxLayout::setGeometry(rect);
}

void effect(QObject* owner, std::function<void()> fn) {
  auto* holder = new effectHolder(owner);
  // The returned count changes on every run, so the binding never looks settled; its value
  // is never read.
  holder->runs.setBinding([holder, fn = std::move(fn), count = 0]() mutable {
    if (holder->active) fn();
    return ++count;
  });
}

void bindText(QLabel* label, std::function<QString()> fn) {
  effect(label, [label, fn = std::move(fn)] {
    QString text = fn();
    if (label->text() != text) label->setText(text);
  });
}

void bindToolTip(QWidget* widget, std::function<QString()> fn) {
  effect(widget, [widget, fn = std::move(fn)] { widget->setToolTip(fn()); });
}

void clearLayout(QLayout* layout) {
  // Deleting at once could destroy an effect while Qt is still notifying the cell that made
  // this region rebuild; hidden and stopped, the old widgets wait for the event loop.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      stopEffects(widget);
      widget->hide();
      widget->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      clearLayout(inner);
      stopEffects(inner);
      inner->setParent(nullptr);
      inner->deleteLater();
      continue;  // the layout is its own item
    }
    delete item;
  }
}

QBoxLayout* conditional(QBoxLayout* parent, std::function<bool()> condition,
                        std::function<void(QBoxLayout*)> whenTrue,
                        std::function<void(QBoxLayout*)> whenFalse) {
  QBoxLayout* layout = regionLayout(parent);
  effect(layout, [layout, condition = std::move(condition), whenTrue = std::move(whenTrue),
                  whenFalse = std::move(whenFalse), shown = std::optional<bool>()]() mutable {
    const bool now = condition();
    if (shown == now) return;
    shown = now;
    untracked([&] {
      clearLayout(layout);
      auto& build = now ? whenTrue : whenFalse;
      if (build) build(layout);
    });
  });
  return layout;
}

QBoxLayout* region(QBoxLayout* parent, std::function<void(QBoxLayout*)> build) {
  QBoxLayout* layout = regionLayout(parent);
  effect(layout, [layout, build = std::move(build)] {
    untracked([&] { clearLayout(layout); });
    build(layout);
  });
  return layout;
}

}  // namespace desktop
