// ui.cpp: the studio window's element tree, built once, top to bottom in screen order.
#include "internal/desktop/ui.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "internal/desktop/changes.h"
#include "internal/desktop/controls.h"
#include "internal/desktop/droptarget.h"
#include "internal/desktop/figure.h"
#include "internal/desktop/focus.h"
#include "internal/desktop/geometry.h"
#include "internal/desktop/mark.h"
#include "internal/desktop/menus.h"
#include "internal/desktop/preview.h"
#include "internal/desktop/reactive.h"
#include "internal/desktop/readout.h"
#include "internal/desktop/search.h"
#include "internal/desktop/studio.h"

// SPINDREL_SOURCE_URL and SPINDREL_SOURCE_HOST, the attribution row's page and the host name
// it shows, come from the build (CMakeLists.txt), their one home.

namespace desktop {

namespace {

// The drop zone's cell; it lives as long as the window.
struct panelState : QObject {
  using QObject::QObject;
  QProperty<bool> dragOver{false};
};

// The groups a cut into `groups` makes of the document (0: the automatic cut); 0 when its
// rows cannot be told apart.
int groupCount(const heatmap::Document& doc, int groups = 0) {
  return int(heatmap::groupCount(*doc.root, int64_t(doc.matrix->Rows.size()), groups));
}

// The choices of the pickers, in the order of their indices.
QStringList paletteNames() {
  QStringList names;
  for (int i = 0; i < heatmap::paletteCount; ++i) {
    const std::string_view name = heatmap::paletteName(heatmap::Palette(i));
    names << QString::fromUtf8(name.data(), qsizetype(name.size()));
  }
  return names;
}

// "自动", then the limits 1 to 5 in steps of 0.5: index i > 0 is the limit (i + 1) / 2.
QStringList limitNames() {
  QStringList names{"自动"};
  for (int i = 1; i <= 9; ++i) names << "±" + QString::number((i + 1) / 2.0);
  return names;
}

QStringList groupNames() {
  QStringList names{"自动"};
  for (int k = 2; k <= heatmap::maxGroups; ++k) names << QString::number(k);
  return names;
}

// A view of one field of the studio's settings through a conversion to what a control holds.
template <typename T>
cellRef<T> settingRef(studio& s, std::function<T(const heatmap::Settings&)> get,
                      std::function<void(heatmap::Settings&, const T&)> set) {
  return cellRef<T>([&s, get] { return get(s.settings.value()); },
                    [&s, set](const T& v) {
                      heatmap::Settings changed = s.settings.valueBypassingBindings();
                      set(changed, v);
                      s.settings = changed;
                    });
}

QString format(const char* pattern, int a, int b = 0) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, pattern, a, b);
  return QString::fromUtf8(buffer);
}

// The submenu "图片分辨率" in `menu`: the resolution of the images and of the copied one, for
// the 8-inch page. Each choice with its resolution, for the caller to apply when chosen.
std::vector<std::pair<QAction*, int>> resolutionMenu(QMenu& menu, const studio& s) {
  QMenu* resolution = menu.addMenu("图片分辨率");
  std::vector<std::pair<QAction*, int>> resolutions;
  for (int dpi : figureResolutions) {
    const int side = figureSide(dpi);
    QAction* choice = resolution->addAction(QString("%1 dpi（%2 × %2 像素）").arg(dpi).arg(side));
    choice->setCheckable(true);
    choice->setChecked(dpi == s.figureDpi);
    resolutions.emplace_back(choice, dpi);
  }
  return resolutions;
}

// A box of fixed size filled with `fill`, with horizontal margins: the header's and the
// toolbar's short separators.
void separator(QBoxLayout* parent, int height, int margin) {
  auto* holder = new Box(QBoxLayout::LeftToRight);
  holder->flow()->setContentsMargins(margin, 0, margin, 0);
  auto* line = new Box(QBoxLayout::LeftToRight, look{.fill = theme().border});
  line->setFixedSize(1, height);
  holder->flow()->addWidget(line);
  parent->addWidget(holder, 0, Qt::AlignVCenter);
}

// Gives `button` keyboard shortcuts, named in its tooltip. A shortcut obeys the button's
// disabled condition, as a click does.
void shortcut(QAbstractButton* button, const QString& tip,
              std::initializer_list<QKeySequence> keys) {
  QStringList names;
  for (const QKeySequence& key : keys) {
    auto* sc = new QShortcut(key, button);
    sc->setContext(Qt::WindowShortcut);
    QObject::connect(sc, &QShortcut::activated, button, [button] {
      if (!isDisabled(button)) button->click();
    });
    names << key.toString(QKeySequence::NativeText);
  }
  button->setToolTip(tip + "  (" + names.join(", ") + ")");
}

