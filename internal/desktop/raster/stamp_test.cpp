// A tabulated glyph against the exact coverage of its outline walked edge by edge.
#include "internal/desktop/raster/stamp.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <vector>

#include "internal/desktop/raster/scan.h"

namespace desktop {
namespace {

// A glyph-like outline in font units: a box with a hole (the hole runs the other way) and a
// thin slanted stroke beside it, thinner than a pixel once scaled.
struct outline {
  std::vector<QPointF> points{{0, -20}, {14, -20}, {14, 0},     {0, 0},      // outer
                              {4, -15}, {4, -5},   {10, -5},    {10, -15},   // hole
                              {17, 0},  {23, -20}, {23.5, -20}, {17.5, 0}};  // stroke
  std::vector<uint32_t> ends{4, 8, 12};
  QRectF bounds{0, -20, 23.5, 20};
};

constexpr int side = 64;
constexpr float scale = 1.3f;

struct placement {
  float degrees, x, y;  // the glyph's turn and origin in image pixels
};

// Both drawings' light, from an image of white light: the stamp's and the walked outline's.
struct lights {
  std::vector<float> stamped, walked;
};

lights drawBoth(const outline& o, placement p, int top = 0, int bottom = side) {
  QTransform turn;
  turn.rotate(p.degrees);
  turn.scale(scale, scale);
  const float m[4] = {float(turn.m11()), float(turn.m12()), float(turn.m21()), float(turn.m22())};
  lights out{std::vector<float>(side * side, 1.0f), std::vector<float>(side * side, 1.0f)};
  std::vector<std::pair<int, int>> lit(side, {side, -1});

  const glyphStamp stamp(o.points.data(), o.ends.data(), o.ends.size(), scale);
  stamp.attenuate(m, p.x, p.y, {out.stamped.data(), side, side, top, bottom, lit.data()});

  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  std::vector<float> cells;
  coverage walk(image, top, bottom, cells);
  EXPECT_TRUE(walk.begin(QRect(0, 0, side, side)));
  uint32_t start = 0;
  for (uint32_t end : o.ends) {
    auto at = [&](uint32_t i) {
      const QPointF q = turn.map(o.points[i]);
      return QPointF(q.x() + p.x, q.y() + p.y);
    };
    QPointF prev = at(end - 1);
    for (uint32_t i = start; i < end; ++i) {
      const QPointF next = at(i);
      walk.line(float(prev.x()), float(prev.y()), float(next.x()), float(next.y()));
      prev = next;
    }
    start = end;
  }
  std::vector<std::pair<int, int>> walkedLit(side, {side, -1});
  walk.attenuate(out.walked.data(), side, walkedLit.data());
  return out;
}

TEST(GlyphStamp, CoversAsItsOutlineDoesAtAnyTurnAndOffset) {
  const outline o;
  // The square turning with the glyph and the grid's steps move an edge pixel by a few
  // hundredths; a misplaced, flipped or wrongly scaled glyph moves whole pixels.
  const placement cases[] = {{0, 20, 40},      {7.5f, 20.3f, 40.7f},  {45, 30, 30},
                             {90, 44.25f, 20}, {133, 40, 20.5f},      {180, 45.6f, 15.1f},
                             {251, 20.9f, 19}, {333.3f, 22.1f, 44.4f}};
  for (const placement& p : cases) {
    SCOPED_TRACE(testing::Message() << p.degrees << " degrees at " << p.x << "," << p.y);
    const lights l = drawBoth(o, p);
    double stampedArea = 0, walkedArea = 0, worst = 0;
    for (std::size_t i = 0; i < l.walked.size(); ++i) {
      stampedArea += 1 - l.stamped[i];
      walkedArea += 1 - l.walked[i];
      worst = std::max(worst, double(std::abs(l.stamped[i] - l.walked[i])));
    }
    EXPECT_GT(walkedArea, 200);  // the glyph lies in the image
    EXPECT_NEAR(stampedArea, walkedArea, 0.005 * walkedArea);
    EXPECT_LE(worst * 255, 16);
  }
}

TEST(GlyphStamp, DrawsOnlyItsBandAndLeavesBlackBlack) {
  const outline o;
  // Too large a glyph is left to be drawn another way.
  EXPECT_TRUE(glyphStamp(o.points.data(), o.ends.data(), o.ends.size(), scale).usable());
  EXPECT_FALSE(glyphStamp(o.points.data(), o.ends.data(), o.ends.size(), 300).usable());
  const placement p{30, 24, 40};
  const lights whole = drawBoth(o, p), band = drawBoth(o, p, 30, 38);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const std::size_t i = std::size_t(y * side + x);
      EXPECT_EQ(band.stamped[i], y >= 30 && y < 38 ? whole.stamped[i] : 1.0f) << x << "," << y;
    }
  }

  // Light that already rounds to black stays as it is; the rest is drawn down.
  QTransform turn;
  turn.rotate(p.degrees);
  turn.scale(scale, scale);
  const float m[4] = {float(turn.m11()), float(turn.m12()), float(turn.m21()), float(turn.m22())};
  std::vector<float> light(side * side, 0.001f);
  std::vector<std::pair<int, int>> lit(side, {side, -1});
  const glyphStamp stamp(o.points.data(), o.ends.data(), o.ends.size(), scale);
  stamp.attenuate(m, p.x, p.y, {light.data(), side, side, 0, side, lit.data()});
  EXPECT_TRUE(std::all_of(light.begin(), light.end(), [](float v) { return v == 0.001f; }));

  std::fill(light.begin(), light.end(), 1.0f);
  stamp.attenuate(m, p.x, p.y, {light.data(), side, side, 0, side, lit.data()});
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      if (light[std::size_t(y * side + x)] == 1.0f) continue;
      ASSERT_LE(lit[std::size_t(y)].first, x) << x << "," << y;
      ASSERT_GE(lit[std::size_t(y)].second, x) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace desktop
