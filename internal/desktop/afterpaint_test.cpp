// afterpaint_test.cpp: the controls paint their new state before the chart is laid out and
// drawn, in a pass of their own.
#include "internal/desktop/afterpaint.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "demo_csv.h"
#include "internal/desktop/controls.h"
#include "internal/desktop/studio.h"
#include "internal/desktop/ui.h"

namespace desktop {
namespace {

// What the window did, in order: the start of a paint pass (its UpdateRequest), a paint of a
// watched widget, a new chart.
struct step {
  enum kind { pass, paint, chart } what;
  const QWidget* widget = nullptr;
  qreal knob = 0;  // a switch's knob offset at its paint
};

class recorder : public QObject {
 public:
  recorder(QWidget* window, std::vector<const QWidget*> watched)
      : window_(window), watched_(std::move(watched)) {
    qApp->installEventFilter(this);
  }

  std::vector<step> steps;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest && object == window_) {
      steps.push_back({step::pass});
    } else if (event->type() == QEvent::Paint) {
      for (const QWidget* w : watched_) {
        if (object != w) continue;
        const auto* sw = dynamic_cast<const Switch*>(w);
        steps.push_back({step::paint, w, sw ? sw->knobOffset() : 0});
      }
    }
    return false;
  }

 private:
  QWidget* window_;
  std::vector<const QWidget*> watched_;
};

class ControlsFirst : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = studio::make(demoCSV, platform{});
    ASSERT_TRUE(made.has_value());
    s = std::move(*made);
    window = makeWindow(*s);
    s->window = window.get();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(50);
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (w->objectName() == "preview") preview = w;
    }
    ASSERT_NE(preview, nullptr);
    chartWatch = s->chart.addNotifier([this] {
      if (log) log->steps.push_back({step::chart});
    });
  }

  template <typename T>
  T* find(std::function<bool(T*)> wanted) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (auto* t = dynamic_cast<T*>(w); t && wanted(t)) return t;
    }
    return nullptr;
  }

  // Index of the pass in which `w` was first painted, and of the step; -1, -1 if never. A
  // switch counts once its knob has left where it was (the paint of the press does not).
  static std::pair<int, int> firstPaint(const std::vector<step>& steps, const QWidget* w,
                                        qreal knobAtRest = 0) {
    const bool isSwitch = dynamic_cast<const Switch*>(w) != nullptr;
    int passes = -1;
    for (int i = 0; i < int(steps.size()); ++i) {
      if (steps[i].what == step::pass) ++passes;
      if (steps[i].what == step::paint && steps[i].widget == w &&
          (!isSwitch || steps[i].knob != knobAtRest))
        return {passes, i};
    }
    return {-1, -1};
  }

  static int firstChart(const std::vector<step>& steps) {
    for (int i = 0; i < int(steps.size()); ++i) {
      if (steps[i].what == step::chart) return i;
    }
    return -1;
  }

  std::unique_ptr<studio> s;
  std::unique_ptr<QWidget> window;
  QWidget* preview = nullptr;
  recorder* log = nullptr;
  QPropertyNotifier chartWatch;
};

// A slider's key, a switch's click and a zoom step: the control (its thumb, its badge, its
// knob already on its way, the zoom read-out) is painted in a pass before the one that paints
// the chart, and a new layout comes only after the control's pass.
TEST_F(ControlsFirst, TheControlIsPaintedInAPassBeforeTheChart) {
  Slider* gap = find<Slider>([](Slider* sl) { return sl->accessibleName() == "缺口角度"; });
  Switch* legend = find<Switch>([](Switch* sw) { return sw->accessibleName() == "显示图例"; });
  QAbstractButton* zoomIn =
      find<QAbstractButton>([](QAbstractButton* b) { return b->accessibleName() == "放大"; });
  QLabel* gapBadge = find<QLabel>([](QLabel* l) { return l->text() == "30°"; });
  QLabel* readout = find<QLabel>([](QLabel* l) { return l->objectName() == "zoomReadout"; });
  ASSERT_TRUE(gap && legend && zoomIn && gapBadge && readout);

  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<const QWidget*> controls;
    bool laysOut;
  };
  const Case cases[] = {
      {"slider key",
       [&] {
         gap->setFocus();
         QTest::keyClick(gap, Qt::Key_Right);
       },
       {gap, gapBadge},
       true},
      {"switch click", [&] { QTest::mouseClick(legend, Qt::LeftButton); }, {legend}, true},
      {"zoom step", [&] { QTest::mouseClick(zoomIn, Qt::LeftButton); }, {readout}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const QWidget*> watched = c.controls;
    watched.push_back(preview);
    const qreal knobAtRest = legend->knobOffset();
    recorder events(window.get(), watched);
    log = &events;
    c.act();
    QTest::qWait(100);
    log = nullptr;

    const auto [chartPass, chartPaint] = firstPaint(events.steps, preview);
    ASSERT_GE(chartPaint, 0);
    for (const QWidget* control : c.controls) {
      const auto [pass, paint] = firstPaint(events.steps, control, knobAtRest);
      ASSERT_GE(paint, 0);
      EXPECT_LT(pass, chartPass);
    }
    // Drawn once: what else asked for it (the find marks follow the chart) joins in.
    EXPECT_EQ(std::count_if(
                  events.steps.begin(), events.steps.end(),
                  [&](const step& st) { return st.what == step::paint && st.widget == preview; }),
              1);
    const int laid = firstChart(events.steps);
    if (c.laysOut) {
      ASSERT_GE(laid, 0);
      for (const QWidget* control : c.controls)
        EXPECT_LT(firstPaint(events.steps, control, knobAtRest).second, laid);
      EXPECT_LT(laid, chartPaint);
    } else {
      EXPECT_EQ(laid, -1);
    }
  }
  EXPECT_EQ(s->laidOut().Gap, 31);
  EXPECT_FALSE(s->laidOut().Legend);
  EXPECT_EQ(s->view.percent.value(), 125);
}

// Requests before the run are one run, and the run comes after the repaint it found pending.
TEST(AfterRepaint, CoalescesAndRunsAfterThePendingRepaint) {
  QWidget widget;
  widget.resize(40, 40);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  QTest::qWait(20);
  std::vector<int> order;  // 1 paint, 2 work
  struct painted : QObject {
    std::vector<int>& order;
    explicit painted(std::vector<int>& order) : order(order) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) order.push_back(1);
      return false;
    }
  } filter(order);
  widget.installEventFilter(&filter);
  int runs = 0;
  afterRepaint later(&widget, [&] {
    ++runs;
    order.push_back(2);
  });
  later.request();
  widget.update();
  later.request();
  EXPECT_TRUE(later.pending());
  QTest::qWait(50);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(later.pending());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace desktop
