// controls.cpp: theme, appearance, icons and the studio's widgets.
#include "internal/desktop/controls.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPropertyAnimation>
#include <QSvgRenderer>
#include <QtGlobal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace desktop {

namespace {

// ---- appearance ----------------------------------------------------------------------------

constexpr auto portalService = "org.freedesktop.portal.Desktop";
constexpr auto portalPath = "/org/freedesktop/portal/desktop";
constexpr auto portalSettings = "org.freedesktop.portal.Settings";

QVariant unwrap(QVariant value) {
  // Settings.Read wraps the value in one variant more than the signature says.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value;
}

}  // namespace

class appearance : public QObject {
  Q_OBJECT

 public:
  appearance() {
    if (QCoreApplication::instance() == nullptr) return;
    QCoreApplication::instance()->installEventFilter(this);
    followPortal();
    recompute();
  }

  void recompute() {
    bool now = false;
    if (forced) {
      now = *forced;
    } else if (portal) {
      now = *portal;
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      now = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    }
    isDark = now;
  }

  bool eventFilter(QObject* object, QEvent* event) override {
    const auto type = event->type();
    if ((type == QEvent::ApplicationPaletteChange && object == QCoreApplication::instance()) ||
        type == QEvent::ThemeChange)
      recompute();
    return false;
  }

  QProperty<bool> isDark;
  std::optional<bool> forced, portal;

 public slots:
  void settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != "org.freedesktop.appearance" || key != "color-scheme") return;
    portal = appearanceFromScheme(unwrap(value.variant()).toUInt());
    recompute();
  }

 private:
  void followPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(portalService, portalPath, portalSettings, "SettingChanged", this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    // Only ask a portal that already runs: starting one could hold up the first window.
    if (!bus.interface() || !bus.interface()->isServiceRegistered(portalService)) return;
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, "Read");
    read << QString("org.freedesktop.appearance") << QString("color-scheme");
    const QDBusMessage reply = bus.call(read, QDBus::Block, 1000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
      portal = appearanceFromScheme(unwrap(reply.arguments().first()).toUInt());
  }
};

namespace {

appearance& system() {
  static appearance instance;
  return instance;
}

QColor parseHex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() != 7 || hex[0] != '#') return {};
  int channels[3];
  for (int i = 0; i < 3; ++i) {
    const int high = digit(hex[1 + 2 * i]), low = digit(hex[2 + 2 * i]);
    if (high < 0 || low < 0) return {};
    channels[i] = high * 16 + low;
  }
  return QColor(channels[0], channels[1], channels[2]);
}

// ---- disabled state ----------------------------------------------------------------------

constexpr auto disabledKey = "spindrelDisabled";
constexpr auto clickableKey = "spindrelClickable";
constexpr auto opacityKey = "spindrelOpacity";

// Applies the look's opacity, or 0.45 while disabled, to the widget and its children.
void applyOpacity(QWidget* widget) {
  double opacity =
      widget->property(opacityKey).isValid() ? widget->property(opacityKey).toDouble() : 1.0;
  if (isDisabled(widget)) opacity = 0.45;
  auto* current = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (opacity >= 1) {
    if (current) widget->setGraphicsEffect(nullptr);
    return;
  }
  if (!current) {
    current = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(current);
  }
  current->setOpacity(opacity);
}

void applyCursor(QWidget* widget) {
  if (isDisabled(widget))
    widget->setCursor(Qt::ForbiddenCursor);
  else if (widget->property(clickableKey).toBool())
    widget->setCursor(Qt::PointingHandCursor);
  else
    widget->unsetCursor();
}

// Swallows the input of a disabled widget before the widget sees it.
class disabler : public QObject {
 public:
  explicit disabler(QWidget* widget) : QObject(widget), widget(widget) {
    widget->installEventFilter(this);
  }

  void setCondition(std::function<bool()> condition) {
    delete runner;  // stops the previous condition's effect
    runner = new QObject(this);
    effect(runner, [this, condition = std::move(condition)] {
      const bool now = condition();
      untracked([&] { apply(now); });
    });
  }