// Ctrl+C copies the chart unless a text field has the focus, which copies its own text.
void copyShortcut(studio& s, QWidget* window) {
  auto* sc = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_C), window);
  sc->setContext(Qt::WindowShortcut);
  QObject::connect(sc, &QShortcut::activated, window, [&s] {
    if (qobject_cast<QLineEdit*>(QApplication::focusWidget())) return;
    s.copyImage();
  });
}

// Lays a widget out in a row lower than the widget: the row takes `height` from it, and the
// widget keeps its own size, centred on the row, standing out above and below. Its parent
// is the row's parent widget, so nothing clips what stands out.
class overhangItem : public QWidgetItem {
 public:
  overhangItem(QWidget* widget, int height) : QWidgetItem(widget), height(height) {}
  QSize sizeHint() const override { return {QWidgetItem::sizeHint().width(), height}; }
  QSize minimumSize() const override { return {QWidgetItem::minimumSize().width(), height}; }
  QSize maximumSize() const override { return {QWidgetItem::maximumSize().width(), height}; }
  Qt::Orientations expandingDirections() const override { return {}; }
  void setGeometry(const QRect& rect) override {
    const QSize own = widget()->sizeHint().expandedTo(widget()->minimumSize());
    widget()->setGeometry(rect.x() + (rect.width() - own.width()) / 2,
                          rect.y() + (rect.height() - own.height()) / 2, own.width(), own.height());
  }

 private:
  int height;
};

// Puts `widget`, already an item of `row`, in an overhangItem of the row's height.
void overhang(QBoxLayout* row, QWidget* widget, int height) {
  const int at = row->indexOf(widget);
  delete row->takeAt(at);
  row->insertItem(at, new overhangItem(widget, height));
}

class markView : public QWidget {
 public:
  markView() { setFixedSize(35, 35); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawMark(painter, QRectF(0, 0, width(), height()));
  }
};

// The preview's read-out of the cell or row name under the pointer, and its context menu.
// The ring's geometry is rebuilt when the chart changes; each look-up is then a few steps.
class previewExtras : public QObject {
 public:
  previewExtras(QWidget* preview, studio& s) : QObject(preview), preview(preview), s(s) {
    preview->setMouseTracking(true);
    preview->installEventFilter(this);
    preview->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(preview, &QWidget::customContextMenuRequested, this, &previewExtras::menu);
    effect(this, [this] {
      auto chart = this->s.chart.value();
      untracked([&] { index = ringIndex(this->s.doc.value(), *chart); });
    });
  }

  // The tooltip text at a position in the preview (pixels); empty over nothing.
  QString textAt(QPointF position) { return index.describe(hitAt(position)); }

  // What lies at a position in the preview (pixels).
  hit hitAt(QPointF position) {
    const QRectF page = s.view.pageSquare(QRectF(preview->rect()));
    if (page.width() <= 0) return {};
    return index.at(screenToPage(page, position));
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(event);
      showAt(help->pos(), help->globalPos());
      return true;
    }
    // A click with Ctrl (Command on a Mac) on a row's name or cells chooses the row, or
    // lets it go; no drag starts.
    if (event->type() == QEvent::MouseButtonPress) {
      auto* press = static_cast<QMouseEvent*>(event);
      if (press->button() == Qt::LeftButton && (press->modifiers() & Qt::ControlModifier)) {
        const hit h = hitAt(press->position());
        if (h.what != hit::nothing) s.toggleChosen(h.row);
        return true;
      }
    }
    // Follow the pointer while a read-out is up, so that it never names the cell just left.
    if (event->type() == QEvent::MouseMove && QToolTip::isVisible()) {
      auto* move = static_cast<QMouseEvent*>(event);
      showAt(move->position().toPoint(), move->globalPosition().toPoint());
    }
    return false;
  }

 private:
  void showAt(QPoint position, QPoint global) {
    const QString text = textAt(position);
    if (text.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(global, text, preview);
    }
  }

  void menu(QPoint position) {
    QMenu menu;
    themeMenu(&menu);
    QAction* table = menu.addAction("导出聚类分组 CSV…");
    QAction* pdf = menu.addAction("导出 PDF…");
    QAction* fonts = menu.addAction("导出 PDF（嵌入字体）…");
    QAction* svg = menu.addAction("导出 SVG…");
    QAction* png = menu.addAction("导出 PNG 图片…");
    QAction* tiff = menu.addAction("导出 TIFF 图片…");
    const auto resolutions = resolutionMenu(menu, s);
    QAction* copy = menu.addAction("复制图片");
    // The command that makes this chart from a script; the sample has no file to name.
    QAction* command = menu.addAction("复制命令");
    command->setEnabled(!s.doc.value()->Source.empty());
    menu.addSeparator();
    QAction* fit = menu.addAction("适应窗口");
    // Shown only: the window has these keys.
    pdf->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    fit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    for (QAction* action : {table, pdf, fonts, svg, png, tiff, copy}) {
      action->setEnabled(!s.locked());
    }
    QAction* chosen = menu.exec(preview->mapToGlobal(position));
    for (auto [choice, dpi] : resolutions) {
      if (chosen == choice) s.figureDpi = dpi;
    }
    if (chosen == table) s.exportClusters();
    if (chosen == pdf) s.exportPDF();
    if (chosen == fonts) s.exportEmbeddedPDF();
    if (chosen == svg) s.exportSVG();
    if (chosen == png) s.exportPNG();
    if (chosen == tiff) s.exportTIFF();
    if (chosen == copy) s.copyImage();
    if (chosen == command) s.copyCommand();
    if (chosen == fit) s.view.reset();
  }

  QWidget* preview;
  studio& s;
  ringIndex index;
};

