// geometry.cpp: the label font of every drawing of the page on screen.
#include "internal/desktop/geometry.h"

#include <QGuiApplication>
#include <QPaintDevice>

namespace desktop {

QFont labelFont() {
  QFont font = QGuiApplication::font();
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

int labelDpi(const QPaintDevice* device) { return device ? device->logicalDpiY() : 96; }

}  // namespace desktop
