// steps.h: the check points of a long operation: a token that stops it and a callback that
// hears how far it has come.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <string_view>

#include "internal/heatmap/error.h"

namespace heatmap {

// The text of an operation stopped by its token. Whoever set the token knows why, so the
// studio never shows it.
inline constexpr std::string_view cancelledMessage = "已取消。";

inline Error cancelledError() { return Error(std::string(cancelledMessage), ErrorKind::Cancelled); }

// One operation's token and callback, shared by all its steps: `shown` is where the callback
// last stood, so that what it hears never falls back.
struct meter {
  const std::atomic<bool>* cancel = nullptr;
  const std::function<void(double)>* progress = nullptr;
  double shown = 0;
};

// A step of an operation: the share of the whole, from `from` to `to`, that it covers. A
// default step neither stops nor reports, which is what the command line runs; its checks cost
// one test of a null pointer.
class steps {
 public:
  steps() = default;
  explicit steps(meter& m) : meter_(&m) {}

  // Whether the token asks to stop. Relaxed: the token carries no data with it.
  bool cancelled() const {
    return meter_ != nullptr && meter_->cancel != nullptr &&
           meter_->cancel->load(std::memory_order_relaxed);
  }

  // Whether anybody listens; a step may skip working out its fraction when not.
  bool reporting() const { return meter_ != nullptr && meter_->progress != nullptr; }

  // This step is `fraction` (0..1) done. The callback hears a rise of at least a thousandth, so
  // that a step may report as often as it likes, and the end of the whole exactly once.
  void report(double fraction) const {
    if (!reporting()) return;
    const double at = from_ + (to_ - from_) * std::clamp(fraction, 0.0, 1.0);
    if (at <= meter_->shown || (at < 1 && at - meter_->shown < 0.001)) return;
    meter_->shown = at;
    (*meter_->progress)(at);
  }

  // The part of this step from `from` to `to`, both fractions of it.
  steps part(double from, double to) const {
    steps inner = *this;
    inner.from_ = from_ + (to_ - from_) * from;
    inner.to_ = from_ + (to_ - from_) * to;
    return inner;
  }

 private:
  meter* meter_ = nullptr;
  double from_ = 0, to_ = 1;
};

}  // namespace heatmap
