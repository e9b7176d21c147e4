// afterpaint.cpp: a posted run that first delivers the pending repaints.
#include "internal/desktop/afterpaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

namespace desktop {

afterRepaint::afterRepaint(QObject* owner, std::function<void()> work)
    : QObject(owner), work_(std::move(work)) {}

void afterRepaint::request() {
  if (pending_) return;
  pending_ = true;
  // A posted call of normal priority runs before the window's repaint, which Qt posts at low
  // priority; run() delivers that repaint itself first.
  QMetaObject::invokeMethod(this, &afterRepaint::run, Qt::QueuedConnection);
}

void afterRepaint::runNow() {
  if (!pending_) return;
  pending_ = false;
  work_();
}

void afterRepaint::run() {
  if (!pending_) return;
  pending_ = false;
  // Qt paints a window's dirty widgets, and flushes them to the screen, when its
  // UpdateRequest arrives; nothing slow has asked for a repaint yet, so this paints controls.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  work_();
}

}  // namespace desktop
