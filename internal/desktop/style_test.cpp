/*
 * Paints a Box and a Pressable with one look and compares pixels, then layers looks on both. The
 * single test runs as a sequence, each step relying on the state left before it: rest, hover with
 * a derived look switched on and off, then dark. The forced appearance is process-wide, so it is
 * released last.
 */
#include "internal/desktop/style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPixmap>

namespace desktop {
namespace {

QColor centre(QWidget& widget) {
  // The grab is in device pixels: at ratio 2 a 40 by 24 widget gives an 80 by 48 image with its
  // centre at (40, 24).
  const QImage image = widget.grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  return image.pixelColor(int(widget.width() / 2 * ratio), int(widget.height() / 2 * ratio));
}

// Boxes and buttons are one decoration: the same look paints the same pixels, and the
// derived look lies over whatever the state adds.
TEST(Decorated, BoxAndButtonPaintOneLookAndLayerTheDerivedOneOnTop) {
  forceAppearance(false);
  const look framed{
      .fill = theme().accentSoft, .border = theme().accent, .radius = 6, .borderWidth = 2};
  Box box(QBoxLayout::LeftToRight, framed);
  box.resize(40, 24);
  Pressable button("b");
  button.rest = framed;
  // `rest` was assigned after construction, so the button has to be restyled to take it up.
  button.restyle();
  button.resize(40, 24);
  EXPECT_EQ(box.grab().toImage(), button.grab().toImage());
  EXPECT_EQ(centre(box), theme().accentSoft.light);

  QProperty<bool> highlighted(false);
  auto derived = [&highlighted] {
    return highlighted.value() ? look{.fill = theme().accent} : look{};
  };
  box.bindLook(derived);
  button.bindLook(derived);
  button.hover = {.fill = theme().neutralFill};
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(&button, &enter);
  EXPECT_EQ(button.effective().fill, theme().neutralFill);
  highlighted = true;
  EXPECT_EQ(box.effective().fill, theme().accent);
  EXPECT_EQ(button.effective().fill, theme().accent);  // over the hover look
  EXPECT_EQ(centre(box), theme().accent.light);
  highlighted = false;
  EXPECT_EQ(box.effective().fill, theme().accentSoft);
  EXPECT_EQ(button.effective().fill, theme().neutralFill);

  forceAppearance(true);
  EXPECT_EQ(centre(box), theme().accentSoft.dark);
  forceAppearance(std::nullopt);
}

}  // namespace
}  // namespace desktop
