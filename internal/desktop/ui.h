// ui.h: the studio window's content: header, side panel, preview column and status line.
#pragma once

#include <QWidget>
#include <memory>

namespace desktop {

class studio;

// The one window of the studio, titled and sized, with its whole element tree built.
std::unique_ptr<QWidget> makeWindow(studio& s);

}  // namespace desktop
