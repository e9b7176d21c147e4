// reactive.h: effects, watches and regions over Qt's bindable QProperty cells.
//
// The studio keeps its state in QProperty<T> cells. Setting a cell to a value that compares
// equal (operator==) does nothing; another value stores it and re-runs everything that read
// it with a tracked read. A tracked read is cell.value() (or the cell's conversion) made while
// an effect, a watch, a derived text or style, or a region is computing; the same read
// anywhere else (a click handler, a paint event) only takes the value. Inside an effect,
// untracked(fn) or cell.valueBypassingBindings() reads without recording.
//
// An effect is a binding of a private QProperty<int> whose evaluation runs the effect's
// function, so Qt records its reads and re-evaluates it at once when one of them changes.
// Everything here belongs to the UI thread.
#pragma once

#include <QBoxLayout>
#include <QLabel>
#include <QObject>
#include <QProperty>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace desktop {

// A row or column whose children may all be centred on the cross axis, as the studio's rows
// mostly are. Qt's box layouts place a child without alignment at the cross-axis start;
// `Flow` gives every such child the cross alignment at each layout pass, however the child
// was added.
class Flow : public QBoxLayout {
 public:
  explicit Flow(Direction direction, QWidget* parent = nullptr) : QBoxLayout(direction, parent) {}

  // Qt::AlignVCenter for a row, Qt::AlignHCenter for a column; 0 (the default) stretches.
  void setCrossAlignment(Qt::Alignment alignment) {
    cross = alignment;
    invalidate();
  }
  Qt::Alignment crossAlignment() const { return cross; }

  void setGeometry(const QRect& rect) override;

 private:
  Qt::Alignment cross;
};

// Runs `fn` now and again after every change of a cell it read with tracked reads, until
// `owner` is destroyed or the effect is stopped. Each run records its reads afresh, so a
// cell read only on some runs is followed only while it is read. `fn` must not write a cell
// that it reads itself (Qt ends such a loop without running it again).
void effect(QObject* owner, std::function<void()> fn);

// Runs `fn` and returns its result without recording the cells it reads in the effect,
// watch or region that is computing at the moment. Outside of those it just calls `fn`.
template <typename F>
auto untracked(F&& fn) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  // A short-lived binding of its own collects the reads, which vanish with it.
  QProperty<int> sink;
  if constexpr (std::is_void_v<R>) {
    sink.setBinding([&fn] {
      fn();
      return 0;
    });
  } else {
    std::optional<R> result;
    sink.setBinding([&fn, &result] {
      result.emplace(fn());
      return 0;
    });
    return std::move(*result);
  }
}

// Computes `value()` from tracked reads now and after every change of a cell it read, and
// calls `onChange(v)` untracked with the first value and then only when a new value differs
// from the last one by operator== (a defaulted == compares field by field). Recomputing to an
// equal value, for example after two cells changed and changed back, calls nothing.
template <typename F, typename C>
void watch(QObject* owner, F value, C onChange) {
  using T = std::decay_t<std::invoke_result_t<F&>>;
  auto last = std::make_shared<std::optional<T>>();
  effect(owner, [last, value = std::move(value), onChange = std::move(onChange)]() mutable {
    T now = value();
    if (*last && **last == now) return;
    *last = now;
    untracked([&] { onChange(now); });
  });
}

// A number or switch cell as a control sees it: a whole QProperty<T>, or one field of a cell
// that holds a record, so that the record stays one cell (one value, one equality) while each
// of its fields has its own control. value() is a tracked read, valueBypassingBindings() an
// untracked one; assigning a field writes the record back with that field replaced.
template <typename T>
class cellRef {
 public:
  cellRef(QProperty<T>& cell)  // NOLINT: a cell is the common case
      : read([&cell] { return cell.value(); }), write([&cell](const T& v) { cell = v; }) {}
  template <typename R>
  cellRef(QProperty<R>& record, T R::*field)
      : read([&record, field] { return record.value().*field; }),
        write([&record, field](const T& v) {
          R changed = record.valueBypassingBindings();
          changed.*field = v;
          record = changed;
        }) {}

  // A view of a cell through a conversion: `get` reads (tracked), `set` writes.
  cellRef(std::function<T()> get, std::function<void(const T&)> set)
      : read(std::move(get)), write(std::move(set)) {}

  T value() const { return read(); }
  T valueBypassingBindings() const { return untracked(read); }
  cellRef& operator=(const T& v) {
    write(v);
    return *this;
  }

 private:
  std::function<T()> read;
  std::function<void(const T&)> write;
};

// Sets the label's text to `fn()` now and whenever a cell that `fn` read changes.
void bindText(QLabel* label, std::function<QString()> fn);

// Sets the widget's tooltip to `fn()` now and whenever a cell that `fn` read changes.
void bindToolTip(QWidget* widget, std::function<QString()> fn);

// A conditional region: builds `whenTrue` or `whenFalse` into a layout of its own, placed in
// `parent` at this point, and swaps the two whenever `condition()` (tracked) changes its
// result. The region has no widget of its own: its layout (a Flow) takes `parent`'s direction,
// spacing and cross alignment, so its children sit in the row or column like direct children. The
// builders run untracked; only the condition is followed. Either builder may be empty.
QBoxLayout* conditional(QBoxLayout* parent, std::function<bool()> condition,
                        std::function<void(QBoxLayout*)> whenTrue,
                        std::function<void(QBoxLayout*)> whenFalse);

// A reactive region: builds `build` into a layout of its own as above, and discards and
// rebuilds all of it whenever a cell that `build` itself read (tracked) changes. Reads made by
// the effects and derived texts of the widgets it builds belong to those, not to the region.
QBoxLayout* region(QBoxLayout* parent, std::function<void(QBoxLayout*)> build);

// Removes every item from `layout`: its widgets stop their effects at once and are deleted
// when control returns to the event loop, so a change that is being delivered never reaches
// a widget that is already gone.
void clearLayout(QLayout* layout);

}  // namespace desktop
