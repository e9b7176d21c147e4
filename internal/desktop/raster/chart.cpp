// chart.cpp: one paint's cells, lines and labels, scan-converted band by band.
#include "internal/desktop/raster/chart.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <vector>

#include "internal/desktop/raster/bands.h"
#include "internal/desktop/raster/labels.h"
#include "internal/desktop/raster/paths.h"
#include "internal/desktop/raster/scan.h"
#include "internal/heatmap/cpu.h"

namespace desktop {

namespace {

bool startThread(std::vector<std::thread>& helpers, const std::function<void()>& work) {
  try {
    helpers.emplace_back(work);
    return true;
  } catch (const std::system_error&) {  // the system's limit of threads or processes
    return false;
  }
}

// A pen at most one device pixel wide is drawn by the painter as a hairline at the opacity
// of its width; the painter clips a hairline's edges to a pixel beyond its device.
raster::penShape penFor(const chartFrame& frame, double scale, const QImage& image) {
  const double width = double(0.75f * frame.s) * scale;
  const QRect device = frame.deviceRect.isEmpty() ? image.rect() : frame.deviceRect;
  return {.h = width / 2,
          .hairline = width <= 1,
          .opacity = int(256 * width),
          .limits = QRectF(QPointF(device.left() - 1, device.top() - 1),
                           QPointF(device.right() + 2, device.bottom() + 2))};
}

// How many bands of rows a paint on `threads` threads cuts the image into. The bands hold
// about the same work, but the estimate is rough, and zoomed in the visible part of the
// chart can crowd into a few rows: there each thread gets two bands, taken in turn, so that
// one whose bands are light helps with the others'.
int bandsFor(const chartFrame& frame, double scale, const QImage& image, int threads) {
  const double pageSide = double(heatmap::pageSide) * double(frame.s) * scale;
  const int per = pageSide > 1.5 * std::max(image.width(), image.height()) ? 2 : 1;
  const int workers = std::max(threads, 1);
  return workers == 1 ? 1 : workers * per;
}

// What a pixel of a label's glyphs costs against a row or step of a wide stroke's outline
// (measured: with it, four bands of a ring of 10,000 or 20,000 rows at a 605-px or a
// 1000-px page take the same time within 10 %).
constexpr float labelWorkPerPixel = 0.12f;

// The work a label brings: the area of its glyphs' boxes in image pixels, however it turns.
float labelWork(const raster::labelSet& set, const raster::placedLabel& label) {
  double area = 0;
  for (int g = label.first; g < label.first + label.count; ++g) {
    const QRectF b = set.shapes[std::size_t(set.glyphs[std::size_t(g)].shape)].bounds;
    area += b.width() * b.height();
  }
  return labelWorkPerPixel * float(area * std::abs(label.toImage.determinant()));
}

// Paths are mapped for the bands in slices of at least this many, one slice per thread.
constexpr std::size_t pathsPerSlice = 4096;

}  // namespace

helperStarter& startHelper() {
  static helperStarter starter = startThread;
  return starter;
}

void drawBands(int bands, int threads, const std::function<void(int)>& draw) {
  std::atomic<int> next{0};
  const std::function<void()> worker = [&] {
    for (int i; (i = next.fetch_add(1)) < bands;) draw(i);
  };
  std::vector<std::thread> helpers;
  const int wanted = std::min(std::max(threads, 1), bands) - 1;
  helpers.reserve(std::size_t(std::max(wanted, 0)));
  for (int i = 0; i < wanted; ++i) startHelper()(helpers, worker);
  worker();
  for (std::thread& t : helpers) t.join();
}

bandPool::bandPool(int threads) {
  const int wanted = std::max(threads, 1) - 1;
  helpers_.reserve(std::size_t(wanted));
  const std::function<void()> loop = [this] { help(); };
  for (int i = 0; i < wanted; ++i) startHelper()(helpers_, loop);
}

bandPool::~bandPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

// A helper counts in `busy_` from taking a run's bands until it leaves them: no run returns,
// and no next one begins, while a helper may still draw one of its bands. One that wakes
// after its run returned finds no band left.
void bandPool::help() {
  unsigned seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    const std::function<void(int)>* draw = draw_;
    const int bands = bands_;
    ++busy_;
    lock.unlock();
    claim(draw, bands);
    lock.lock();
    if (--busy_ == 0) idle_.notify_all();
  }
}

void bandPool::claim(const std::function<void(int)>* draw, int bands) {
  for (int i; (i = next_.fetch_add(1)) < bands;) (*draw)(i);
}

void bandPool::run(int bands, const std::function<void(int)>& draw) {
  std::unique_lock held(running_, std::try_to_lock);
  if (!held) return drawBands(bands, threads(), draw);
  if (helpers_.empty() || bands <= 1) {
    for (int i = 0; i < bands; ++i) draw(i);
    return;
  }
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return busy_ == 0; });
    draw_ = &draw;
    bands_ = bands;
    next_.store(0);
    ++generation_;
  }
  wake_.notify_all();
  claim(&draw, bands);
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return busy_ == 0; });
}

int paintThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  return std::clamp(n, 1, 8);
}

namespace {

using bandRunner = std::function<void(int bands, const std::function<void(int)>& draw)>;

void rasterBands(QImage& image, const heatmap::Chart& chart, const chartFrame& frame, int threads,
                 const bandRunner& run) {
  const raster::kernels& k = raster::activeKernels();
  // Rows and columns share one set, so that their glyphs are outlined once. Its lists'
  // storage is kept between paints, as the cells' below: emptied and refilled by this
  // paint. (A reference, so that the band threads use this thread's set, not their own.)
  thread_local raster::labelSet store;
  raster::labelSet& labels = store;
  // Curves within a 16th of an image pixel, as fine as the font engine's rasteriser cuts them.
  const double scale = std::sqrt(std::abs(frame.toImage.determinant()));
  const std::size_t rowCount =
      raster::prepareLabels(chart, frame, image.rect(), 1 / (16 * std::max(scale, 1e-3)), labels);
  const raster::penShape pen = penFor(frame, scale, image);
  // A chart that makes its paths on demand hands them over once for this paint.
  std::vector<heatmap::Path> made;
  if (chart.Paths.empty() && chart.pathsOnDemand) {
    chart.eachPath([&made](const heatmap::Path& path) { made.push_back(path); });
  }
  const std::vector<heatmap::Path>& paths = made.empty() ? chart.Paths : made;
  // Bands cut where the work is even, and each band's paths listed once for the paint
  // (into this thread's lists, which the band threads reach through references).
  thread_local std::vector<raster::pathReach> reachStore;
  thread_local std::vector<std::vector<uint32_t>> binStore;
  std::vector<raster::pathReach>& reach = reachStore;
  std::vector<std::vector<uint32_t>>& bins = binStore;
  reach.resize(paths.size());
  const std::size_t slices =
      std::clamp(paths.size() / pathsPerSlice, std::size_t(1), std::size_t(std::max(threads, 1)));
  run(int(slices), [&](int i) {
    raster::reachOfPaths(paths, paths.size() * std::size_t(i) / slices,
                         paths.size() * std::size_t(i + 1) / slices, frame, pen, image.size(),
                         reach.data());
  });
  raster::rowWork rows(image.height());
  for (const raster::pathReach& r : reach) rows.add(r.top, r.bottom, r.work);
  for (const raster::placedLabel& label : labels.labels) {
    rows.add(label.box.top(), label.box.bottom(), labelWork(labels, label));
  }
  const std::vector<int> tops = rows.cut(bandsFor(frame, scale, image, threads), 8);
  const int bands = int(tops.size()) - 1;
  raster::binPaths(reach, tops, bins);
  // Storage kept between paints so that a paint does not fault in fresh pages: every
  // paint leaves the cells zero and the light 1 where it used them, and nothing drawn
  // survives it.
  thread_local std::vector<std::vector<float>> cellStore;
  thread_local std::vector<float> lightStore;
  thread_local std::vector<std::pair<int, int>> litStore;
  if (cellStore.size() < std::size_t(bands)) cellStore.resize(std::size_t(bands));
  // Made here, on the thread that owns the image.
  std::vector<coverage> work;
  work.reserve(std::size_t(bands));
  for (int i = 0; i < bands; ++i) {
    work.emplace_back(image, tops[std::size_t(i)], tops[std::size_t(i) + 1],
                      cellStore[std::size_t(i)], k);
  }
  const std::size_t pixels = std::size_t(image.width()) * std::size_t(image.height());
  if (!labels.labels.empty() && lightStore.size() < pixels) lightStore.assign(pixels, 1.0f);
  litStore.assign(std::size_t(image.height()), {image.width(), -1});
  const raster::labelTarget target{image.bits(), image.bytesPerLine(), image.width(),
                                   lightStore.data(), litStore.data()};
  run(bands, [&](int i) {
    // The painter (or the font engine under it) can leave the vector registers dirty.
    heatmap::clearUpperVectors();
    coverage& cov = work[std::size_t(i)];
    raster::drawLabels(cov, labels, 0, rowCount, target);
    raster::drawPaths(cov, paths, bins[std::size_t(i)], frame, pen);
    raster::drawLabels(cov, labels, rowCount, labels.labels.size(), target);
  });
}

}  // namespace

void rasterChart(QImage& image, const heatmap::Chart& chart, const chartFrame& frame, int threads) {
  // Helpers of this paint's own, started once for both its rounds: the paths' reach, then
  // the bands.
  bandPool pool(threads);
  rasterChart(image, chart, frame, pool);
}

void rasterChart(QImage& image, const heatmap::Chart& chart, const chartFrame& frame,
                 bandPool& pool) {
  rasterBands(image, chart, frame, pool.threads(),
              [&pool](int bands, const std::function<void(int)>& draw) { pool.run(bands, draw); });
}

}  // namespace desktop
