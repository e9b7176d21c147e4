// icons.cpp: the embedded Lucide icons, drawn in one colour, and the icon element.
#include "internal/desktop/icons.h"

#include <QEvent>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

#include "internal/desktop/reactive.h"

namespace desktop {

QPixmap icon(const QString& name, int size, const QColor& colour, qreal devicePixelRatio) {
  static QHash<QString, QPixmap> cache;
  const QString key =
      QString("%1|%2|%3|%4").arg(name).arg(size).arg(colour.name()).arg(devicePixelRatio);
  if (auto found = cache.constFind(key); found != cache.constEnd()) return *found;
  QFile file(":/icons/" + name + ".svg");
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Lucide strokes in currentColor, which QSvgRenderer draws black.
  QByteArray svg = file.readAll();
  svg.replace("stroke=\"currentColor\"", "stroke=\"" + colour.name().toLatin1() + "\"");
  QSvgRenderer renderer(svg);
  const int pixels = int(std::lround(size * devicePixelRatio));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  renderer.render(&p, QRectF(0, 0, pixels, pixels));
  p.end();
  // Where strokes overlap, blending leaves rounding residue in the colour channels; keep
  // the coverage and set the colour exactly.
  for (int y = 0; y < pixels; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < pixels; ++x)
      line[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), qAlpha(line[x])));
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  cache.insert(key, pixmap);
  return pixmap;
}

Icon::Icon(const QString& name, int size, std::optional<color> fixed, QWidget* parent)
    : QWidget(parent), name(name), side(size), fixed(std::move(fixed)) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  effect(this, [this] {
    (void)dark().value();
    update();
  });
}

QColor Icon::colour() const {
  return fixed ? fixed->in(dark().value()) : palette().color(QPalette::WindowText);
}

void Icon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The paint engine's device, not the widget, knows the ratio when rendered into a pixmap.
  p.drawPixmap(0, 0,
               icon(name, side, colour(), p.paintEngine()->paintDevice()->devicePixelRatioF()));
}

void Icon::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) update();
  QWidget::changeEvent(event);
}

Icon* addIcon(QBoxLayout* parent, const QString& name, int size, std::optional<color> fixed) {
  auto* widget = new Icon(name, size, std::move(fixed));
  parent->addWidget(widget);
  return widget;
}

}  // namespace desktop
