// viewport.cpp: the zoom, wheel and pan rules of the preview.
#include "internal/desktop/viewport.h"

#include <algorithm>
#include <cmath>

#include "internal/desktop/geometry.h"

namespace desktop {

namespace {

constexpr float smallestSide = 50;   // a preview smaller than this shows only its background
constexpr float pixelsPerStep = 60;  // precise scrolling per zoom step
constexpr auto gesturePause = std::chrono::milliseconds(250);

}  // namespace

void viewport::zoomAt(int step, float ax, float ay) {
  const int old = percent.value();
  // Clamping comes first, so a step at either limit leaves next equal to old and the pan above
  // neutral untouched.
  const int next = std::max(std::min(old + step, maxPercent), minPercent);
  percent = next;
  if (next <= neutralPercent) {
    dx = 0;
    dy = 0;
  } else if (next != old) {
    // The anchor's distance from the page centre grows by r: from 100 to 125 with ax = 100 and dx
    // = 0, dx becomes -25.
    const float r = float(next) / float(old);
    dx = ax + (dx - ax) * r;
    dy = ay + (dy - ay) * r;
  }
}

void viewport::zoom(int step) {
  scrollRemainder = 0;
  zoomAt(step, 0, 0);
}

void viewport::reset() {
  dx = 0;
  dy = 0;
  scrollRemainder = 0;
  percent = neutralPercent;
}

bool viewport::handleWheel(const scrollEvent& event) {
  // Runs before the early return, so a begin or end event with no vertical delta still clears the
  // remainder.
  if (event.phase == 1 || event.phase == 3 || event.phase == 4) scrollRemainder = 0;
  if (event.DY == 0 || event.momentum) return false;
  const int direction = event.DY > 0 ? -1 : 1;
  int steps = direction;
  if (!event.precise) {
    scrollRemainder = 0;  // a notch is one step, whatever its size
  } else {
    const clock::time_point at = now();
    // The remainder has the opposite sign to the DY that built it, so a positive product means the
    // direction reversed.
    if (at - lastScroll > gesturePause || scrollRemainder * event.DY > 0) scrollRemainder = 0;
    lastScroll = at;
    const float v = scrollRemainder - event.DY;
    // Truncation keeps the sign: two events of DY = -50 give v = 50, no step, then v = 100, one
    // step and 40 left over.
    steps = int(std::trunc(v / pixelsPerStep));
    scrollRemainder = v - float(steps) * pixelsPerStep;
  }
  if (steps != 0) zoomAt(zoomStep * steps, event.X - bounds.W / 2, event.Y - bounds.H / 2);
  return true;
}

QRectF viewport::pageSquare(QRectF area) {
  bounds = {float(area.x()), float(area.y()), float(area.width()), float(area.height())};
  const auto [x, y, w, h] = bounds;
  if (w < smallestSide || h < smallestSide) return {};
  const float side = pageSideAt(percent.value(), w, h);
  const float limX = std::max(0.0f, (side - w) / 2 + pageMargin);
  const float limY = std::max(0.0f, (side - h) / 2 + pageMargin);
  // The clamped pan is stored, so the next zoom starts from what was shown.
  dx = std::clamp(dx, -limX, limX);
  dy = std::clamp(dy, -limY, limY);
  return QRectF(x + (w - side) / 2 + dx, y + (h - side) / 2 + dy, side, side);
}

}  // namespace desktop
