// translations_test.cpp: the toolkit's dialogs in Chinese once its translation is loaded.
#include "internal/desktop/translations.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QTranslator>

namespace desktop {
namespace {

TEST(Translations, FileDialogSpeaksChinese) {
  QTranslator* translator = loadToolkitTranslations();
  ASSERT_NE(translator, nullptr) << "qtbase_zh_CN.qm missing: install qt6-translations-l10n";
  QFileDialog dialog(nullptr, "导入 CSV");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  QStringList labels;
  for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
  QStringList buttons;
  for (auto* box : dialog.findChildren<QDialogButtonBox*>()) {
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
  }
  // The labels and buttons of Qt's own dialog, as the studio shows it without a desktop's.
  EXPECT_TRUE(labels.contains("查找范围：")) << labels.join(" | ").toStdString();
  EXPECT_TRUE(labels.contains("文件名称(&N)：")) << labels.join(" | ").toStdString();
  EXPECT_TRUE(labels.contains("文件类型：")) << labels.join(" | ").toStdString();
  EXPECT_TRUE(buttons.contains("取消")) << buttons.join(" | ").toStdString();
  QCoreApplication::removeTranslator(translator);
  delete translator;
}

}  // namespace
}  // namespace desktop