  bool eventFilter(QObject* object, QEvent* event) override {
    if (object != widget || !isDisabled(widget)) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        return true;
      default:
        return false;
    }
  }

 private:
  void apply(bool off) {
    if (widget->property(disabledKey).toBool() == off && widget->property(disabledKey).isValid())
      return;
    if (off) {
      focus = widget->focusPolicy();
      widget->setFocusPolicy(Qt::NoFocus);
      widget->clearFocus();
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setDown(false);
    } else if (focus) {
      widget->setFocusPolicy(*focus);
    }
    // The widgets restyle on the DynamicPropertyChange this sends.
    widget->setProperty(disabledKey, off);
    applyCursor(widget);
    applyOpacity(widget);
    widget->update();
  }

  QWidget* widget;
  QObject* runner = nullptr;
  std::optional<Qt::FocusPolicy> focus;
};

// ---- painting ----------------------------------------------------------------------------

void paintLook(QPainter& p, QRectF rect, const look& l, bool darkAppearance) {
  const double radius = l.radius.value_or(0);
  p.setRenderHint(QPainter::Antialiasing);
  if (l.fill) {
    p.setPen(Qt::NoPen);
    p.setBrush(l.fill->in(darkAppearance));
    p.drawRoundedRect(rect, radius, radius);
  }
  if (l.border) {
    const double width = l.borderWidth.value_or(1);
    QPen pen(l.border->in(darkAppearance), width);
    if (l.dashed.value_or(false)) pen.setDashPattern({4, 3});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double inset = width / 2;
    p.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
  }
}

// Gives `widget` and its children the look's text colour, or the inherited one.
void applyText(QWidget* widget, const look& l, bool darkAppearance) {
  if (!l.text) {
    if (widget->testAttribute(Qt::WA_SetPalette)) widget->setPalette(QPalette());
    return;
  }
  const QColor colour = l.text->in(darkAppearance);
  if (widget->testAttribute(Qt::WA_SetPalette) &&
      widget->palette().color(QPalette::WindowText) == colour)
    return;
  QPalette palette;
  for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    palette.setColor(role, colour);
  widget->setPalette(palette);
}

void applyLook(QWidget* widget, const look& l) {
  const bool darkAppearance = dark().valueBypassingBindings();
  applyText(widget, l, darkAppearance);
  widget->setProperty(opacityKey, l.opacity.value_or(1));
  applyOpacity(widget);
  widget->update();
}