// A row of fixed height that never shrinks, with horizontal padding and a gap, children
// centred on the cross axis: the header, the toolbar and the status line.
QBoxLayout* bar(QBoxLayout* parent, int height, int padding, int gap) {
  auto* box = new Box(QBoxLayout::LeftToRight);
  box->setFixedHeight(height);
  box->flow()->setContentsMargins(padding, 0, padding, 0);
  box->flow()->setSpacing(gap);
  box->flow()->setCrossAlignment(Qt::AlignVCenter);
  parent->addWidget(box);
  return box->flow();
}

// The regions of the tab order, in the order of the screen: the header, the side panel's
// sections, the toolbar, then the two rows at the foot (attribution, status line).
enum tabRank { headerTabs, sectionTabs, toolbarTabs, attributionTabs, statusTabs };

// The narrow half of the export split button: the primary button's look, the chevron alone.
Pressable* formatsButton(QBoxLayout* parent) {
  auto* button = new Pressable("更多导出格式");
  clickable(button);
  button->setFixedSize(30, 36);
  button->setToolTip("更多导出格式");
  button->rest = {.fill = theme().accent, .text = color{primaryLabel, primaryLabel}, .radius = 9};
  button->hover = {.fill = theme().accentHover};
  button->pressed = {.opacity = 0.8};
  addIcon(button->flow(), "chevron-down", 16);
  centered(button->flow());
  button->restyle();
  parent->addWidget(button);
  return button;
}

// The formats besides the default PDF, under the split button's right edge; the same exports
// as the preview's menu.
void formatsMenu(studio& s, QWidget* button) {
  QMenu menu;
  themeMenu(&menu);
  QAction* fonts = menu.addAction("导出 PDF（嵌入字体）…");
  QAction* svg = menu.addAction("导出 SVG…");
  QAction* png = menu.addAction("导出 PNG 图片…");
  QAction* tiff = menu.addAction("导出 TIFF 图片…");
  const auto resolutions = resolutionMenu(menu, s);
  menu.ensurePolished();
  const QPoint below(button->width() - menu.sizeHint().width(), button->height() + 4);
  QAction* chosen = menu.exec(button->mapToGlobal(below));
  for (auto [choice, dpi] : resolutions) {
    if (chosen == choice) s.figureDpi = dpi;
  }
  if (chosen == fonts) s.exportEmbeddedPDF();
  if (chosen == svg) s.exportSVG();
  if (chosen == png) s.exportPNG();
  if (chosen == tiff) s.exportTIFF();
}

void header(studio& s, QBoxLayout* parent) {
  QBoxLayout* row = bar(parent, 66, 22, 10);
  tabRegion(row->parentWidget(), headerTabs);

  row->addWidget(new markView);
  text(row, "Spindrel", {.size = 21, .weight = 700, .letterSpacing = -0.65});
  separator(row, 17, 4);
  text(row, "环形热图", {.size = 14, .colour = theme().secondaryText});
  spacer(row);
  button(row, "flask-conical", "载入示例", false)
      ->disabledWhen([&s] { return s.locked(); })
      ->onClick([&s] { s.open(QString()); });
  // The export button and, joined to it as a split button, the menu of the other formats.
  auto* split = new Flow(QBoxLayout::LeftToRight);
  split->setSpacing(2);
  row->addLayout(split);
  Pressable* exportButton = button(split, "download", "导出 PDF", true);
  exportButton->disabledWhen([&s] { return s.locked(); })->onClick([&s] { s.exportPDF(); });
  shortcut(exportButton, "导出 PDF", {QKeySequence(Qt::CTRL | Qt::Key_E)});
  Pressable* more = formatsButton(split);
  more->disabledWhen([&s] { return s.locked(); })->onClick([&s, more] { formatsMenu(s, more); });
}

