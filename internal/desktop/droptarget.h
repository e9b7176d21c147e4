// droptarget.h: the drop zone's file drops, taken as copies and handed to the drop rule.
#pragma once

#include <QObject>
#include <QProperty>

class QDropEvent;
class QWidget;

namespace desktop {

class Pressable;
class studio;

// Turns the drop zone's drag notices into `dragOver` and its drops into the drop rule. Every
// drop is taken as a copy, whatever the source proposes: a source that honours a move would
// delete the user's file. A drag that cannot be a copy is refused. Owned by the zone.
class dropTarget : public QObject {
 public:
  dropTarget(Pressable* zone, studio& s, QProperty<bool>& dragOver);

 protected:
  bool eventFilter(QObject*, QEvent* event) override;

 private:
  friend class windowDrop;
  static bool takeAsCopy(QDropEvent* event);

  Pressable* zone;
  studio& s;
  QProperty<bool>& dragOver;
};

// The same drops anywhere else on the window, without the zone's look: a settings file is
// dropped on the chart it is for as often as on the zone. Owned by the window.
class windowDrop : public QObject {
 public:
  windowDrop(QWidget* window, studio& s);

 protected:
  bool eventFilter(QObject*, QEvent* event) override;

 private:
  studio& s;
};

}  // namespace desktop
