// changes.cpp: the texts of what reading changed.
#include "internal/desktop/changes.h"

#include <QStringList>

namespace desktop {

namespace {

QString name(const std::string& text) { return QString::fromStdString(text); }

// The heading, the listed items indented below it, and how many more there are.
void section(QStringList& lines, const QString& heading, size_t total, const QStringList& items,
             const char* unit) {
  // Tested before anything is appended, so a kind of change that did not occur adds neither a
  // heading nor a separating blank line.
  if (total == 0) return;
  if (!lines.isEmpty()) lines << QString();
  lines << heading;
  for (const QString& item : items) lines << "  " + item;
  // The total is counted apart from the listed items, so the list may be shorter: a total of 25
  // with 20 items ends in a line saying 5 more. The test also keeps the unsigned subtraction from
  // wrapping.
  if (total > size_t(items.size())) {
    lines << QString("  …另有 %1 %2").arg(qulonglong(total - size_t(items.size()))).arg(unit);
  }
}

}  // namespace

// Joins only the non-zero counts, and returns an empty string when all three are zero.
QString changeSummary(const heatmap::Matrix& matrix) {
  const heatmap::Changes& c = matrix.Changes;
  QStringList parts;
  if (c.MissingCells > 0) parts << QString("缺失值 %1 个").arg(qulonglong(c.MissingCells));
  if (c.ConstantRows > 0) parts << QString("零方差行 %1 行").arg(qulonglong(c.ConstantRows));
  if (c.RenamedColumns > 0) parts << QString("列名修正 %1 个").arg(qulonglong(c.RenamedColumns));
  if (parts.isEmpty()) return {};
  return "已处理：" + parts.join(" · ");
}

QString changeDetails(const heatmap::Matrix& matrix) {
  const heatmap::Changes& c = matrix.Changes;
  QStringList lines, items;
  // The row and column are used unchecked as indexes into the matrix's names, so the changes must
  // belong to this same matrix.
  for (const heatmap::Changes::cell& cell : c.missing) {
    items << "行 " + name(matrix.Rows[cell.row]) + "，列 " + name(matrix.Columns[cell.column]);
  }
  section(lines, QString("缺失值 %1 个，按该行均值处理：").arg(qulonglong(c.MissingCells)),
          c.MissingCells, items, "个");
  // One list serves all three sections; without clearing it, the missing cells would be listed
  // again under the constant rows.
  items.clear();
  for (size_t row : c.constant) items << name(matrix.Rows[row]);
  section(lines, QString("零方差行 %1 行，标准化后全部为 0：").arg(qulonglong(c.ConstantRows)),
          c.ConstantRows, items, "行");
  items.clear();
  for (const heatmap::Changes::rename& r : c.renamed) {
    // An empty name would read as an arrow out of nothing.
    items << (r.before.empty() ? QString("（空）→ ") : name(r.before) + " → ") + name(r.after);
  }
  section(lines, QString("列名修正 %1 个：").arg(qulonglong(c.RenamedColumns)), c.RenamedColumns,
          items, "个");
  return lines.join('\n');
}

}  // namespace desktop
