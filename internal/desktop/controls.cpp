// controls.cpp: the studio's texts and widgets.
#include "internal/desktop/controls.h"

#include <QActionGroup>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTextLayout>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "internal/desktop/focus.h"
#include "internal/desktop/menus.h"

namespace desktop {

namespace {

// A small Gaussian blur of an image's premultiplied pixels, for the knob's shadow.
QImage blurred(const QImage& source, double sigma) {
  // Three deviations on each side hold nearly all of the bell's weight. For sigma 2.5 the reach is
  // ceil(7.5) = 8 and the kernel has 17 entries.
  const int reach = int(std::ceil(sigma * 3));
  std::vector<double> kernel(2 * reach + 1);
  double sum = 0;
  for (int i = -reach; i <= reach; ++i)
    sum += kernel[i + reach] = std::exp(-i * i / (2 * sigma * sigma));
  // With weights that add up to 1, an evenly coloured area keeps its colour and alpha.
  for (double& k : kernel) k /= sum;
  QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = image.width(), h = image.height();
  // A Gaussian splits into a horizontal and a vertical pass, so a reach of 8 costs 2 × 17 samples
  // a pixel instead of 17 × 17. Each pass writes to an image of its own, since its neighbours must
  // still be read unblurred, and the second pass starts from the result of the first.
  for (int pass = 0; pass < 2; ++pass) {
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        double channel[4] = {0, 0, 0, 0};
        for (int i = -reach; i <= reach; ++i) {
          // Beyond the border the nearest edge pixel is repeated, which keeps the index in range
          // and the full kernel weight in use.
          const int sx = pass == 0 ? std::clamp(x + i, 0, w - 1) : x;
          const int sy = pass == 1 ? std::clamp(y + i, 0, h - 1) : y;
          const QRgb c = reinterpret_cast<const QRgb*>(image.constScanLine(sy))[sx];
          const double k = kernel[i + reach];
          channel[0] += qRed(c) * k;
          channel[1] += qGreen(c) * k;
          channel[2] += qBlue(c) * k;
          channel[3] += qAlpha(c) * k;
        }
        reinterpret_cast<QRgb*>(out.scanLine(y))[x] =
            qRgba(int(std::lround(channel[0])), int(std::lround(channel[1])),
                  int(std::lround(channel[2])), int(std::lround(channel[3])));
      }
    }
    image = out;
  }
  return image;
}

constexpr int firstFrame = 16;  // ms: one frame of the knob's animation at 60 Hz

// The knob's drop shadow, offset (0, 2), blur 5, #001440 at alpha 0x33; `margin` pixels of
// blur around the 18 × 18 circle.
constexpr int shadowMargin = 6;
// Drawn and blurred on the first call, then shared by every switch. The image is 30 × 30 with the
// circle at (6, 6), so whoever paints it has to shift it back by the margin.
const QImage& knobShadow() {
  static const QImage shadow = [] {
    QImage disc(18 + 2 * shadowMargin, 18 + 2 * shadowMargin, QImage::Format_ARGB32_Premultiplied);
    disc.fill(Qt::transparent);
    QPainter p(&disc);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0x14, 0x40, 0x33));
    p.drawEllipse(QRectF(shadowMargin, shadowMargin, 18, 18));
    // The painter has to let go of the image before its pixels are read.
    p.end();
    return blurred(disc, 2.5);  // a blur radius of 5 is a Gaussian of deviation 2.5
  }();
  return shadow;
}

QFont styledFont(const textStyle& style) {
  QFont font;  // only the fields set here override the inherited font
  if (style.size > 0) font.setPixelSize(style.size);
  if (style.weight > 0) font.setWeight(QFont::Weight(style.weight));
  // Size and weight count only when positive, but spacing may also be negative, which draws the
  // letters closer together.
  if (style.letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    // Qt 6.4 cannot choose OpenType features; before QFont::setFeature (6.7) the font's default
    // figures are used.
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
  if (style.tabular) font.setFeature("tnum", 1);
#endif
  return font;
}

// A row of `parent` holding `label` and a spacer, for the control that follows.
Flow* labelledRow(QBoxLayout* parent, const QString& label) {
  auto* row = new Flow(QBoxLayout::LeftToRight);
  row->setCrossAlignment(Qt::AlignVCenter);
  parent->addLayout(row);
  text(row, label);
  // The stretch takes up the free width and so pushes the widget added next to the far end of the
  // row.
  spacer(row);
  return row;
}

}  // namespace

