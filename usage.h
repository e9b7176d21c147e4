// usage.h: how the command line is called, for its own help and for the studio's advice
// when there is no display to open a window on.
#pragma once

#include <string_view>

// The arguments of a conversion, after the program's name.
#define SPINDREL_USAGE_ARGUMENTS "input.csv output.pdf"

// The help line, with the program's name as it is printed whatever the name it was started by.
inline constexpr std::string_view usageLine = "SpindrelGUI.exe " SPINDREL_USAGE_ARGUMENTS;