void sourcePanel(studio& s, panelState& state, QBoxLayout* parent) {
  auto* column = new Flow(QBoxLayout::TopToBottom);
  column->setSpacing(14);
  parent->addLayout(column);

  heading(column, "file-spreadsheet", "数据源");

  const color dropFill = colors("#fafafa", "#151517");
  auto* zone = new Pressable("导入 CSV");
  clickable(zone);
  zone->flow()->setDirection(QBoxLayout::TopToBottom);
  centered(zone->flow());
  zone->flow()->setSpacing(5);
  zone->flow()->setContentsMargins(6, 15, 6, 15);
  zone->rest = {
      .fill = dropFill, .border = theme().border, .radius = 10, .borderWidth = 1, .dashed = true};
  zone->hover = {.border = theme().accent};
  zone->bindLook([&state] {
    if (!state.dragOver.value()) return look{};
    return look{.fill = theme().accentSoft, .border = theme().accent};
  });
  zone->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  zone->disabledWhen([&s] { return s.locked(); })->onClick([&s] { s.pickCSV(); });
  zone->setObjectName("dropZone");
  shortcut(zone, "导入 CSV", {QKeySequence(Qt::CTRL | Qt::Key_O)});
  new dropTarget(zone, s, state.dragOver);
  addIcon(zone->flow(), "cloud-upload", 24, theme().accent);
  text(zone->flow(), "点击选择或拖入 CSV", {.size = 14, .weight = 500});
  text(zone->flow(), "首列为行名，至少 2 列数值", {.size = 12, .colour = theme().mutedText});
  zone->restyle();
  column->addWidget(zone);

  // The file row, and under it, on lines of their own, what reading changed.
  auto* file = new Flow(QBoxLayout::TopToBottom);
  file->setSpacing(2);
  column->addLayout(file);
  auto* row = new Flow(QBoxLayout::LeftToRight);
  constexpr int tileSide = 36, rowGap = 10;
  row->setSpacing(rowGap);
  row->setCrossAlignment(Qt::AlignVCenter);
  file->addLayout(row);

  auto* tile = new Box(QBoxLayout::LeftToRight, look{.fill = theme().accentSoft, .radius = 9});
  tile->setFixedSize(tileSide, tileSide);
  centered(tile->flow());
  addIcon(tile->flow(), "file-chart-column", 18, theme().accent);
  row->addWidget(tile);

  auto* names = new Flow(QBoxLayout::TopToBottom);
  names->setSpacing(2);
  row->addLayout(names, 1);
  QLabel* name = text(names, QString(), {.weight = 600, .elide = true});
  name->setObjectName("fileName");
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  name->setMinimumWidth(0);
  bindText(name, [&s] { return s.fileName(); });
  bindToolTip(name, [&s] { return QString::fromStdString(s.doc.value()->Source); });
  QLabel* size = text(names, QString(), {.size = 12, .colour = theme().mutedText});
  size->setObjectName("fileSize");
  bindText(size, [&s] {
    const heatmap::Matrix& m = *s.doc.value()->matrix;
    return format("%d 行  ×  %d 列", int(m.Rows.size()), int(m.Columns.size()));
  });
  conditional(
      file, [&s] { return s.doc.value()->matrix->Changes.any(); },
      [&s](QBoxLayout* into) {
        // Under the size line and as far in, reaching under the re-read button.
        auto* indent = new QHBoxLayout;
        indent->setContentsMargins(tileSide + rowGap, 0, 0, 0);
        into->addLayout(indent);
        QLabel* changes =
            text(indent, QString(), {.size = 12, .colour = theme().mutedText, .lines = 2});
        changes->setObjectName("readerChanges");
        bindText(changes, [&s] { return changeSummary(*s.doc.value()->matrix); });
        bindToolTip(changes, [&s] {
          const heatmap::Matrix& m = *s.doc.value()->matrix;
          return changeSummary(m) + "\n\n" + changeDetails(m);
        });
      },
      {});

  conditional(
      row, [&s] { return s.doc.value()->Source.empty(); },
      [](QBoxLayout* into) {
        auto* badge =
            new Box(QBoxLayout::LeftToRight,
                    look{.fill = theme().accentSoft, .text = theme().accent, .radius = 5});
        badge->setObjectName("sampleBadge");
        badge->flow()->setContentsMargins(7, 3, 7, 3);
        text(badge->flow(), "示例", {.size = 12});
        into->addWidget(badge);
      },
      [&s](QBoxLayout* into) {
        iconButton(into, "refresh-ccw", "重新读取 CSV")
            ->disabledWhen([&s] { return s.locked(); })
            ->onClick([&s] { s.open(QString::fromStdString(s.doc.value()->Source)); });
      });
}