// ---- texts -----------------------------------------------------------------------------------

QLabel* text(QBoxLayout* parent, const QString& content, const textStyle& style) {
  // The line count is tested first: a style with two lines and elide set gives a wrapping label,
  // not a one-line one.
  QLabel* label = style.lines > 1 ? new WrappedLabel(content, style.lines)
                  : style.elide   ? new ElidedLabel(content)
                                  : new QLabel(content);
  // Left to itself, QLabel guesses the format, and content that looks like markup would be
  // rendered instead of shown as it stands.
  label->setTextFormat(Qt::PlainText);
  label->setFont(styledFont(style));
  if (style.colour) setTextColor(label, *style.colour);
  parent->addWidget(label);
  return label;
}

// Worked out afresh from the present font and width; text() keeps the full content, so a wider
// label shows more again.
QString ElidedLabel::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
  const QString shown = shownText();
  // When nothing was cut, QLabel's own painting does the job; only shortened text is drawn by
  // hand.
  if (shown == text()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(),
                        QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), shown, foregroundRole());
}

// At least one line is kept, because shownLines compares its count with maxLines - 1 and would
// never reach a negative number.
WrappedLabel::WrappedLabel(const QString& text, int maxLines)
    : QLabel(text), maxLines(std::max(maxLines, 1)) {
  // The layout may give the label any width, whatever the length of its text; without this a long
  // text would ask for its full one-line width.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setMinimumWidth(0);
}

