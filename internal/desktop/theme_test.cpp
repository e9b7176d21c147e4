#include "internal/desktop/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QTextLayout>

namespace desktop {
namespace {

TEST(Colors, ParsesPairsAndStopsOnAnythingElse) {
  const color c = colors("#6244e8", "#927CFA");
  EXPECT_EQ(c.light, QColor(0x62, 0x44, 0xe8));
  EXPECT_EQ(c.dark, QColor(0x92, 0x7c, 0xfa));
  for (const char* bad : {"#62448", "6244e8f", "#62x4e8", "", "#6244e8 "}) {
    SCOPED_TRACE(bad);
    EXPECT_DEATH(colors(bad, "#000000"), "not a #rrggbb pair");
    EXPECT_DEATH(colors("#000000", bad), "not a #rrggbb pair");
  }
}

TEST(Appearance, FollowsTheApplicationPaletteUnlessForced) {
  const QPalette original = QApplication::palette();
  forceAppearance(std::nullopt);
  QPalette darkPalette = original;
  darkPalette.setColor(QPalette::Window, QColor("#202020"));
  QPalette lightPalette = original;
  lightPalette.setColor(QPalette::Window, QColor("#f0f0f0"));

  QApplication::setPalette(lightPalette);
  EXPECT_FALSE(dark().value());
  QApplication::setPalette(darkPalette);
  EXPECT_TRUE(dark().value());
  EXPECT_EQ(theme().accent.current(), QColor("#927cfa"));
  forceAppearance(false);
  EXPECT_FALSE(dark().value());
  forceAppearance(std::nullopt);
  EXPECT_TRUE(dark().value());
  QApplication::setPalette(lightPalette);
  EXPECT_FALSE(dark().value());
  QApplication::setPalette(original);

  EXPECT_EQ(appearanceFromScheme(1), std::optional<bool>(true));
  EXPECT_EQ(appearanceFromScheme(2), std::optional<bool>(false));
  EXPECT_EQ(appearanceFromScheme(0), std::nullopt);
  EXPECT_EQ(appearanceFromScheme(7), std::nullopt);
}

TEST(Fonts, ChineseTextHasRealGlyphs) {
  applyStudioFont();
  QTextLayout layout(QString::fromUtf8("环形热图"), QApplication::font());
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  const auto runs = layout.glyphRuns();
  ASSERT_FALSE(runs.isEmpty());
  int glyphs = 0;
  for (const QGlyphRun& run : runs) {
    for (quint32 index : run.glyphIndexes()) {
      EXPECT_NE(index, 0u);
      ++glyphs;
    }
  }
  EXPECT_EQ(glyphs, 4);
}

}  // namespace
}  // namespace desktop
