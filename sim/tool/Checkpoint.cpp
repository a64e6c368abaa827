/*
 * Writes a board's state to a file and reads it back. The file is a text header with one keyed
 * line each for magic, format, image, time and state size, then a checksum line, then the raw
 * state bytes. saveCheckpoint and loadCheckpoint must agree on the order of these lines, because
 * Reader takes them strictly one after another. Loading checks the whole file and the image's hash
 * before the board is touched, and failures leave as CheckpointError with the path in front.
 */
#include "Checkpoint.h"

#include "OutputFolder.h"

#include <charconv>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace sim::tool {

namespace {

constexpr const char* kMagic = "rotorsim checkpoint";
constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull;

// `hash` is the value to go on from, so that data in several pieces can be hashed as if it were
// one.
uint64_t fnv1a(const uint8_t* data, size_t size, uint64_t hash = kFnvBasis)
{
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 0x100000001b3ull;
    return hash;
}

uint64_t fnv1a(const std::string& text, uint64_t hash = kFnvBasis)
{
    return fnv1a(reinterpret_cast<const uint8_t*>(text.data()), text.size(), hash);
}

// Always 16 digits, with leading zeros, so that equal hashes are equal as text: 1 gives
// 0000000000000001.
std::string hex64(uint64_t v)
{
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// The header's hash is the start value for the state's, so a change in either part changes the
// sum.
uint64_t checksum(const std::string& header, const std::vector<uint8_t>& state)
{
    return fnv1a(state.data(), state.size(), fnv1a(header));
}

// Reads a checkpoint's lines and bytes, refusing whatever departs from the format.
class Reader {
public:
    Reader(std::string path, std::string bytes) : path_(std::move(path)), bytes_(std::move(bytes)) {}

    [[noreturn]] void fail(const std::string& what) const { throw CheckpointError(path_ + ": " + what); }

    // The next line, which must start with `key` and a space (or be `key` alone
    // when `key` is the whole line); returns the rest.
    std::string line(const std::string& key, bool whole = false)
    {
        size_t end = bytes_.find('\n', next_);
        if (end == std::string::npos)
            fail(whole ? "not a rotorsim checkpoint" : "damaged checkpoint: the header ends early");
        std::string text = bytes_.substr(next_, end - next_);
        next_ = end + 1;
        // The comparison takes in the space after the key, so `state` does not match a line that
        // starts with `stateful`. The line `time 42` gives back `42`.
        if (whole ? text != key : text.compare(0, key.size() + 1, key + ' ') != 0)
            fail(whole ? "not a rotorsim checkpoint" : "damaged checkpoint: expected the '" + key + "' line");
        return whole ? "" : text.substr(key.size() + 1);
    }

    uint64_t number(const std::string& key, int base = 10)
    {
        std::string text = line(key);
        uint64_t v = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v, base);
        // from_chars stops at the first character that does not fit, so `12x` is caught by
        // comparing `end`; a number too large for 64 bits is caught by `error`.
        if (error != std::errc() || end != text.data() + text.size() || text.empty())
            fail("damaged checkpoint: bad " + key + " '" + text + "'");
        return v;
    }

    size_t offset() const { return next_; }
    std::string header(size_t from, size_t to) const { return bytes_.substr(from, to - from); }
    size_t remaining() const { return bytes_.size() - next_; }
    std::vector<uint8_t> rest() const { return {bytes_.begin() + std::ptrdiff_t(next_), bytes_.end()}; }

private:
    std::string path_;
    std::string bytes_;
    size_t next_ = 0;
};

std::string readFile(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw CheckpointError(path + ": a folder, not a checkpoint");
    if (std::filesystem::exists(path, error) && !std::filesystem::is_regular_file(path, error))
        throw CheckpointError(path + ": not a regular file");   // a FIFO would block
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw CheckpointError(path + ": cannot open the checkpoint");
    auto size = uint64_t(std::streamoff(in.tellg()));
    // Checked before the buffer is allocated, so an unrelated huge file costs no memory. The extra
    // 64 KiB leave room for the header.
    if (size > kMaxStateBytes + 64 * 1024)
        throw CheckpointError(path + ": " + std::to_string(size) + " bytes is larger than any checkpoint");
    std::string bytes(size, '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(size));
    if (uint64_t(in.gcount()) != size)
        throw CheckpointError(path + ": cannot read the checkpoint");
    return bytes;
}

}  // namespace

// Only the flash contents count, not the path: an image that was moved or copied keeps its
// identity.
std::string imageIdentity(const Image& image)
{
    return hex64(fnv1a(image.flash().data(), image.flash().size()));
}

void saveCheckpoint(Board& board, const std::string& path)
{
    std::vector<uint8_t> state = board.saveState();
    // Tested before the output is opened, and against the same bound that loading uses, so no file
    // is written that could not be read back for its size.
    if (state.size() > kMaxStateBytes)
        throw CheckpointError(path + ": the board's state of " + std::to_string(state.size()) +
                              " bytes is larger than a checkpoint may be");
    std::ostringstream header;
    header << kMagic << "\nformat " << kCheckpointFormat << "\nimage " << imageIdentity(board.image()) << ' '
           << board.image().path() << "\ntime " << board.now() << "\nstate " << state.size() << '\n';
    OutputFile out(path);
    out.stream() << header.str() << "checksum " << hex64(checksum(header.str(), state)) << '\n';
    out.stream().write(reinterpret_cast<const char*>(state.data()), std::streamsize(state.size()));
    // Has to follow the last write, the state's bytes.
    out.commit();
}

void loadCheckpoint(Board& board, const std::string& path)
{
    Reader in(path, readFile(path));
    in.line(kMagic, true);
    // The format comes before the other fields, since a different format may lay out the rest
    // differently.
    if (uint64_t format = in.number("format"); format != kCheckpointFormat)
        in.fail("checkpoint format " + std::to_string(format) + ", this board reads format " +
                std::to_string(kCheckpointFormat));
    std::string image = in.line("image");
    Ticks time = in.number("time");
    uint64_t size = in.number("state");
    // The checksum covers the header only up to here, as its own line cannot be part of what it
    // sums.
    size_t headerEnd = in.offset();
    uint64_t sum = in.number("checksum", 16);
    if (size > kMaxStateBytes)
        in.fail("damaged checkpoint: a state of " + std::to_string(size) + " bytes is larger than any board's");
    // The size is compared before the checksum so that a file cut short is reported as such, with
    // the bytes present and expected.
    if (in.remaining() < size)
        in.fail("truncated checkpoint: " + std::to_string(in.remaining()) + " of " + std::to_string(size) +
                " state bytes");
    if (in.remaining() > size)
        in.fail("damaged checkpoint: " + std::to_string(in.remaining() - size) + " bytes after the state");
    std::vector<uint8_t> state = in.rest();
    if (checksum(in.header(0, headerEnd), state) != sum)
        in.fail("damaged checkpoint: its checksum does not match its contents");
    // The line holds the hash, a space and the path. Cutting at the first space keeps a path with
    // spaces from mattering.
    std::string hash = image.substr(0, image.find(' '));
    if (hash != imageIdentity(board.image()))
        in.fail("saved from another image (" + image + "), not from " + board.image().path() + " (" +
                imageIdentity(board.image()) + ")");
    // Whatever the board objects to is given the file's path and the type that callers catch.
    try {
        board.restoreState(std::move(state));
    } catch (const std::exception& e) {
        in.fail(e.what());
    }
    // Can only be tested after the restore, because the time inside the state is known once the
    // board holds it.
    if (board.now() != time)
        in.fail("the state's time does not match its header");
}

}  // namespace sim::tool
