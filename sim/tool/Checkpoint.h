// Checkpoint files: the whole board's state at one instant, with the identity of
// the image that made it, so that later runs start from there instead of from
// reset. A checkpoint is refused by a board running another image, and so is
// any file that is not exactly what a board of this build wrote.
//
// Format: a text header of one line each,
//   rotorsim checkpoint
//   format <version>
//   image <hash> <path>
//   time <ticks>
//   state <bytes>
//   checksum <hash>
// then exactly <bytes> state bytes and nothing after them. Hashes are FNV-1a 64
// in 16 hex digits: of the image's flash contents, and of every byte of the
// file but the checksum line. The state may not exceed kMaxStateBytes.
#pragma once

#include "Board.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace sim::tool {

class CheckpointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr int kCheckpointFormat = 3;   // 3: the Hall harness's faults
constexpr uint64_t kMaxStateBytes = uint64_t(256) << 20;

std::string imageIdentity(const Image& image);
void saveCheckpoint(Board& board, const std::string& path);
// Throws CheckpointError, with a one-line message naming the file, when it
// cannot be read, is no checkpoint of this format, is damaged, or belongs to
// another image.
void loadCheckpoint(Board& board, const std::string& path);

}  // namespace sim::tool
