// The boot checkpoint: the board of one image at the end of its start-up,
// saved once in a cache folder under the image's hash and the simulator's
// build ID, so that runs whose scenario starts later skip the start-up. A
// rebuilt image or simulator gets a checkpoint of its own.
//
// The cache is private: a folder of the user's own, mode 0700, never a shared
// temporary one; a cached file is used only when it is a regular file of the
// user's and its checksum is right. A cache that cannot be used or written
// never fails a run: the run boots from reset instead, and says why.
#pragma once

#include "Board.h"

#include <functional>
#include <string>

namespace sim::tool {

// The banner is out and the main loop runs by then.
constexpr double kBootTime = 19.5;

// $XDG_CACHE_HOME/rotorsim, else ~/.cache/rotorsim; empty (no cache) without either.
std::string defaultCacheDir();

using Note = std::function<void(const std::string&)>;

// The path of `image`'s boot checkpoint in `cacheDir`, made first (a run from
// reset to kBootTime, told to `info`) when it is missing; empty, after a word
// to `note`, when the cache cannot be used. Throws InputError for an image
// that cannot be read.
std::string bootCheckpoint(const std::string& image, const std::string& cacheDir, const Note& note, const Note& info);
// Loads the boot checkpoint into `board`, made again when the cached one does
// not load (damaged, or of another build); returns its path, or empty when
// there is none and the board stays at reset.
std::string loadBootCheckpoint(Board& board, const std::string& image, const std::string& cacheDir, const Note& note,
                               const Note& info);

}  // namespace sim::tool
