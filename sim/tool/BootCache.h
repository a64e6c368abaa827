// The boot checkpoint: the board of one image at the end of its start-up,
// saved once in a cache folder under the image's hash (and the simulator's),
// so that runs whose scenario starts later skip the start-up. A rebuilt image
// or simulator gets a checkpoint of its own.
#pragma once

#include <functional>
#include <string>

namespace sim::tool {

// The banner is out and the main loop runs by then.
constexpr double kBootTime = 19.5;

// $XDG_CACHE_HOME/rotorsim, else ~/.cache/rotorsim.
std::string defaultCacheDir();

// The path of `image`'s boot checkpoint in `cacheDir`, made first (a run from
// reset to kBootTime) when it is missing. Throws InputError when the folder
// cannot be written.
std::string bootCheckpoint(const std::string& image, const std::string& cacheDir,
                           const std::function<void(const std::string&)>& note);
// Drops a cached checkpoint that could not be restored, so that the next call makes it again.
void forgetBootCheckpoint(const std::string& path);

}  // namespace sim::tool
