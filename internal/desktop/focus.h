// focus.h: the keyboard focus ring and the window's tab order.
#pragma once

class QWidget;

namespace desktop {

// Marks `container` as a region of its window's tab order. Controls in a region of lower
// rank come first; within one rank they follow the screen, top to bottom, then left to right.
void tabRegion(QWidget* container, int rank);

// Gives `window` a focus ring: 2 pixels of `accent` around the focused control, 1 pixel
// clear of its edge and following its corner radius, shown only while the focus came from
// the keyboard (Tab, Backtab, a shortcut) and hidden by a mouse press or a focus change by
// mouse. Each Tab first puts the tab chain in the order of the regions, since regions that
// are rebuilt append their new controls at the chain's end.
void keyboardFocus(QWidget* window);

// Draws the ring of `control` around `frame` instead, a box that contains it and shows as
// its edge (the search field around its text input).
void ringAround(QWidget* control, QWidget* frame);

// Draws the ring of `control` just inside its edge instead: for a control that fills its
// place edge to edge (the preview), whose ring outside would cover its neighbours.
void ringInside(QWidget* control);

}  // namespace desktop
