// droptarget.cpp: the drop zone's drag notices and drops.
#include "internal/desktop/droptarget.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "internal/desktop/studio.h"
#include "internal/desktop/style.h"

namespace desktop {

namespace {

// The dropped URLs that name local files, as paths, in the drag's order.
QStringList localPaths(const QDropEvent* drop) {
  QStringList paths;
  for (const QUrl& url : drop->mimeData()->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  return paths;
}

}  // namespace

dropTarget::dropTarget(Pressable* zone, studio& s, QProperty<bool>& dragOver)
    : QObject(zone), zone(zone), s(s), dragOver(dragOver) {
  zone->setAcceptDrops(true);
  zone->installEventFilter(this);
}

bool dropTarget::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (!takeAsCopy(drag)) return true;
      if (event->type() == QEvent::DragEnter) dragOver = true;
      return true;
    }
    case QEvent::DragLeave:
      dragOver = false;
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      // The drag ends here, and with it the drag-over look; the pointer stays over the
      // zone without a Leave, so the hover look ends too until the pointer moves again.
      dragOver = false;
      zone->endHover();
      if (!takeAsCopy(drop)) return true;
      s.drop(localPaths(drop));
      return true;
    }
    default:
      return false;
  }
}

windowDrop::windowDrop(QWidget* window, studio& s) : QObject(window), s(s) {
  window->setAcceptDrops(true);
  window->installEventFilter(this);
}

bool windowDrop::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
      dropTarget::takeAsCopy(static_cast<QDragMoveEvent*>(event));
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!dropTarget::takeAsCopy(drop)) return true;
      s.drop(localPaths(drop));
      return true;
    }
    default:
      return false;
  }
}

bool dropTarget::takeAsCopy(QDropEvent* event) {
  if (!event->mimeData()->hasUrls() || !(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return false;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

}  // namespace desktop