// A small Gaussian blur of an image's premultiplied pixels, for the knob's shadow.
QImage blurred(const QImage& source, double sigma) {
  const int reach = int(std::ceil(sigma * 3));
  std::vector<double> kernel(2 * reach + 1);
  double sum = 0;
  for (int i = -reach; i <= reach; ++i)
    sum += kernel[i + reach] = std::exp(-i * i / (2 * sigma * sigma));
  for (double& k : kernel) k /= sum;
  QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = image.width(), h = image.height();
  for (int pass = 0; pass < 2; ++pass) {
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        double channel[4] = {0, 0, 0, 0};
        for (int i = -reach; i <= reach; ++i) {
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

// The knob's drop shadow, offset (0, 2), blur 5, #001440 at alpha 0x33; `margin` pixels of
// blur around the 18 × 18 circle.
constexpr int shadowMargin = 6;
const QImage& knobShadow() {
  static const QImage shadow = [] {
    QImage disc(18 + 2 * shadowMargin, 18 + 2 * shadowMargin, QImage::Format_ARGB32_Premultiplied);
    disc.fill(Qt::transparent);
    QPainter p(&disc);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0x14, 0x40, 0x33));
    p.drawEllipse(QRectF(shadowMargin, shadowMargin, 18, 18));
    p.end();
    return blurred(disc, 2.5);  // a blur radius of 5 is a Gaussian of deviation 2.5
  }();
  return shadow;
}

QFont styledFont(const textStyle& style) {
  QFont font;  // only the fields set here override the inherited font
  if (style.size > 0) font.setPixelSize(style.size);
  if (style.weight > 0) font.setWeight(QFont::Weight(style.weight));
  if (style.letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    // Qt 6.4 cannot choose OpenType features; before QFont::setFeature (6.7) the font's default
    // figures are used.
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
  if (style.tabular) font.setFeature("tnum", 1);
#endif
  return font;
}

}  // namespace

// ---- colours -------------------------------------------------------------------------------

QColor color::current() const { return in(desktop::dark().value()); }

color colors(std::string_view light, std::string_view darkHex) {
  const QColor l = parseHex(light), d = parseHex(darkHex);
  if (!l.isValid() || !d.isValid()) {
    std::fprintf(stderr, "colors: not a #rrggbb pair: \"%.*s\", \"%.*s\"\n", int(light.size()),
                 light.data(), int(darkHex.size()), darkHex.data());
    std::abort();
  }
  return {l, d};
}

const Theme& theme() {
  static const Theme instance{
      .surface = colors("#ffffff", "#0d0d0d"),
      .canvas = colors("#f2f3f8", "#17171b"),
      .text = colors("#1e2130", "#e6e6e6"),
      .secondaryText = colors("#565c70", "#b4b4b4"),
      .mutedText = colors("#72788a", "#8f8f8f"),
      .border = colors("#e3e3e3", "#38383c"),
      .divider = colors("#e7e8ef", "#29292c"),
      .accent = colors("#6244e8", "#927cfa"),
      .accentHover = colors("#7359eb", "#a28efc"),
      .accentSoft = colors("#f1eeff", "#272139"),
      .neutralFill = colors("#efeff1", "#353538"),
  };
  return instance;
}

const QProperty<bool>& dark() { return system().isDark; }

void forceAppearance(std::optional<bool> darkAppearance) {
  system().forced = darkAppearance;
  system().recompute();
}

std::optional<bool> appearanceFromScheme(unsigned scheme) {
  if (scheme == 1) return true;
  if (scheme == 2) return false;
  return std::nullopt;
}

void applyStudioFont() {
  QFont font = QApplication::font();
  QStringList families{font.family()};
  // Without the simplified-Chinese face named first, Qt may pick the Japanese one of a
  // Noto CJK collection.
  if (QFontDatabase::hasFamily("Noto Sans CJK SC")) families << "Noto Sans CJK SC";
  families << "WenQuanYi Micro Hei";
  font.setFamilies(families);
  QApplication::setFont(font);
}

// ---- style bundles ---------------------------------------------------------------------------

void clickable(QWidget* widget) {
  widget->setProperty(clickableKey, true);
  applyCursor(widget);
}

void centered(QBoxLayout* layout) {
  layout->setAlignment(Qt::AlignCenter);
  if (auto* flow = dynamic_cast<Flow*>(layout))
    flow->setCrossAlignment(layout->direction() == QBoxLayout::LeftToRight ||
                                    layout->direction() == QBoxLayout::RightToLeft
                                ? Qt::AlignVCenter
                                : Qt::AlignHCenter);
}

void disableWhen(QWidget* widget, std::function<bool()> condition) {
  disabler* filter = nullptr;
  for (QObject* child : widget->children())  // disabler has no meta-object to search by
    if ((filter = dynamic_cast<disabler*>(child))) break;
  if (!filter) filter = new disabler(widget);
  filter->setCondition(std::move(condition));
}

bool isDisabled(const QWidget* widget) { return widget->property(disabledKey).toBool(); }

void setTextColor(QWidget* widget, const color& colour) {
  effect(widget, [widget, colour] {
    const QColor now = colour.current();
    untracked([&] { applyText(widget, look{.text = color{now, now}}, false); });
  });
}

// ---- boxes -----------------------------------------------------------------------------------

look look::with(const look& over) const {
  look out = *this;
  if (over.fill) out.fill = over.fill;
  if (over.border) out.border = over.border;
  if (over.text) out.text = over.text;
  if (over.radius) out.radius = over.radius;
  if (over.borderWidth) out.borderWidth = over.borderWidth;
  if (over.dashed) out.dashed = over.dashed;
  if (over.opacity) out.opacity = over.opacity;
  return out;
}

Box::Box(QBoxLayout::Direction direction, look rest, QWidget* parent)
    : QWidget(parent), layout(new Flow(direction, this)), rest(std::move(rest)) {
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  effect(this, [this] {
    (void)dark().value();
    untracked([this] { applyLook(this, effective()); });
  });
}

void Box::setRest(look l) {
  rest = std::move(l);
  applyLook(this, effective());
}

void Box::bindLook(std::function<look()> fn) {
  effect(this, [this, fn = std::move(fn)] {
    look now = fn();
    untracked([&] {
      derived = now;
      applyLook(this, effective());
    });
  });
}

look Box::effective() const { return rest.with(derived); }

void Box::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintLook(p, rect(), effective(), dark().value());
}

bool Box::event(QEvent* event) {
  if (event->type() == QEvent::DynamicPropertyChange) update();
  return QWidget::event(event);
}