// Both the height and the painting come from this, so they agree on the line breaks. A negative
// width stands for the label's present one; empty text or no room gives no lines.
QStringList WrappedLabel::shownLines(int width) const {
  if (width < 0) width = contentsRect().width();
  const QString all = text();
  QStringList lines;
  if (all.isEmpty() || width <= 0) return lines;
  const QFontMetrics metrics = fontMetrics();
  QTextLayout layout(all, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width must be set before the next createLine(), which starts where this line ended.
    line.setLineWidth(width);
    // With maxLines 2, the first line is taken as laid out and the second gets everything from its
    // start onwards, elided. With maxLines 1 this already holds for the first line.
    if (lines.size() == maxLines - 1) {
      // The last line takes the rest, cut to the width.
      lines << metrics.elidedText(all.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
      break;
    }
    // Trimming removes the space at which the line was broken.
    lines << all.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

// The given width includes the margins, so they come off before wrapping, and the upper and lower
// ones are added to the result. Empty text still takes the height of one line, which keeps the
// layout from collapsing.
int WrappedLabel::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  const int lines = std::max<qsizetype>(shownLines(width - m.left() - m.right()).size(), 1);
  return lines * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

QSize WrappedLabel::sizeHint() const {
  // As wide as one line of it, as high as it is at the width it has.
  const QMargins m = contentsMargins();
  const int w = fontMetrics().horizontalAdvance(text()) + m.left() + m.right();
  return {w, heightForWidth(width() > 0 ? width() : w)};
}

// The label can be squeezed to no width at all, but asks for the height its lines need at the
// width it has now.
QSize WrappedLabel::minimumSizeHint() const { return {0, heightForWidth(width())}; }

void WrappedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect box = contentsRect();
  const int step = fontMetrics().lineSpacing();
  int y = box.top();
  for (const QString& line : shownLines()) {
    // visualAlignment turns left into right when the layout runs from right to left.
    style()->drawItemText(&painter, QRect(box.left(), y, box.width(), step),
                          QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignTop),
                          palette(), isEnabled(), line, foregroundRole());
    y += step;
  }
}

// ---- widgets ---------------------------------------------------------------------------------

void spacer(QBoxLayout* parent) { parent->addStretch(1); }

Box* rule(QBoxLayout* parent) {
  auto* line = new Box(QBoxLayout::LeftToRight, look{.fill = theme().divider});
  line->setFixedHeight(1);
  line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  parent->addWidget(line);
  return line;
}

Pressable* iconButton(QBoxLayout* parent, const QString& iconName, const QString& label) {
  auto* button = new Pressable(label);
  clickable(button);
  button->setFixedSize(30, 30);
  // The button shows only an icon, so the tooltip is where its name can be read.
  button->setToolTip(label);
  button->rest = {.text = theme().mutedText, .radius = 7};
  button->hover = {.fill = theme().neutralFill, .text = theme().text};
  button->pressed = {.fill = theme().accentSoft};
  addIcon(button->flow(), iconName, 16);
  button->restyle();
  parent->addWidget(button);
  return button;
}

Pressable* button(QBoxLayout* parent, const QString& iconName, const QString& label, bool primary) {
  auto* button = new Pressable(label);
  clickable(button);
  button->setFixedHeight(36);
  button->flow()->setContentsMargins(14, 0, 14, 0);
  button->flow()->setSpacing(8);
  if (primary) {
    button->rest = {.fill = theme().accent, .text = color{primaryLabel, primaryLabel}, .radius = 9};
    button->hover = {.fill = theme().accentHover};
    button->pressed = {.opacity = 0.8};
  } else {
    button->rest = {.border = theme().border, .radius = 9, .borderWidth = 1};
    button->hover = {.fill = theme().neutralFill};
    button->pressed = {.fill = theme().accentSoft};
  }
  addIcon(button->flow(), iconName, 16);
  text(button->flow(), label, {.size = 14, .weight = 500});
  button->restyle();
  parent->addWidget(button);
  return button;
}

void heading(QBoxLayout* parent, const QString& iconName, const QString& title) {
  auto* row = new Flow(QBoxLayout::LeftToRight);
  row->setSpacing(8);
  row->setCrossAlignment(Qt::AlignVCenter);
  parent->addLayout(row);
  addIcon(row, iconName, 17);
  text(row, title, {.size = 15, .weight = 600});
  row->addStretch(1);  // the row's children keep to its start, as a row of boxes does
}

// The cell is the only place the value is kept: painting reads it, and mouse and keys write it
// through set().
Slider::Slider(cellRef<double> cell, double minimum, double maximum, QWidget* parent)
    : QWidget(parent), cell(std::move(cell)), minimum(minimum), maximum(maximum) {
  setFixedHeight(20);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumWidth(40);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  clickable(this);
  // Both values are read only to tie the effect to them, so that a change made elsewhere or a
  // switch of appearance repaints the slider. It has to be this->cell, as the parameter of the
  // same name has been moved from.
  effect(this, [this] {
    (void)this->cell.value();
    (void)dark().value();
    update();
  });
}

// Turns a position into a whole step from the minimum. The track runs from 4 to width - 4, half a
// thumb in from each edge: at width 108 and range 0 to 50, x = 54 gives f = 0.5 and the value 25.
double Slider::valueAt(double x) const {
  const double tw = width() - 8;
  if (tw <= 0 || maximum <= minimum) return minimum;
  const double f = std::clamp((x - 4) / tw, 0.0, 1.0);
  // Rounding can pass the end of a range that is not whole: from 0 to 2.5 the last step rounds to
  // 3 and is brought back to 2.5.
  return std::clamp(minimum + std::round(f * (maximum - minimum)), minimum, maximum);
}

// The reverse of valueAt: the x at which the value stands, so 25 of 0 to 50 at width 108 gives 4 +
// 0.5 × 100 = 54. A value outside the range is shown at the nearer end, and an empty range at the
// left.
double Slider::end() const {
  const float left = 4, tw = float(width() - 8);
  const double range = maximum - minimum;
  const float f =
      range > 0 ? float(std::clamp((cell.valueBypassingBindings() - minimum) / range, 0.0, 1.0))
                : 0.0f;
  return left + f * tw;
}

QRectF Slider::trackRect() const { return {4, height() / 2.0 - 2, double(width() - 8), 4}; }

// Shares its centre with the thumb and is one pixel larger on each side, so a narrow rim of it
// shows.
QRectF Slider::ringRect() const { return {end() - 5, height() / 2.0 - 9, 10, 18}; }

QRectF Slider::thumbRect() const { return {end() - 4, height() / 2.0 - 8, 8, 16}; }

bool Slider::highlighted() const { return !isDisabled(this) && (pressed || hovered); }

void Slider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const bool d = dark().value();
  const QRectF track = trackRect();
  auto pill = [&](QRectF r, double radius, const color& c) {
    p.setBrush(c.in(d));
    p.drawRoundedRect(r, radius, radius);
  };
  // The order matters, as each shape covers the one before: track, filled part, ring, thumb. At
  // rest the ring has the surface colour and reads as a gap between thumb and track.
  pill(track, 2, theme().neutralFill);
  pill(QRectF(track.left(), track.top(), end() - track.left(), 4), 2, theme().accent);
  pill(ringRect(), 5, highlighted() ? theme().accentSoft : theme().surface);
  pill(thumbRect(), 4, theme().accent);
}

