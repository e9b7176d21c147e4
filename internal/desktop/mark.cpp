// mark.cpp: the studio's ring mark.
#include "internal/desktop/mark.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <array>
#include <cmath>
#include <numbers>

namespace desktop {

void drawMark(QPainter& painter, QRectF box) {
  static constexpr std::array<QRgb, 4> palette = {0x6244e8, 0x8670fa, 0xbaacf9, 0xff846c};
  // The inner ring starts two entries later, so j + 2 * i runs up to 9 + 2 = 11, the last index.
  static constexpr std::array<int, 12> colorIndex = {0, 0, 1, 2, 3, 2, 1, 0, 0, 1, 2, 3};
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  const QPointF c = box.center();
  const double w = box.width();
  QPolygonF arc(6);
  for (int i = 0; i < 2; ++i) {
    // Radii are 0.43 w and 0.275 w; half the w / 8 pen puts the outer edge at 0.4925 w, just
    // inside a square box.
    const double radius = (0.43 - 0.155 * i) * w;
    for (int j = 0; j < 10; ++j) {
      // Six points 5.9° apart span 29.5° of each 32° step; the tenth arc's last point is at
      // 323.5°, so the ring stays open.
      for (int k = 0; k < 6; ++k) {
        // With y down, growing angles turn clockwise on screen.
        const double theta = (6 + 32 * j + 5.9 * k) * std::numbers::pi / 180;
        arc[k] = c + radius * QPointF(std::cos(theta), std::sin(theta));
      }
      painter.setPen(QPen(QColor(palette[colorIndex[j + 2 * i]]), w / 8));
      painter.drawPolyline(arc);
    }
  }
  painter.restore();
}

}  // namespace desktop
