// chart.h: the chart's cells, lines and labels scan-converted into an image of one
// paint, band by band on worker threads.
#pragma once

#include <QImage>
#include <QTransform>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/heatmap/chart.h"

class QPaintDevice;

namespace desktop {

// Where and how one paint draws: page points map to logical pixels as drawChart maps
// them (x + px * s, y + (576 - py) * s, in 32-bit floats), and logical pixels to the
// image's pixels through `toImage` (a scale and a translation).
struct chartFrame {
  float x = 0, y = 0, s = 1;
  QTransform toImage;
  // The device whose logical DPI and font metrics the labels' fonts follow.
  const QPaintDevice* device = nullptr;
  // The device's pixels in the image's coordinates (empty: the image's own).
  QRect deviceRect;
};

// Draws the row labels, all paths and the column labels of `chart`, in that order, into
// `image` (ARGB32 premultiplied), on up to `threads` threads (bands of rows, cut where
// their work is even, each drawing only the paths that reach it). Everything taken from
// fonts is taken anew on each call. A helper thread that cannot be started
// leaves its bands to the others and to the calling thread: the picture is the same.
void rasterChart(QImage& image, const heatmap::Chart& chart, const chartFrame& frame, int threads);

class bandPool;
// The same on `pool`'s threads and the calling one.
void rasterChart(QImage& image, const heatmap::Chart& chart, const chartFrame& frame,
                 bandPool& pool);

// The number of threads a paint may use: the processors this process may run on, at most
// eight.
int paintThreads();

// Calls `draw(i)` for each band i of `bands`, on this thread and up to `threads` - 1 helpers,
// each taking the next band left. A helper that cannot be started leaves its bands to the
// others and to this thread. Returns when every band is drawn.
void drawBands(int bands, int threads, const std::function<void(int)>& draw);

// Band helpers that live as long as their pool, so that a paint does not start and join
// threads: each waits for the next paint's bands. The calling thread draws bands too. A
// helper that cannot be started is left out, and the others and the caller draw its bands.
class bandPool {
 public:
  // Up to `threads` - 1 helpers, started through startHelper().
  explicit bandPool(int threads);
  ~bandPool();  // joins the helpers
  bandPool(const bandPool&) = delete;
  bandPool& operator=(const bandPool&) = delete;

  // The helpers started and the calling thread.
  int threads() const { return int(helpers_.size()) + 1; }

  // As drawBands, on this pool's helpers. One call at a time: while one runs, another
  // thread's call starts helpers of its own as drawBands does.
  void run(int bands, const std::function<void(int)>& draw);

 private:
  void help();
  void claim(const std::function<void(int)>* draw, int bands);

  std::mutex running_;  // held through a run
  std::mutex mutex_;    // guards what follows
  std::condition_variable wake_, idle_;
  const std::function<void(int)>* draw_ = nullptr;
  int bands_ = 0;
  unsigned generation_ = 0;
  int busy_ = 0;  // helpers inside a run's bands
  bool stop_ = false;
  std::atomic<int> next_{0};
  std::vector<std::thread> helpers_;
};

// How a paint starts one band helper running `work`, into `helpers` (which has room for
// it); false when no thread could be started. Tests replace it to refuse some.
using helperStarter = bool (*)(std::vector<std::thread>& helpers,
                               const std::function<void()>& work);
// The one paints use; by default a std::thread, false on std::system_error.
helperStarter& startHelper();

}  // namespace desktop