// Mouse and keys both end here, so callers may pass values beyond the range: from 45, Page Up asks
// for 55 and gets a maximum of 50.
void Slider::set(double value) {
  value = std::clamp(minimum + std::round(value - minimum), minimum, maximum);
  // Writing only real changes spares whatever depends on the cell a run for each mouse move within
  // the same step.
  if (value != cell.valueBypassingBindings()) cell = value;
}

void Slider::mousePressEvent(QMouseEvent* event) {
  // An ignored event goes on to the parent widget.
  if (event->button() != Qt::LeftButton) return event->ignore();
  pressed = true;
  set(valueAt(event->position().x()));
  update();
}

void Slider::mouseMoveEvent(QMouseEvent* event) {
  // Only a drag that began on the slider counts, and only while the left button is still down.
  if (!pressed || !(event->buttons() & Qt::LeftButton)) return;
  set(valueAt(event->position().x()));
}

void Slider::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed) return;
  set(valueAt(event->position().x()));
  pressed = false;
  update();
}

void Slider::keyPressEvent(QKeyEvent* event) {
  const double now = cell.valueBypassingBindings();
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
      return set(now - 1);
    case Qt::Key_Right:
    case Qt::Key_Up:
      return set(now + 1);
    case Qt::Key_PageDown:
      return set(now - 10);
    case Qt::Key_PageUp:
      return set(now + 10);
    case Qt::Key_Home:
      return set(minimum);
    case Qt::Key_End:
      return set(maximum);
    default:
      // Keys without a meaning here go to the base class, which lets the parent have them.
      return QWidget::keyPressEvent(event);
  }
}

bool Slider::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
      hovered = event->type() == QEvent::Enter;
      update();  // the ring follows the hover state
      break;
    case QEvent::DynamicPropertyChange:
      // The disabled state arrives as a dynamic property. If it comes in the middle of a drag, the
      // drag ends here and further moves are passed over.
      if (isDisabled(this)) pressed = false;
      update();
      break;
    default:
      break;
  }
  // The base class must still see each event, since it hands them to the paint, mouse and key
  // handlers above.
  return QWidget::event(event);
}

sliderParts slider(QBoxLayout* parent, const QString& label, const QString& unit,
                   cellRef<double> cell, std::function<bool()> disabled, double minimum,
                   double maximum) {
  auto* column = new Flow(QBoxLayout::TopToBottom);
  column->setSpacing(5);
  parent->addLayout(column);

  Flow* row = labelledRow(column, label);
  auto* badgeBox = new Box(QBoxLayout::LeftToRight,
                           look{.fill = theme().accentSoft, .text = theme().accent, .radius = 5});
  badgeBox->flow()->setContentsMargins(8, 2, 8, 2);
  QLabel* badge = text(badgeBox->flow(), QString(), {.size = 13, .weight = 500, .tabular = true});
  const QByteArray unitBytes = unit.toUtf8();
  // The badge takes its own copy of the cell reference, so this has to come before the reference
  // is moved into the slider below. Both then work on one value, and the number follows the thumb.
  bindText(badge, [cell, unitBytes] {
    char buffer[64];
    // The value is printed without decimals and the unit follows directly, so 12 with the unit
    // "px" reads "12px". The unit was turned into UTF-8 because snprintf works on bytes; a longer
    // result is cut to 63 of them.
    std::snprintf(buffer, sizeof buffer, "%.0f%s", cell.value(), unitBytes.constData());
    return QString::fromUtf8(buffer);
  });
  row->addWidget(badgeBox);

  auto* control = new Slider(std::move(cell), minimum, maximum);
  control->setAccessibleName(label);
  column->addWidget(control);
  disableWhen(control, std::move(disabled));
  return {control, badge};
}