Pressable::Pressable(const QString& accessibleLabel, QWidget* parent)
    : QAbstractButton(parent), layout(new Flow(QBoxLayout::LeftToRight, this)) {
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  centered(layout);
  setAccessibleName(accessibleLabel);
  setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::pressed, this, &Pressable::restyle);
  connect(this, &QAbstractButton::released, this, &Pressable::restyle);
  effect(this, [this] {
    (void)dark().value();
    untracked([this] { restyle(); });
  });
}

Pressable* Pressable::disabledWhen(std::function<bool()> condition) {
  disableWhen(this, std::move(condition));
  return this;
}

Pressable* Pressable::onClick(std::function<void()> fn) {
  connect(this, &QAbstractButton::clicked, this, [fn = std::move(fn)] { fn(); });
  return this;
}

void Pressable::bindLook(std::function<look()> fn) {
  effect(this, [this, fn = std::move(fn)] {
    look now = fn();
    untracked([&] {
      derived = now;
      restyle();
    });
  });
}

look Pressable::effective() const {
  look out = rest;
  if (!isDisabled(this)) {
    if (hovered) out = out.with(hover);
    if (isDown()) out = out.with(pressed);
  }
  return out.with(derived);
}

void Pressable::restyle() { applyLook(this, effective()); }

QSize Pressable::sizeHint() const { return layout->totalSizeHint(); }

void Pressable::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintLook(p, rect(), effective(), dark().value());
}

bool Pressable::event(QEvent* event) {
  const bool handled = QAbstractButton::event(event);
  switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
      hovered = event->type() == QEvent::Enter;
      restyle();
      break;
    case QEvent::DynamicPropertyChange:
      restyle();
      break;
    default:
      break;
  }
  return handled;
}

// ---- icons -------------------------------------------------------------------------------------

QPixmap icon(const QString& name, int size, const QColor& colour, qreal devicePixelRatio) {
  static QHash<QString, QPixmap> cache;
  const QString key =
      QString("%1|%2|%3|%4").arg(name).arg(size).arg(colour.name()).arg(devicePixelRatio);
  if (auto found = cache.constFind(key); found != cache.constEnd()) return *found;
  QFile file(":/icons/" + name + ".svg");
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Lucide strokes in currentColor, which QSvgRenderer draws black.
  QByteArray svg = file.readAll();
  svg.replace("stroke=\"currentColor\"", "stroke=\"" + colour.name().toLatin1() + "\"");
  QSvgRenderer renderer(svg);
  const int pixels = int(std::lround(size * devicePixelRatio));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  renderer.render(&p, QRectF(0, 0, pixels, pixels));
  p.end();
  // Where strokes overlap, blending leaves rounding residue in the colour channels; keep
  // the coverage and set the colour exactly.
  for (int y = 0; y < pixels; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < pixels; ++x)
      line[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), qAlpha(line[x])));
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  cache.insert(key, pixmap);
  return pixmap;
}

Icon::Icon(const QString& name, int size, std::optional<color> fixed, QWidget* parent)
    : QWidget(parent), name(name), side(size), fixed(std::move(fixed)) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  effect(this, [this] {
    (void)dark().value();
    update();
  });
}

QColor Icon::colour() const {
  return fixed ? fixed->in(dark().value()) : palette().color(QPalette::WindowText);
}

void Icon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The paint engine's device, not the widget, knows the ratio when rendered into a pixmap.
  p.drawPixmap(0, 0,
               icon(name, side, colour(), p.paintEngine()->paintDevice()->devicePixelRatioF()));
}

void Icon::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) update();
  QWidget::changeEvent(event);
}

Icon* addIcon(QBoxLayout* parent, const QString& name, int size, std::optional<color> fixed) {
  auto* widget = new Icon(name, size, std::move(fixed));
  parent->addWidget(widget);
  return widget;
}

// ---- texts
// ---------------------------------------------------------------------------------------

