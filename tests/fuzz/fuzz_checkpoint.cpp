// Fuzz target of checkpoints on the rotorfw image. The first byte chooses
// what the rest is: a whole checkpoint file (its header and checksum read
// first), or the state bytes alone, restored as a file with a good checksum
// would restore them, so that the fuzzer reaches every part's restore.
// Any input restores or is refused with one error; a restored board runs.
#include "Board.h"
#include "rotorfw_image.h"
#include "Checkpoint.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    sim::Board board(rotorfwImage());
    try {
        if (data[0] & 1) {
            int fd = memfd_create("checkpoint", 0);
            if (write(fd, data + 1, size - 1) != ssize_t(size - 1))
                std::abort();
            sim::tool::loadCheckpoint(board, "/proc/self/fd/" + std::to_string(fd));
            close(fd);
        } else {
            board.restoreState(std::vector<uint8_t>(data + 1, data + size));
        }
    } catch (const std::exception&) {
        return 0;
    }
    board.runFor(0.0002);
    return 0;
}
