// afterpaint.h: slow work held back until the controls have shown what the user just did.
//
// A key or a click changes a control's cell, and with it the chart: laid out again, or drawn
// at another zoom. Painted in one pass with the chart, the control would show its new state
// only when the chart is done, a tenth of a second and more on a large data set. Work that
// goes through `afterRepaint` runs from the event loop once the repaints asked for so far
// have reached the screen, so the control answers within a frame and the chart follows.
#pragma once

#include <QObject>
#include <functional>

namespace desktop {

// Delivers every repaint that is pending now (painted and handed to the window system) and
// then runs the work; requests made before it runs are one run. Belongs to the UI thread.
class afterRepaint : public QObject {
 public:
  afterRepaint(QObject* owner, std::function<void()> work);

  void request();
  bool pending() const { return pending_; }
  // Runs a requested run now, for a reader that needs its outcome before the event loop
  // comes round; the posted run then does nothing.
  void runNow();

 private:
  void run();

  std::function<void()> work_;
  bool pending_ = false;
};

}  // namespace desktop
