// The firmware image rotorsim runs unless told otherwise: the one installed
// beside it (PREFIX/share/rotorsim/rotorfw.elf for PREFIX/bin/rotorsim), else
// the one its build made.
#pragma once

#include <string>

namespace sim::tool {

std::string defaultImage();

}  // namespace sim::tool