// "行名": every name, only the chosen ones, or none; three buttons side by side, the one in
// force in the accent colours.
void rowNameMode(studio& s, QBoxLayout* parent, const std::function<bool()>& locked) {
  using heatmap::Settings;
  auto* row = new Flow(QBoxLayout::LeftToRight);
  row->setCrossAlignment(Qt::AlignVCenter);
  row->setSpacing(4);
  parent->addLayout(row);
  text(row, "行名");
  spacer(row);
  struct choice {
    const char* label;
    bool shown, chosenOnly;
  };
  for (const choice c :
       {choice{"全部", true, false}, {"仅所选", true, true}, {"隐藏", false, false}}) {
    auto* b = new Pressable(c.label);
    clickable(b);
    b->setFixedHeight(26);
    b->flow()->setContentsMargins(9, 0, 9, 0);
    b->rest = {.border = theme().border, .radius = 6, .borderWidth = 1};
    b->hover = {.fill = theme().neutralFill};
    b->pressed = {.fill = theme().accentSoft};
    b->bindLook([&s, c] {
      const Settings& now = s.settings.value();
      const bool on = now.RowLabels == c.shown && (!c.shown || now.ChosenOnly == c.chosenOnly);
      if (!on) return look{};
      return look{.fill = theme().accentSoft, .border = theme().accent, .text = theme().accent};
    });
    text(b->flow(), c.label, {.size = 12, .weight = 500});
    b->restyle();
    b->setObjectName(QString("rowNames") +
                     (c.shown ? (c.chosenOnly ? "Chosen" : "All") : "Hidden"));
    b->disabledWhen(locked)->onClick([&s, c] {
      Settings next = s.settings.value();
      next.RowLabels = c.shown;
      if (c.shown) next.ChosenOnly = c.chosenOnly;
      s.settings = next;
    });
    row->addWidget(b);
  }
}

// How many rows are chosen, the ways to choose more or none, and whether the figure keeps
// them marked.
void chosenNames(studio& s, QBoxLayout* parent, const std::function<bool()>& locked) {
  using heatmap::Settings;
  auto* row = new Flow(QBoxLayout::LeftToRight);
  row->setCrossAlignment(Qt::AlignVCenter);
  row->setSpacing(2);
  parent->addLayout(row);
  QLabel* count = text(row, QString(), {.size = 12, .colour = theme().mutedText, .tabular = true});
  count->setObjectName("chosenCount");
  bindText(count, [&s] {
    return QString("已选 %1 行").arg(qulonglong(s.settings.value().Chosen.size()));
  });
  spacer(row);
  iconButton(row, "clipboard-paste", "粘贴行名…")->disabledWhen(locked)->onClick([&s] {
    s.pasteNames();
  });
  iconButton(row, "eraser", "清除所选行名")
      ->disabledWhen([&s] { return s.locked() || s.settings.value().Chosen.empty(); })
      ->onClick([&s] { s.clearChosen(); });
  toggle(parent, "在导出中保留高亮", {s.settings, &Settings::Highlight}, locked);
}

