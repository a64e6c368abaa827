// The build identity of the running program: the linker's build ID (the GNU
// build-ID note the host build links in), read from the program's own note
// segments in memory. It names the build of the models a boot checkpoint was
// saved by, at no cost at run time.
#pragma once

#include <string>

namespace sim::tool {

// The build ID in hex digits; empty when the program was linked without one.
const std::string& buildId();

}  // namespace sim::tool
