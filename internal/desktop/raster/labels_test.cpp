// The labels' light, kept between paints and shared by a paint's bands, carries nothing
// drawn from one paint or band into another.
#include "internal/desktop/raster/labels.h"

#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>
#include <thread>

#include "demo_csv.h"
#include "internal/desktop/raster/chart.h"
#include "internal/heatmap/document.h"
#include "tests/genes_csv.h"

namespace desktop {
namespace {

std::shared_ptr<const heatmap::Chart> layout(const std::string& csv) {
  auto document = heatmap::Parse(csv);
  EXPECT_TRUE(document.has_value());
  auto chart = (*document)->Layout({.Tree = true, .Legend = true});
  EXPECT_TRUE(chart.has_value());
  return *chart;
}

constexpr int side = 1000;

// `chart` painted into a fresh side x side image at `percent` zoom about the page's centre,
// its bands drawn one after another on this thread.
QImage paint(const heatmap::Chart& chart, int threads, int percent = 100) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  const float s = float(side) * float(percent) / 100 / 576;
  const float offset = float(side) / 2 - 288 * s;
  const chartFrame frame{
      .x = offset, .y = offset, .s = s, .toImage = {}, .device = &image, .deviceRect = {}};
  rasterChart(image, chart, frame, threads);
  return image;
}

// The same on a thread of its own, whose storage no paint has used.
QImage paintFresh(const heatmap::Chart& chart, int threads, int percent = 100) {
  QImage image;
  std::thread([&] { image = paint(chart, threads, percent); }).join();
  return image;
}

// Dense labels leave most of their light black and lit spans everywhere; a small chart
// then draws its own labels elsewhere and less deeply. Either after the other, on one
// thread's kept storage, gives the bytes of a paint on storage never used.
TEST(LabelLight, NoPaintSeesTheLightAnotherLeft) {
  const auto dense = layout(genesCSV(2000, 12)), sparse = layout(std::string(demoCSV));
  const QImage denseAlone = paintFresh(*dense, 1), sparseAlone = paintFresh(*sparse, 1);
  std::thread([&] {
    for (const auto* order : {&dense, &sparse, &dense, &dense}) {
      const bool isDense = order == &dense;
      EXPECT_TRUE(paint(**order, 1) == (isDense ? denseAlone : sparseAlone))
          << (isDense ? "2,000 rows" : "the sample") << " after another paint";
    }
  }).join();
}

// One band or many, the light of each band is drawn and composited within it: the page and
// a zoom whose labels cross the bands' edges give the same bytes.
TEST(LabelLight, ManyBandsDrawWhatOneDraws) {
  const auto chart = layout(genesCSV(2000, 12));
  for (int percent : {100, 200}) {
    SCOPED_TRACE(testing::Message() << percent << "%");
    const QImage one = paintFresh(*chart, 1, percent);
    for (int threads : {3, 8}) {
      EXPECT_TRUE(paintFresh(*chart, threads, percent) == one) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace desktop