QLabel* text(QBoxLayout* parent, const QString& content, const textStyle& style) {
  auto* label = new QLabel(content);
  label->setTextFormat(Qt::PlainText);
  label->setFont(styledFont(style));
  if (style.colour) setTextColor(label, *style.colour);
  parent->addWidget(label);
  return label;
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

Slider::Slider(cellRef<double> cell, double minimum, double maximum, QWidget* parent)
    : QWidget(parent), cell(std::move(cell)), minimum(minimum), maximum(maximum) {
  setFixedHeight(20);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumWidth(40);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  clickable(this);
  effect(this, [this] {
    (void)this->cell.value();
    (void)dark().value();
    update();
  });
}

double Slider::valueAt(double x) const {
  const double tw = width() - 8;
  if (tw <= 0 || maximum <= minimum) return minimum;
  const double f = std::clamp((x - 4) / tw, 0.0, 1.0);
  return std::clamp(minimum + std::round(f * (maximum - minimum)), minimum, maximum);
}

double Slider::end() const {
  const float left = 4, tw = float(width() - 8);
  const double range = maximum - minimum;
  const float f =
      range > 0 ? float(std::clamp((cell.valueBypassingBindings() - minimum) / range, 0.0, 1.0))
                : 0.0f;
  return left + f * tw;
}

QRectF Slider::trackRect() const { return {4, height() / 2.0 - 2, double(width() - 8), 4}; }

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
  pill(track, 2, theme().neutralFill);
  pill(QRectF(track.left(), track.top(), end() - track.left(), 4), 2, theme().accent);
  pill(ringRect(), 5, highlighted() ? theme().accentSoft : theme().surface);
  pill(thumbRect(), 4, theme().accent);
}

void Slider::set(double value) {
  value = std::clamp(minimum + std::round(value - minimum), minimum, maximum);
  if (value != cell.valueBypassingBindings()) cell = value;
}

void Slider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  pressed = true;
  set(valueAt(event->position().x()));
  update();
}

void Slider::mouseMoveEvent(QMouseEvent* event) {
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
      if (isDisabled(this)) pressed = false;
      update();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

sliderParts slider(QBoxLayout* parent, const QString& label, const QString& unit,
                   cellRef<double> cell, std::function<bool()> disabled, double minimum,
                   double maximum) {
  auto* column = new Flow(QBoxLayout::TopToBottom);
  column->setSpacing(5);
  parent->addLayout(column);

  auto* row = new Flow(QBoxLayout::LeftToRight);
  row->setCrossAlignment(Qt::AlignVCenter);
  column->addLayout(row);
  text(row, label);
  spacer(row);
  auto* badgeBox = new Box(QBoxLayout::LeftToRight,
                           look{.fill = theme().accentSoft, .text = theme().accent, .radius = 5});
  badgeBox->flow()->setContentsMargins(8, 2, 8, 2);
  QLabel* badge = text(badgeBox->flow(), QString(), {.size = 13, .weight = 500, .tabular = true});
  const QByteArray unitBytes = unit.toUtf8();
  bindText(badge, [cell, unitBytes] {
    char buffer[64];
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

Switch::Switch(cellRef<bool> cell, QWidget* parent)
    : QAbstractButton(parent),
      cell(std::move(cell)),
      motion(new QPropertyAnimation(this, "knobOffset", this)) {
  setCheckable(true);
  setFixedSize(36, 22);
  setAttribute(Qt::WA_Hover);
  clickable(this);
  connect(this, &QAbstractButton::clicked, this, [this] { this->cell = isChecked(); });
  effect(this, [this, first = true]() mutable {
    const bool on = this->cell.value();
    untracked([&] {
      setChecked(on);
      const qreal target = on ? 14 : 0;
      motion->stop();
      if (first) {
        setKnobOffset(target);
      } else if (offset != target) {
        motion->setStartValue(offset);
        motion->setEndValue(target);
        motion->start();
      }
    });
    first = false;
  });
  effect(this, [this] {
    (void)dark().value();
    update();
  });
}

void Switch::setKnobOffset(qreal value) {
  offset = value;
  update();
}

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
      update();
      break;
    default:
      break;
  }
  return QAbstractButton::event(event);
}

Switch* toggle(QBoxLayout* parent, const QString& label, cellRef<bool> cell,
               std::function<bool()> disabled) {
  auto* row = new Flow(QBoxLayout::LeftToRight);
  row->setCrossAlignment(Qt::AlignVCenter);
  parent->addLayout(row);
  text(row, label);
  spacer(row);
  auto* control = new Switch(std::move(cell));
  control->setAccessibleName(label);
  row->addWidget(control);
  disableWhen(control, std::move(disabled));
  return control;
}

}  // namespace desktop

#include "controls.moc"