// The animation finds its property by the name "knobOffset", so a renamed property needs the new
// name here too.
Switch::Switch(cellRef<bool> cell, QWidget* parent)
    : QAbstractButton(parent),
      cell(std::move(cell)),
      motion(new QPropertyAnimation(this, "knobOffset", this)) {
  setCheckable(true);
  setFixedSize(36, 22);
  setAttribute(Qt::WA_Hover);
  clickable(this);
  // clicked comes from the user's click and not from setChecked(), so the effect below can set the
  // state without writing it back to the cell.
  connect(this, &QAbstractButton::clicked, this, [this] { this->cell = isChecked(); });
  effect(this, [this, first = true]() mutable {
    const bool on = this->cell.value();
    // Only the cell read above should start the effect again, not what is read while the knob is
    // being moved.
    untracked([&] {
      setChecked(on);
      const qreal target = on ? 14 : 0;
      motion->stop();
      // The first run puts the knob straight in its place; a switch that starts out on should not
      // slide there when it appears.
      if (first) {
        setKnobOffset(target);
      } else if (offset != target) {
        // Starting from where the knob is now lets a switch turned back halfway return from that
        // point without a jump.
        motion->setStartValue(offset);
        motion->setEndValue(target);
        motion->start();
        // Its first frame now, not at the next tick: a new layout may follow this change and
        // hold the event loop up, and the knob shows it is on its way before that.
        motion->setCurrentTime(std::min(firstFrame, motion->duration()));
      }
    });
    first = false;
  });
  effect(this, [this] {
    (void)dark().value();
    update();
  });
}

// The animation passes through here at each step, and the repaint moves the knob and blends the
// track anew.
void Switch::setKnobOffset(qreal value) {
  offset = value;
  update();
}

// Two pixels stay free at either end: offset 0 gives x = 2, and offset 14 gives x = 16 with the
// right edge at 34 of 36.
QRectF Switch::knobRect() const { return {2 + offset, 2, 18, 18}; }

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool d = dark().value();
  if (!isDisabled(this) && hovered) p.setOpacity(0.88);
  // The track's colour travels with the knob, so both animate together.
  const double t = std::clamp(offset / 14, 0.0, 1.0);
  const QColor off = theme().neutralFill.in(d), on = theme().accent.in(d);
  const QColor track = QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * t,
                                        off.greenF() + (on.greenF() - off.greenF()) * t,
                                        off.blueF() + (on.blueF() - off.blueF()) * t);
  p.setPen(Qt::NoPen);
  p.setBrush(track);
  p.drawRoundedRect(QRectF(rect()), 11, 11);
  const QRectF knob = knobRect();
  // The circle sits 6 pixels inside its image, so the image starts that much earlier and 2 lower
  // than the knob: for a knob at (2, 2) it goes to (-4, -2). It comes before the knob, which
  // covers its middle.
  p.drawImage(QPointF(knob.x() - shadowMargin, knob.y() + 2 - shadowMargin), knobShadow());
  p.setBrush(theme().surface.in(d));
  p.drawEllipse(knob);
}

bool Switch::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
      hovered = event->type() == QEvent::Enter;
      update();
      break;
    case QEvent::DynamicPropertyChange:
      // The disabled state is a dynamic property that the hover look depends on, so a change of it
      // calls for a repaint.
      update();
      break;
    default:
      break;
  }
  return QAbstractButton::event(event);
}

Switch* toggle(QBoxLayout* parent, const QString& label, cellRef<bool> cell,
               std::function<bool()> disabled) {
  Flow* row = labelledRow(parent, label);
  auto* control = new Switch(std::move(cell));
  // The visible label is a widget of its own, so the control needs the name itself for assistive
  // tools.
  control->setAccessibleName(label);
  row->addWidget(control);
  disableWhen(control, std::move(disabled));
  return control;
}

pickerParts picker(QBoxLayout* parent, const QString& label, const QStringList& options,
                   cellRef<int> chosen, std::function<bool()> disabled) {
  Flow* row = labelledRow(parent, label);

  // A secondary button made compact: the chosen option at the badge's size, then a chevron.
  auto* button = new Pressable(label);
  clickable(button);
  button->setToolTip(label);
  button->setFixedHeight(28);
  button->flow()->setContentsMargins(10, 0, 8, 0);
  button->flow()->setSpacing(4);
  button->rest = {.border = theme().border, .radius = 7, .borderWidth = 1};
  button->hover = {.fill = theme().neutralFill};
  button->pressed = {.fill = theme().accentSoft};
  QLabel* value = text(button->flow(), QString(), {.size = 13, .weight = 500});
  // QStringList::value() gives an empty string for an index outside the list, so such a choice
  // shows as blank.
  bindText(value, [chosen, options] { return options.value(chosen.value()); });
  addIcon(button->flow(), "chevron-down", 14, theme().mutedText);
  button->restyle();
  row->addWidget(button);

  // As a child of the button, the menu is deleted along with it.
  auto* menu = new QMenu(button);
  // The studio's menu look, which follows the appearance.
  themeMenu(menu);
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  for (int i = 0; i < options.size(); ++i) {
    QAction* action = menu->addAction(options[i]);
    action->setCheckable(true);
    group->addAction(action);
    QObject::connect(action, &QAction::triggered, menu, [chosen, i]() mutable {
      // triggered also comes when the ticked option is picked again, and then the cell is left
      // alone.
      if (chosen.valueBypassingBindings() != i) chosen = i;
    });
  }
  // The cell may have changed elsewhere since the menu was last open, so the tick is set each time
  // it opens. setChecked() does not emit triggered, so nothing is written back.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, chosen] {
    const int at = chosen.valueBypassingBindings();
    const QList<QAction*> actions = menu->actions();
    if (at >= 0 && at < actions.size()) actions[at]->setChecked(true);
  });
  button->disabledWhen(std::move(disabled))->onClick([button, menu] {
    // popup() returns at once and leaves the event loop running; the menu opens 2 pixels below the
    // button's lower left corner.
    menu->popup(button->mapToGlobal(QPoint(0, button->height() + 2)));
  });
  return {button, value, menu};
}