// The controls only bind the studio's settings; the studio lays the chart out when they change.
void settingsPanel(studio& s, QBoxLayout* parent) {
  auto* column = new Flow(QBoxLayout::TopToBottom);
  column->setSpacing(14);
  parent->addLayout(column);
  auto locked = [&s] { return s.locked(); };

  // The title row is 24 high and the reset button 30: the row is a layout, not a box, so
  // that the button, centred on it, stands out 3 above and below without being cut.
  auto* title = new Flow(QBoxLayout::LeftToRight);
  title->setCrossAlignment(Qt::AlignVCenter);
  column->addLayout(title);
  heading(title, "sliders-horizontal", "绘图设置");
  spacer(title);
  // The settings as a file that the studio and spindrel-render read.
  Pressable* load = iconButton(title, "folder-open", "载入绘图设置…");
  load->disabledWhen(locked)->onClick([&s] { s.pickSettings(); });
  overhang(title, load, 24);
  Pressable* save = iconButton(title, "save", "保存绘图设置…");
  save->disabledWhen(locked)->onClick([&s] { s.saveSettings(); });
  overhang(title, save, 24);
  Pressable* reset = iconButton(title, "rotate-ccw", "恢复默认设置");
  reset->disabledWhen(locked)->onClick([&s] {
    // The chosen rows belong to the data set, not to the settings the panel resets.
    heatmap::Settings defaults;
    defaults.Chosen = s.settings.value().Chosen;
    s.settings = defaults;
  });
  overhang(title, reset, 24);

  using heatmap::Settings;
  slider(column, "缺口角度", "°", {s.settings, &Settings::Gap}, locked, heatmap::leastGap,
         heatmap::mostGap);
  slider(column, "列名字号上限", " pt", {s.settings, &Settings::LabelSize}, locked,
         heatmap::leastLabelSize, heatmap::mostLabelSize);
  slider(
      column, "行名字号", " pt", {s.settings, &Settings::RowLabelSize},
      [&s] { return s.locked() || !s.settings.value().RowLabels; }, heatmap::leastRowLabelSize,
      heatmap::mostRowLabelSize);
  rowNameMode(s, column, locked);
  chosenNames(s, column, locked);
  conditional(
      column, [&s] { return groupCount(*s.doc.value()) > 0; },
      [&s, locked](QBoxLayout* into) {
        toggle(into, "显示聚类树", {s.settings, &Settings::Tree}, locked);
      },
      [](QBoxLayout* into) {
        text(into, "无可区分的行，已隐藏聚类树", {.size = 12, .colour = theme().mutedText});
      });
  toggle(column, "显示图例", {s.settings, &Settings::Legend}, locked);

  // Colour and groups: every one reaches the preview, the exports and the legend alike.
  rule(column);
  heading(column, "palette", "配色与分组");
  picker(column, "配色", paletteNames(),
         settingRef<int>(
             s, [](const Settings& v) { return int(v.Scale); },
             [](Settings& v, const int& i) { v.Scale = heatmap::Palette(i); }),
         locked);
  picker(column, "色阶范围", limitNames(),
         settingRef<int>(
             s, [](const Settings& v) { return v.Limit > 0 ? int(v.Limit * 2) - 1 : 0; },
             [](Settings& v, const int& i) { v.Limit = i > 0 ? float(i + 1) / 2 : 0.0f; }),
         locked);
  textField(column, "图例标题", "Exp",
            settingRef<QString>(
                s, [](const Settings& v) { return QString::fromStdString(v.LegendTitle.str()); },
                [](Settings& v, const QString& t) {
                  v.LegendTitle = heatmap::shortText(t.toStdString());
                }),
            12, 120, [&s] { return s.locked() || !s.settings.value().Legend; });
  picker(column, "缺失值", {"按行均值", "灰色显示"},
         settingRef<int>(
             s, [](const Settings& v) { return v.ShowMissing ? 1 : 0; },
             [](Settings& v, const int& i) { v.ShowMissing = i == 1; }),
         locked);
  conditional(
      column, [&s] { return groupCount(*s.doc.value()) > 0; },
      [&s, locked](QBoxLayout* into) {
        picker(into, "分组数", groupNames(),
               settingRef<int>(
                   s, [](const Settings& v) { return v.Groups > 0 ? v.Groups - 1 : 0; },
                   [](Settings& v, const int& i) { v.Groups = int8_t(i > 0 ? i + 1 : 0); }),
               locked);
        toggle(into, "显示分组环", {s.settings, &Settings::GroupRing}, locked);
      },
      {});
}

void attribution(studio& s, QBoxLayout* parent) {
  auto* bar = new Box(QBoxLayout::LeftToRight);
  bar->flow()->setContentsMargins(22, 12, 22, 12);
  bar->flow()->setSpacing(8);
  bar->flow()->setCrossAlignment(Qt::AlignVCenter);
  bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  parent->addWidget(bar);
  tabRegion(bar, attributionTabs);
  text(bar->flow(), "软件来源", {.size = 12, .colour = theme().mutedText});

  const QString host = SPINDREL_SOURCE_HOST;
  auto* link = new Pressable(host);
  link->setObjectName("sourceLink");
  clickable(link);
  link->setFixedHeight(24);
  link->setToolTip("在浏览器中打开原文");
  link->flow()->setSpacing(4);
  link->rest = {.text = theme().accent};
  link->hover = {.text = theme().accentHover};
  text(link->flow(), host, {.size = 13, .weight = 500});
  addIcon(link->flow(), "arrow-up-right", 14);
  link->restyle();
  link->onClick([&s] { s.openSource(QUrl(SPINDREL_SOURCE_URL)); });
  bar->flow()->addWidget(link);
  spacer(bar->flow());
}

