// tooltip.cpp: Qt's tooltip label restyled from the theme.
#include "internal/desktop/tooltip.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QToolTip>

#include "internal/desktop/reactive.h"
#include "internal/desktop/theme.h"

namespace desktop {

namespace {

// Qt makes a new label for each tooltip it opens; the filter gives each one the sheet.
class tooltipStyler : public QObject {
 public:
  explicit tooltipStyler(QObject* parent) : QObject(parent) {}

  void restyle(bool darkAppearance) {
    const Theme& t = theme();
    const QColor fill = t.surface.in(darkAppearance), text = t.text.in(darkAppearance);
    // "QToolTip" is the name Qt's style sheets give the tooltip label.
    sheet_ = QString(
                 "QToolTip { background-color: %1; color: %2; border: 1px solid %3;"
                 " border-radius: 6px; padding: 4px 6px; font-size: 12px; }")
                 .arg(fill.name(), text.name(), t.border.in(darkAppearance).name());
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, fill);
    palette.setColor(QPalette::ToolTipText, text);
    QToolTip::setPalette(palette);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->inherits("QTipLabel")) apply(static_cast<QLabel*>(w));
    }
  }

  // Qt polishes the label before sizing it, and sets a placeholder sheet of its own each
  // time it places the tip (to look up the owning widget's sheets), followed by a new size;
  // putting ours back on both keeps the size and the look ours.
  bool eventFilter(QObject* object, QEvent* event) override {
    const auto type = event->type();
    if ((type == QEvent::Polish || type == QEvent::StyleChange) && object->isWidgetType() &&
        object->inherits("QTipLabel")) {
      apply(static_cast<QLabel*>(object));
    }
    return false;
  }

 private:
  void apply(QLabel* label) {
    if (label->styleSheet() != sheet_) label->setStyleSheet(sheet_);
    // Qt adds a margin of its own inside the frame; the padding is the whole inset here.
    if (label->margin() != 0) label->setMargin(0);
    label->adjustSize();
  }

  QString sheet_;
};

}  // namespace

void themeTooltips() {
  static bool done = false;  // one filter for the whole application
  if (done) return;
  done = true;
  auto* styler = new tooltipStyler(qApp);
  qApp->installEventFilter(styler);
  effect(styler, [styler] { styler->restyle(dark().value()); });
}

}  // namespace desktop
