// controls.h: the studio's texts and small widgets.
//
// Every widget function takes the layout it belongs to and appends itself there, in screen
// order, and returns what the caller may still need (a button to connect, a control to test).
// Widgets keep no state of their own: sliders and switches read and write the caller's cells.
// Lengths and font sizes are logical pixels; colours come from the theme (theme.h) and the
// disabled state from style.h.
#pragma once

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QProperty>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "internal/desktop/icons.h"
#include "internal/desktop/reactive.h"
#include "internal/desktop/style.h"
#include "internal/desktop/theme.h"

class QLineEdit;
class QMenu;
class QPropertyAnimation;

namespace desktop {

// ---- texts -------------------------------------------------------------------------------

// Text settings; unset fields are inherited from the parent widget.
struct textStyle {
  int size = 0;    // pixels
  int weight = 0;  // 500 medium, 600 semibold, 700 bold
  std::optional<color> colour = {};
  double letterSpacing = 0;  // pixels
  bool tabular = false;      // figures of equal width
  bool elide = false;        // an ElidedLabel: may become narrower than its text
  int lines = 1;             // above 1: a WrappedLabel of at most that many lines
};

// A one-line text appended to `parent`.
QLabel* text(QBoxLayout* parent, const QString& content, const textStyle& style = {});

// A one-line text that may become narrower than its content, down to nothing, and is then
// cut at its end with "…" (text() keeps the whole content, for tooltips and tests).
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
  // What is painted at the current width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A text wrapped to its width on at most `maxLines` lines, where the script allows a break;
// what does not fit ends the last line with "…". Its height follows its width; text() keeps
// the whole content.
class WrappedLabel : public QLabel {
 public:
  WrappedLabel(const QString& text, int maxLines);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The lines painted at `width` (the current contents width when not given).
  QStringList shownLines(int width = -1) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int maxLines;
};

// ---- widgets -----------------------------------------------------------------------------

// A stretch with factor 1: takes the free space and pushes the following siblings to the end.
void spacer(QBoxLayout* parent);

// A 1-pixel line in `divider`, stretched across a column.
Box* rule(QBoxLayout* parent);

// A 30 × 30 button showing the icon at 16 in `mutedText` (`text` on hover); tooltip and
// accessible label `label`.
Pressable* iconButton(QBoxLayout* parent, const QString& iconName, const QString& label);

// A 36-pixel-high button with the icon at 16 and `label` at 14/500; primary: white on
// `accent`, secondary: bordered, no fill.
Pressable* button(QBoxLayout* parent, const QString& iconName, const QString& label, bool primary);

// The icon at 17 and `title` at 15/600 in a row with gap 8.
void heading(QBoxLayout* parent, const QString& iconName, const QString& title);

// A self-painted horizontal slider bound to a number cell: whole steps from `minimum` to
// `maximum`, by mouse (press or drag across the track, the width less 4 each side) and keys
// (arrows 1, Page Up/Down 10, Home/End). It writes the cell only when the value changes.
class Slider : public QWidget {
 public:
  Slider(cellRef<double> cell, double minimum, double maximum, QWidget* parent = nullptr);

  // The value a press at x (widget coordinates) selects.
  double valueAt(double x) const;
  // Painted geometry for the cell's current value.
  QRectF trackRect() const;
  QRectF thumbRect() const;
  QRectF ringRect() const;
  bool highlighted() const;  // hovered or pressed: the ring is drawn in accentSoft

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void set(double value);
  double end() const;

  cellRef<double> cell;
  double minimum, maximum;
  bool pressed = false, hovered = false;
};

// The label, a spacer and the value badge "%.0f%s" (value, unit) over the slider control.
// Returns the control; the badge is its accessible-description sibling `badge`.
struct sliderParts {
  Slider* control;
  QLabel* badge;
};
sliderParts slider(QBoxLayout* parent, const QString& label, const QString& unit,
                   cellRef<double> cell, std::function<bool()> disabled, double minimum,
                   double maximum);

// The 36 × 22 switch bound to a boolean cell; a click flips the cell. The knob moves by 14
// with an animation, also when the cell changes from outside.
class Switch : public QAbstractButton {
  Q_OBJECT
  Q_PROPERTY(qreal knobOffset READ knobOffset WRITE setKnobOffset)

 public:
  Switch(cellRef<bool> cell, QWidget* parent = nullptr);
  qreal knobOffset() const { return offset; }
  void setKnobOffset(qreal value);
  QPropertyAnimation* animation() const { return motion; }
  QRectF knobRect() const;

  QSize sizeHint() const override { return {36, 22}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* event) override;

 private:
  cellRef<bool> cell;
  qreal offset = 0;
  bool hovered = false;
  QPropertyAnimation* motion;
};

// The label, a spacer and the switch, in a row.
Switch* toggle(QBoxLayout* parent, const QString& label, cellRef<bool> cell,
               std::function<bool()> disabled);

// The label, a spacer and a compact menu button that shows the chosen option of `options`
// and a chevron; a click opens the menu of options, the chosen one checked, and choosing one
// sets the cell to its index. Accessible label and tooltip: `label`.
struct pickerParts {
  Pressable* button;
  QLabel* value;
  QMenu* menu;  // a child of the button; its actions are the options in order
};
pickerParts picker(QBoxLayout* parent, const QString& label, const QStringList& options,
                   cellRef<int> chosen, std::function<bool()> disabled);

// The look of a one-line input inside a frame of its own: no frame or background of its own,
// text at 13 pixels in the theme's text, placeholder and selection colours.
void plainField(QLineEdit* input);

// The label, a spacer and a one-line text field of `width` bound to a text cell: typing sets
// the cell, a change of the cell from outside sets the field. At most `maxLength` characters,
// only printable ASCII; `placeholder` shows while it is empty.
QLineEdit* textField(QBoxLayout* parent, const QString& label, const QString& placeholder,
                     cellRef<QString> cell, int maxLength, int width,
                     std::function<bool()> disabled);

}  // namespace desktop
