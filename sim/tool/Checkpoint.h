// Checkpoint files: the whole board's state at one instant, with the identity of
// the image that made it, so that later runs start from there instead of from
// reset. A checkpoint is refused by a board running another image.
//
// Format: a text header ("rotorsim checkpoint 1", "image <hash> <path>",
// "time <ticks>", "state <bytes>"), one line each, then the state bytes. The
// hash is FNV-1a 64 of the image's flash contents.
#pragma once

#include "Board.h"

#include <stdexcept>
#include <string>

namespace sim::tool {

class CheckpointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string imageIdentity(const Image& image);
void saveCheckpoint(Board& board, const std::string& path);
// Throws CheckpointError naming the file when it cannot be read, is no
// checkpoint, or belongs to another image.
void loadCheckpoint(Board& board, const std::string& path);

}  // namespace sim::tool