void toolbar(studio& s, searchField& finder, QBoxLayout* parent) {
  QBoxLayout* row = bar(parent, 50, 18, 6);
  tabRegion(row->parentWidget(), toolbarTabs);
  QProperty<int>& percent = s.view.percent;

  text(row, "预览", {.weight = 600});
  text(row, "8 × 8 英寸", {.size = 12, .colour = theme().mutedText})
      ->setContentsMargins(6, 0, 6, 0);
  spacer(row);
  // Finding a row changes neither the data nor the chart, so it stays usable while busy.
  Pressable* find = iconButton(row, "search", "查找行名");
  find->onClick([&finder] { finder.open(); });
  shortcut(find, "查找行名", {QKeySequence(Qt::CTRL | Qt::Key_F)});
  QLabel* hint = text(row, QString(), {.size = 12, .colour = theme().mutedText});
  hint->setObjectName("zoomHint");
  hint->setContentsMargins(10, 0, 10, 0);
  bindText(hint, [&percent] {
    return QString(percent.value() > viewport::neutralPercent ? "滚轮缩放 · 拖动平移" : "滚轮缩放");
  });
  Pressable* zoomOut = iconButton(row, "minus", "缩小");
  zoomOut->disabledWhen([&percent] { return percent.value() <= viewport::minPercent; })
      ->onClick([&s] { s.view.zoom(-viewport::zoomStep); });
  shortcut(zoomOut, "缩小", {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
  QLabel* readout = text(row, QString(), {.size = 13, .tabular = true});
  readout->setObjectName("zoomReadout");
  readout->setFixedWidth(48);
  readout->setAlignment(Qt::AlignCenter);
  bindText(readout, [&percent] { return format("%d%%", percent.value()); });
  Pressable* zoomIn = iconButton(row, "plus", "放大");
  zoomIn->disabledWhen([&percent] { return percent.value() >= viewport::maxPercent; })
      ->onClick([&s] { s.view.zoom(viewport::zoomStep); });
  // Ctrl+= is Ctrl++ without the shift that most layouts need for the plus sign.
  shortcut(zoomIn, "放大",
           {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)});
  separator(row, 16, 4);
  Pressable* fit = iconButton(row, "scan", "适应窗口");
  fit->onClick([&s] { s.view.reset(); });
  shortcut(fit, "适应窗口", {QKeySequence(Qt::CTRL | Qt::Key_0)});
}

// A link of the status line, after its message.
Pressable* statusLink(QBoxLayout* row, const QString& label, const char* name) {
  auto* link = new Pressable(label);
  link->setObjectName(name);
  clickable(link);
  link->rest = {.text = theme().accent};
  text(link->flow(), label, {.size = 12});
  link->restyle();
  row->addWidget(link);
  return link;
}

// After the busy text of an open, `message` in `row`: how far it has come, and the way to stop
// it. The percent is set by the status line's one `progress` effect, so the line is not rebuilt
// at every step. The widgets come once the change that rebuilt the line has been delivered:
// made while `busy` notifies, they crash Qt 6.4's notification of it.
void loadProgress(studio& s, QBoxLayout* row, QLabel* message,
                  const std::shared_ptr<QPointer<QLabel>>& shown) {
  QMetaObject::invokeMethod(
      message,
      [&s, row, message, shown] {
        // A line rebuilt meanwhile has hidden its old widgets.
        const bool discarded =
            message->testAttribute(Qt::WA_WState_ExplicitShowHide) && message->isHidden();
        if (discarded || !s.cancellable()) return;
        int at = row->indexOf(message) + 1;
        QLabel* percent = new QLabel(format("%d%%", s.progress.value()));
        percent->setTextFormat(Qt::PlainText);
        QFont small;
        small.setPixelSize(12);
        percent->setFont(small);
        // As wide as "100%" from the start, so that the link after it stays where it is as
        // the figures grow.
        percent->setFixedWidth(QFontMetrics(small).horizontalAdvance("100%"));
        setTextColor(percent, theme().mutedText);
        percent->setObjectName("loadProgress");
        row->insertWidget(at++, percent);
        Pressable* link = statusLink(row, "取消", "cancelLoad");
        link->onClick([&s] { s.cancel(); });
        row->removeWidget(link);  // from the end of the line, where it was added
        row->insertWidget(at, link);
        *shown = percent;
      },
      Qt::QueuedConnection);
}

// Esc cancels as the status line's link does; only while there is something to cancel, so
// that the key stays free for others the rest of the time.
void cancelKey(studio& s, QWidget* owner) {
  auto* key = new QShortcut(QKeySequence(Qt::Key_Escape), owner);
  key->setContext(Qt::WindowShortcut);
  QObject::connect(key, &QShortcut::activated, owner, [&s] { s.cancel(); });
  effect(key, [&s, key] { key->setEnabled(s.cancellable()); });
}

void statusBar(studio& s, QBoxLayout* parent) {
  QBoxLayout* line = bar(parent, 38, 20, 8);
  tabRegion(line->parentWidget(), statusTabs);
  cancelKey(s, line->parentWidget());
  auto shown = std::make_shared<QPointer<QLabel>>();
  effect(line->parentWidget(), [&s, shown] {
    const QString text = format("%d%%", s.progress.value());
    if (*shown) (*shown)->setText(text);
  });

  region(line, [&s, shown](QBoxLayout* row) {
    const QString busy = s.busy.value();
    const notice status = s.status.value();
    const auto doc = s.doc.value();
    const color success = colors("#00a03f", "#80c933");
    const color failure = colors("#f35837", "#e95350");

    QString message = "已就绪", iconName = "circle-check";
    color tone = success;
    if (!busy.isEmpty()) {
      message = busy, iconName = "clock", tone = theme().accent;
    } else if (status.failed) {
      message = status.message, iconName = "circle-alert", tone = failure;
    } else if (!status.message.isEmpty()) {
      message = status.message;
    }
    addIcon(row, iconName, 15, tone);
    // As wide as its text while there is room, so that the folder link follows it; narrower
    // only when the line is too short, never wider.
    auto* line = new ElidedLabel(message);
    line->setTextFormat(Qt::PlainText);
    QFont small;
    small.setPixelSize(12);
    line->setFont(small);
    setTextColor(line, tone);
    line->setObjectName("statusMessage");
    line->setToolTip(message);
    row->addWidget(line);
    *shown = nullptr;
    if (s.cancellable()) loadProgress(s, row, line, shown);

    if (!status.saved.isEmpty()) {
      const QString saved = status.saved;
      statusLink(row, "在文件夹中显示", "showInFolder")->onClick([&s, saved] {
        s.system.showInFolder(saved);
      });
    }
    if (status.retrySize > 0) {
      statusLink(row, "缩小行名字号并重试", "shrinkRowLabels")
          ->disabledWhen([&s] { return s.locked(); })
          ->onClick([&s, path = status.retry, size = status.retrySize] {
            s.shrinkRowLabels(path, size);
          });
    }
    spacer(row);
    if (status.failed || !status.saved.isEmpty()) return;
    // Bound by itself, so that a change of the number of groups sets only this text.
    QLabel* summary = text(row, QString(), {.size = 12, .colour = theme().mutedText});
    bindText(summary, [&s, doc] {
      if (const int groups = groupCount(*doc, s.settings.value().Groups); groups > 0) {
        return format("按行标准化   ·   欧氏距离   ·   完全链接   ·   %d 组", groups);
      }
      return QString("按行标准化   ·   按 CSV 行序显示");
    });
    summary->setObjectName("methodSummary");
  });
}

// The toolkit's scroll bar stays light in the dark theme; a thin bar of the theme's own
// colours reads as part of the panel in both.
void themeScrollBar(QScrollBar* bar) {
  effect(bar, [bar] {
    const Theme& t = theme();
    bar->setStyleSheet(
        QString("QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
                " QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
                " min-height: 24px; margin: 2px; }"
                " QScrollBar::handle:vertical:hover { background: %2; }"
                " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                " { background: none; }")
            .arg(t.border.current().name(), t.mutedText.current().name()));
  });
}

}  // namespace

std::unique_ptr<QWidget> makeWindow(studio& s) {
  auto window =
      std::make_unique<Box>(QBoxLayout::TopToBottom, look{.fill = colors("#f4f5f9", "#17171b")});
  window->setWindowTitle("SpindrelGUI");
  window->resize(1120, 800);
  window->setMinimumSize(820, 600);
  auto* state = new panelState(window.get());

  auto* root =
      new Box(QBoxLayout::TopToBottom, look{.fill = theme().surface, .text = theme().text});
  QFont font = root->font();
  font.setPixelSize(14);
  root->setFont(font);
  window->flow()->addWidget(root);
  QBoxLayout* column = root->flow();

  header(s, column);
  rule(column);

  auto* body = new Flow(QBoxLayout::LeftToRight);
  column->addLayout(body, 1);

  auto* side = new Box(QBoxLayout::TopToBottom);
  side->setFixedWidth(306);
  body->addWidget(side);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to its controls, which it scrolls into view
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  themeScrollBar(scroll->verticalScrollBar());
  auto* sections = new Box(QBoxLayout::TopToBottom);
  tabRegion(sections, sectionTabs);
  sections->flow()->setContentsMargins(22, 22, 22, 20);
  sections->flow()->setSpacing(20);
  sourcePanel(s, *state, sections->flow());
  rule(sections->flow());
  settingsPanel(s, sections->flow());
  sections->flow()->addStretch(1);
  scroll->setWidget(sections);
  // The scroll area turns its widget's background on; the panel shows the root's surface.
  sections->setAutoFillBackground(false);
  side->flow()->addWidget(scroll, 1);
  attribution(s, side->flow());

  auto* divider = new Box(QBoxLayout::LeftToRight, look{.fill = theme().divider});
  divider->setFixedWidth(1);
  body->addWidget(divider);

  auto* previewColumn = new Flow(QBoxLayout::TopToBottom);
  body->addLayout(previewColumn, 1);
  auto* finder = new searchField(s, window.get());
  toolbar(s, *finder, previewColumn);
  rule(previewColumn);
  QWidget* preview = addPreview(
      previewColumn, s.view, s.chart, [] { return theme().canvas.current(); },
      [finder](QPainter& painter, QRectF page) { finder->drawMarks(painter, page); });
  preview->setObjectName("preview");
  finder->attach(preview);
  // Clicked, the preview takes the focus from a text field, so that Ctrl+C copies the chart.
  preview->setFocusPolicy(Qt::ClickFocus);
  ringInside(preview);
  copyShortcut(s, window.get());
  new previewExtras(preview, s);
  new windowDrop(window.get(), s);

  rule(column);
  statusBar(s, column);
  keyboardFocus(window.get());
  return window;
}

}  // namespace desktop
