// viewport.h: zoom and pan of the chart preview, as plain state without any widget.
#pragma once

#include <QProperty>
#include <QRectF>
#include <chrono>
#include <functional>

namespace desktop {

// A rectangle in 32-bit floats, as the preview's geometry is computed.
struct floatRect {
  float X = 0, Y = 0, W = 0, H = 0;
};

// One scroll event, as the wheel rule needs it. A negative DY scrolls up and zooms in.
struct scrollEvent {
  bool precise = false;   // pixel distances (touchpad, high-resolution wheel), not notches
  bool momentum = false;  // an inertial event after the fingers left the touchpad
  int phase = 0;          // 0 none, 1 begin, 2 update, 3 end, 4 momentum (Qt::ScrollPhase)
  float X = 0, Y = 0;     // pointer, relative to the preview's top-left corner
  float DX = 0, DY = 0;   // deltas; DX is not used
};

// Zoom and pan of the preview. Everything here belongs to the UI thread.
struct viewport {
  using clock = std::chrono::steady_clock;

  static constexpr int minPercent = 25;
  static constexpr int maxPercent = 400;
  static constexpr int zoomStep = 25;  // one notch, one button press, 60 px of precise scrolling
  static constexpr int neutralPercent = 100;  // fit; at or below it there is no pan

  QProperty<int> percent{neutralPercent};
  float dx = 0, dy = 0;       // page centre minus preview centre, pixels; 0 at or below 100 %
  floatRect bounds;           // the preview's rectangle at the last paint
  float scrollRemainder = 0;  // precise-scroll pixels not yet turned into steps
  clock::time_point lastScroll;
  // Where the wheel rule reads the time; tests replace it.
  std::function<clock::time_point()> now = [] { return clock::now(); };

  // Changes the zoom by `step` percent points, limited to 25..400, keeping the page point
  // under the anchor (pixels from the preview's centre) where it is.
  void zoomAt(int step, float ax, float ay);
  // A zoom about the preview's centre that also forgets any gathered precise scrolling.
  void zoom(int step);
  // Back to 100 %, centred.
  void reset();
  // Applies one scroll event; true when the event was consumed. Momentum events and
  // purely horizontal scrolling are left to others.
  bool handleWheel(const scrollEvent& event);
  // The page square for a paint of the preview rectangle `area`, empty when the area is
  // smaller than 50 x 50. Stores `area` in bounds and limits dx and dy to the pan the page
  // allows, keeping the limited values.
  QRectF pageSquare(QRectF area);
};

}  // namespace desktop
