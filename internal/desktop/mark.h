// mark.h: the studio's ring mark, drawn in the header, as the window icon and as the
// application's icon files.
#pragma once

#include <QRectF>

class QPainter;

namespace desktop {

// Draws the studio's ring mark into `box`.
void drawMark(QPainter& painter, QRectF box);

}  // namespace desktop
