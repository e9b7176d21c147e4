// picture.cpp: drawing the chart into an image and encoding it.
#include "internal/desktop/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QPainter>

#include "internal/desktop/preview.h"

namespace desktop {

QImage chartImage(const heatmap::Chart& chart) {
  QImage image(imageSide, imageSide, QImage::Format_RGB32);
  // Set before drawing: the text's point sizes are worked out from the device's resolution.
  image.setDotsPerMeterX(imageDotsPerMeter);
  image.setDotsPerMeterY(imageDotsPerMeter);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  drawChart(painter, chart, QRectF(0, 0, imageSide, imageSide));
  return image;
}

std::expected<std::string, heatmap::Error> pngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) {
    return std::unexpected(heatmap::Error("PNG 图片编码失败。"));
  }
  return bytes.toStdString();
}

}  // namespace desktop