void plainField(QLineEdit* input) {
  input->setFrame(false);
  input->setAutoFillBackground(false);
  QFont font = input->font();
  font.setPixelSize(13);
  input->setFont(font);
  effect(input, [input] {
    // The colours are read outside untracked() so that the effect runs again when they change,
    // while reading and setting the palette ties it to nothing further.
    const QColor text = theme().text.current(), muted = theme().mutedText.current();
    const QColor selection = theme().accentSoft.current();
    untracked([&] {
      QPalette palette = input->palette();
      palette.setColor(QPalette::Text, text);
      palette.setColor(QPalette::PlaceholderText, muted);
      // A transparent base lets the fill of the surrounding frame show through.
      palette.setColor(QPalette::Base, Qt::transparent);
      palette.setColor(QPalette::Highlight, selection);
      palette.setColor(QPalette::HighlightedText, text);
      input->setPalette(palette);
    });
  });
}

QLineEdit* textField(QBoxLayout* parent, const QString& label, const QString& placeholder,
                     cellRef<QString> cell, int maxLength, int width,
                     std::function<bool()> disabled) {
  Flow* row = labelledRow(parent, label);

  // The search field's frame at the picker's height: the edge is the box, not the input.
  auto* frame = new Box(
      QBoxLayout::LeftToRight,
      look{.fill = theme().surface, .border = theme().border, .radius = 7, .borderWidth = 1});
  frame->setFixedSize(width, 28);
  // The input fills the frame, its text inset, so that the ring drawn around the frame also
  // lies just outside the input.
  frame->flow()->setContentsMargins(0, 0, 0, 0);
  frame->flow()->setCrossAlignment(Qt::AlignVCenter);
  auto* input = new QLineEdit;
  input->setAccessibleName(label);
  input->setPlaceholderText(placeholder);
  plainField(input);
  input->setTextMargins(8, 0, 8, 0);
  input->setMaxLength(maxLength);
  // The validator matches the whole text and takes the characters from space (0x20) to tilde
  // (0x7e). Typing anything else has no effect, while an empty field is allowed.
  input->setValidator(new QRegularExpressionValidator(QRegularExpression("[\\x20-\\x7e]*"), input));
  // The cell follows what is typed; the field follows the cell when it changes elsewhere (a
  // reset), without moving the cursor while the two agree.
  QObject::connect(input, &QLineEdit::textEdited, input,
                   [cell](const QString& typed) mutable { cell = typed; });
  // setText() does not emit textEdited, so a value that comes from the cell is not sent back to it
  // as an edit.
  effect(input, [input, cell] {
    const QString now = cell.value();
    untracked([&] {
      if (input->text() != now) input->setText(now);
    });
  });
  frame->flow()->addWidget(input, 1);
  ringAround(input, frame);
  row->addWidget(frame);
  // The frame carries the disabled look (the input inside it would fade twice); the input
  // only stops taking text and the focus.
  effect(input, [input, disabled] {
    // Asked outside untracked(), so the cells that disabled() reads bring the effect back when
    // they change.
    const bool off = disabled();
    untracked([&] {
      input->setReadOnly(off);
      input->setFocusPolicy(off ? Qt::NoFocus : Qt::StrongFocus);
      // The policy only keeps new focus away; a field that already has it must give it up.
      if (off && input->hasFocus()) input->clearFocus();
    });
  });
  // Moved only now, after the effect above has taken its copy; moved earlier, that copy could be
  // empty, and calling an empty std::function throws.
  disableWhen(frame, std::move(disabled));
  return input;
}

}  // namespace desktop
