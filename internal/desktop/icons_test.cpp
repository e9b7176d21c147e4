/*
 * Renders three embedded icons and checks that their fully opaque pixels have exactly the
 * requested colour, and that an unknown name gives a null pixmap.
 */
#include "internal/desktop/icons.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

namespace desktop {
namespace {

TEST(Icons, AreStrokedOnlyInTheRequestedColour) {
  for (const char* name : {"download", "circle-check", "sliders-horizontal"}) {
    SCOPED_TRACE(name);
    const QColor want("#6244e8");
    const QImage image = icon(name, 32, want, 2).toImage();
    ASSERT_EQ(image.size(), QSize(64, 64));
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // Antialiased edges are skipped, since premultiplied storage rounds their colour.
        if (pixel.alpha() != 255) continue;
        ++opaque;
        ASSERT_EQ(pixel.rgb(), want.rgb()) << x << "," << y;
      }
    }
    // Without this count a blank image would pass.
    EXPECT_GT(opaque, 50);
  }
  EXPECT_TRUE(icon("no-such-icon", 16, Qt::black).isNull());
}

}  // namespace
}  // namespace desktop
