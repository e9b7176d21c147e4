// icons.h: the Lucide icons embedded in the program, drawn in one colour.
#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <optional>

#include "internal/desktop/theme.h"

namespace desktop {

// The Lucide icon ":/icons/NAME.svg" drawn in a size × size square (logical pixels, at the
// given device pixel ratio), stroked in `colour`. Null when the icon is not embedded.
QPixmap icon(const QString& name, int size, const QColor& colour, qreal devicePixelRatio = 1);

// An icon element: size × size, drawn in its inherited text colour (following hover and
// theme changes) or in a fixed pair.
class Icon : public QWidget {
 public:
  Icon(const QString& name, int size, std::optional<color> fixed = std::nullopt,
       QWidget* parent = nullptr);
  QColor colour() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* event) override;

 private:
  QString name;
  int side;
  std::optional<color> fixed;
};

Icon* addIcon(QBoxLayout* parent, const QString& name, int size,
              std::optional<color> fixed = std::nullopt);

}  // namespace desktop
