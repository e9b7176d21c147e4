// opener.h: opening a web page in the default browser, and hearing whether that failed.
#pragma once

#include <QUrl>
#include <chrono>
#include <expected>
#include <functional>

#include "internal/heatmap/error.h"

namespace desktop {

using opened = std::function<void(std::expected<void, heatmap::Error>)>;

// Opens `url` in the default browser and calls `done` once, on the UI thread, with the outcome.
// The desktop's opener (xdg-open) runs as a process of its own, so that its failure is heard
// and its output stays off the studio's standard error. It has failed when it cannot start or
// ends with a status other than 0 within `patience`: the error is the last line it wrote to
// standard error, or its status. One still running by then has handed the page to a browser
// that it waits for. Without that opener, Qt's own is asked, which can only tell that nothing
// was found to start.
void openInBrowser(const QUrl& url, opened done,
                   std::chrono::milliseconds patience = std::chrono::seconds(10));

}  // namespace desktop
