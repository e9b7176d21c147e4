// display.h: opening the studio on a display, and the identity its window shows there.
#pragma once

#include <QIcon>
#include <expected>
#include <string_view>

#include "internal/heatmap/error.h"
#include "usage.h"

namespace desktop {

// The id shared by the desktop entry, the AppStream data and the window.
inline constexpr std::string_view appId = SPINDREL_APP_ID;

inline constexpr std::string_view noDisplayMessage =
    "无法打开桌面窗口：没有可用的图形显示。请在桌面会话中运行，或使用 "
    "spindrel " SPINDREL_USAGE_ARGUMENTS " 转换文件。";

// Whether the platforms that `platform` (QT_QPA_PLATFORM: names separated by ';', each
// perhaps with ":options") selects can reach a display: xcb needs an X11 `display`, the
// Wayland plugins a `wayland` socket name. An empty `platform` is Qt's default, which tries
// both. Other plugins (offscreen, eglfs, vnc, ...) are not judged here.
[[nodiscard]] bool displayAvailable(std::string_view platform, std::string_view display,
                                    std::string_view wayland);

// Called before the QApplication is made. Fails with noDisplayMessage when the environment
// names no display for the platform Qt would use. Otherwise it holds back Qt's platform
// messages while the application is made, and turns the platform plugin's fatal failure,
// which Qt would end with abort(), into noDisplayMessage on standard error and exit status 1.
[[nodiscard]] std::expected<void, heatmap::Error> prepareDisplay();

// Called once the QApplication exists: passes the held messages on, and names the window's
// desktop entry and icon.
void presentApplication();

// The application's mark, as the header draws it, at the usual window icon sizes.
[[nodiscard]] QIcon markIcon();

}  // namespace desktop
