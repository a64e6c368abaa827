#include "Checkpoint.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace sim::tool {

namespace {

constexpr const char* kMagic = "rotorsim checkpoint 1";

}  // namespace

std::string imageIdentity(const Image& image)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t b : image.flash())
        hash = (hash ^ b) * 0x100000001b3ull;
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

void saveCheckpoint(Board& board, const std::string& path)
{
    std::vector<uint8_t> state = board.saveState();
    std::ofstream out(path, std::ios::binary);
    out << kMagic << "\nimage " << imageIdentity(board.image()) << ' ' << board.image().path() << "\ntime "
        << board.now() << "\nstate " << state.size() << '\n';
    out.write(reinterpret_cast<const char*>(state.data()), std::streamsize(state.size()));
    if (!out)
        throw CheckpointError(path + ": cannot write the checkpoint");
}

void loadCheckpoint(Board& board, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CheckpointError(path + ": cannot open the checkpoint");
    std::string magic, word, hash, imagePath;
    Ticks time = 0;
    size_t size = 0;
    std::getline(in, magic);
    if (magic != kMagic)
        throw CheckpointError(path + ": not a rotorsim checkpoint");
    in >> word >> hash;
    std::getline(in >> std::ws, imagePath);
    in >> word >> time >> word >> size;
    in.get();
    if (!in)
        throw CheckpointError(path + ": damaged checkpoint header");
    if (hash != imageIdentity(board.image()))
        throw CheckpointError(path + ": saved from another image (" + imagePath + ", " + hash + "), not from " +
                              board.image().path() + " (" + imageIdentity(board.image()) + ")");
    std::vector<uint8_t> state(size);
    in.read(reinterpret_cast<char*>(state.data()), std::streamsize(size));
    if (size_t(in.gcount()) != size)
        throw CheckpointError(path + ": truncated checkpoint");
    try {
        board.restoreState(std::move(state));
    } catch (const std::exception& e) {
        throw CheckpointError(path + ": " + e.what());
    }
    if (board.now() != time)
        throw CheckpointError(path + ": the state's time does not match its header");
}

}  // namespace sim::tool
