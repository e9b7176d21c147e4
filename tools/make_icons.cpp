// make_icons.cpp: draws the application icon from the header mark, as the hicolor PNGs and
// one SVG, so that the installed icon is the studio's own drawing.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

#include "internal/desktop/mark.h"

// Draws the same mark at nine pixel sizes and once as SVG below the folder given as the sole
// argument. Exit status 2 means wrong usage; 1 means a folder or PNG could not be written, and
// files already saved stay.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icons OUTPUT_FOLDER\n");
    return 2;
  }
  // Must precede the application object, whose constructor picks the platform plugin; offscreen
  // needs no display, and a caller's own setting wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[1]));

  for (int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    // One arg call fills both markers, so 16 gives 16x16/apps.
    const QString folder = QString("%1x%1/apps").arg(side);
    if (!out.mkpath(folder)) return 1;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    desktop::drawMark(painter, QRectF(0, 0, side, side));
    painter.end();
    if (!image.save(out.filePath(folder + "/spindrel.png"))) return 1;
  }

  if (!out.mkpath("scalable/apps")) return 1;
  QSvgGenerator svg;
  svg.setFileName(out.filePath("scalable/apps/spindrel.svg"));
  svg.setSize(QSize(512, 512));
  svg.setViewBox(QRectF(0, 0, 512, 512));
  svg.setTitle("Spindrel");
  QPainter painter(&svg);
  painter.setRenderHint(QPainter::Antialiasing);
  desktop::drawMark(painter, QRectF(0, 0, 512, 512));
  // Ending the painter writes out the SVG document.
  painter.end();
  return 0;
}
