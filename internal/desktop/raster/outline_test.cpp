// Outlines read from the font file against the toolkit's own.
#include "internal/desktop/raster/outline.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cmath>

namespace desktop {
namespace {

// The two outlines filled side by side at four times their size: the largest difference of
// coverage over the pixels, in levels. An edge moved by d pixels changes a pixel there by
// up to 4 * d * 255 levels; a missing contour, a flipped or misplaced outline by far more.
int largestGap(const QPainterPath& a, const QPainterPath& b) {
  const QRectF box = a.boundingRect() | b.boundingRect();
  const QSize size = (box.size() * 4).toSize() + QSize(4, 4);
  auto draw = [&](const QPainterPath& path) {
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(4, 4);
    painter.translate(-box.topLeft() + QPointF(0.5, 0.5));
    painter.fillPath(path, Qt::black);
    return image;
  };
  const QImage ia = draw(a), ib = draw(b);
  int worst = 0;
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      worst = std::max(worst, std::abs(qGray(ia.pixel(x, y)) - qGray(ib.pixel(x, y))));
    }
  }
  return worst;
}

TEST(FontFile, OutlinesMatchTheToolkitsAtLabelSizes) {
  QFont font = QGuiApplication::font();
  font.setHintingPreference(QFont::PreferNoHinting);
  for (const qreal pixels : {3.5, 12.0, 27.8, 111.0}) {
    font.setPixelSize(1);
    font.setPointSizeF(pixels * 72 / 96);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    const fontFile file(raw);
    if (!file.open()) GTEST_SKIP() << "no font file for " << raw.familyName().toStdString();
    for (const quint32 glyph : raw.glyphIndexesForString("GENE0123456789aegjQ@")) {
      SCOPED_TRACE(testing::Message() << pixels << " px, glyph " << glyph);
      const QPainterPath ours = file.path(glyph), theirs = raw.pathForGlyph(glyph);
      EXPECT_FALSE(ours.isEmpty());
      // The toolkit hints its outlines at one pixel per font unit, which moves points by up
      // to a unit, and both sides round to 1/64 pixel.
      const double moved = pixels / raw.unitsPerEm() + 2.0 / 64;
      EXPECT_LE(largestGap(ours, theirs), 4 * moved * 255);
    }
  }
}

TEST(FontFile, AFontWithoutAFileIsNotOpened) { EXPECT_FALSE(fontFile(QRawFont()).open()); }

}  // namespace
}  // namespace desktop
