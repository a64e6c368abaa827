// Checkpoint files that are not exactly what a board wrote: rotorsim refuses
// each with one line and exit status 2, before anything runs.
#include "tool/Checkpoint.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// This process's folder of files, removed when it exits.
fs::path damagedFolder()
{
    struct Folder {
        Folder() : path(fs::path(TOOL_TEST_DIR) / ("damaged-" + std::to_string(getpid())))
        {
            fs::remove_all(path);
            fs::create_directories(path);
        }
        ~Folder() { fs::remove_all(path); }
        fs::path path;
    };
    static const Folder folder;
    return folder.path;
}

Bytes readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

Bytes resealed(Bytes b);
size_t bodyStart(const Bytes& b);

// A checkpoint of the board shortly after main, with a change of `change` made first.
Bytes checkpointAfterMain(const std::function<void(sim::Board&)>& change)
{
    sim::Board board(ROTORFW_ELF);
    board.runUntil("main", 0.01);
    board.runFor(0.002);
    change(board);
    fs::path file = damagedFolder() / "sound.ckpt";
    sim::tool::saveCheckpoint(board, file.string());
    return readAll(file);
}

// A checkpoint of the board shortly after main, made once.
const Bytes& sound()
{
    static const Bytes bytes = checkpointAfterMain([](sim::Board&) {});
    return bytes;
}

// A checkpoint with the I2C controller's fault, an enumeration, set to a
// value past its last enumerator: found where two checkpoints that differ in
// that fault alone differ.
Bytes withFaultOutOfRange()
{
    Bytes faulted = checkpointAfterMain([](sim::Board& b) { b.i2c().setFault(sim::I2cFault::BusError); });
    Bytes b = checkpointAfterMain([](sim::Board& b) { b.i2c().setFault(sim::I2cFault::DeviceAbsent); });
    // The fault is saved as an int: the one place that holds DeviceAbsent in one and BusError in the other.
    auto isFault = [](const Bytes& x, size_t at, sim::I2cFault f) {
        return x.compare(at, 4, Bytes{char(f), 0, 0, 0}) == 0;
    };
    size_t at = bodyStart(b);
    while (at + 4 <= b.size() &&
           !(isFault(b, at, sim::I2cFault::DeviceAbsent) && isFault(faulted, at, sim::I2cFault::BusError)))
        ++at;
    b.at(at) = 9;
    return resealed(b);
}

size_t bodyStart(const Bytes& b) { return b.find('\n', b.find("checksum ")) + 1; }

uint64_t fnv1a(const Bytes& b, size_t from, size_t to, uint64_t hash = 0xcbf29ce484222325ull)
{
    for (size_t i = from; i < to; ++i)
        hash = (hash ^ uint8_t(b[i])) * 0x100000001b3ull;
    return hash;
}

// Gives a changed file a checksum that matches again, as a forger would.
Bytes resealed(Bytes b)
{
    size_t line = b.find("checksum "), body = bodyStart(b);
    uint64_t sum = fnv1a(b, body, b.size(), fnv1a(b, 0, line));
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(sum));
    return b.replace(line + 9, 16, hex);
}

Bytes flip(Bytes b, size_t at, int bit = 0)
{
    b.at(at) = char(b.at(at) ^ (1 << bit));
    return b;
}

Bytes withHeaderLine(const Bytes& b, const std::string& key, const std::string& value)
{
    size_t at = b.find("\n" + key + " ") + 2 + key.size();
    return Bytes(b).replace(at, b.find('\n', at) - at, value);
}

struct Result {
    int status;
    std::string errors;
};

Result runFrom(const Bytes& checkpoint, const std::string& name)
{
    fs::path file = damagedFolder() / (name + ".ckpt"), errors = damagedFolder() / (name + ".err");
    writeAll(file, checkpoint);
    std::string command = std::string(ROTORSIM) + " --image " + ROTORFW_ELF + " --start-from " + file.string() +
                          " --until 1 --quiet --out " + (damagedFolder() / name).string() + " 2>" + errors.string();
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAll(errors)};
}

TEST(CheckpointFile, EveryDamagedCheckpointIsRefusedWithOneLineAndExit2)
{
    const Bytes& good = sound();
    const size_t body = bodyStart(good), state = good.size() - body;
    uint64_t huge = uint64_t(1) << 62;
    Bytes hugeCount = good;
    std::memcpy(&hugeCount[body + 24], &huge, sizeof huge);   // the count of reports, after size, time and armings
    struct Case {
        const char* name;
        Bytes file;
        const char* says;
    };
    const Case cases[] = {
        {"magic", flip(good, 3), "not a rotorsim checkpoint"},
        {"format", withHeaderLine(good, "format", "1"), "checkpoint format 1"},
        {"format-flip", flip(good, good.find("format ") + 7), "checkpoint format 2, this board reads format 3"},
        {"image-hash", flip(good, good.find("image ") + 8), "checksum does not match"},
        {"image-path", flip(good, good.find("\ntime") - 2), "checksum does not match"},
        {"time", flip(good, good.find("time ") + 5), "checksum does not match"},
        {"state-size-up", withHeaderLine(good, "state", std::to_string(state + 1)), "truncated checkpoint"},
        {"state-size-down", withHeaderLine(good, "state", std::to_string(state - 1)), "1 bytes after the state"},
        {"checksum", flip(good, good.find("checksum ") + 12, 1), "checksum"},
        {"newline", flip(good, good.find("\ntime"), 2), "'time' line"},
        {"body-first", flip(good, body), "checksum does not match"},
        {"body-middle", flip(good, body + state / 2, 7), "checksum does not match"},
        {"body-last", flip(good, good.size() - 1, 4), "checksum does not match"},
        {"truncated-header", good.substr(0, body / 2), "header ends early"},
        {"truncated-body", good.substr(0, body + state / 2), "truncated checkpoint"},
        {"one-byte-short", good.substr(0, good.size() - 1), "truncated checkpoint"},
        {"empty", "", "not a rotorsim checkpoint"},
        {"trailing-byte", good + "x", "1 bytes after the state"},
        {"trailing-junk", good + Bytes(4096, '\xff'), "4096 bytes after the state"},
        {"huge-state-size", withHeaderLine(good, "state", "18446744073709551615"), "larger than any board's"},
        {"size-past-64-bits", withHeaderLine(good, "state", "99999999999999999999999"), "bad state"},
        {"huge-count-resealed", resealed(hugeCount), "elements where"},
        {"another-build-resealed", resealed(withHeaderLine(good + "abcd", "state", std::to_string(state + 4))),
         "another build"},
        // The board's last bool (lockedUp_), before the empty lockup text's count and the initial SP.
        {"bool-of-2-resealed", resealed(flip(good, good.size() - 13, 1)), "a truth value of 2"},
        {"enum-past-its-last-resealed", withFaultOutOfRange(), "an index of 9 into a table of 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = runFrom(c.file, c.name);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
        EXPECT_EQ(r.errors.rfind("rotorsim: ", 0), 0u) << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    }
    Result r = runFrom(good, "sound");
    EXPECT_EQ(r.status, 0) << r.errors;
    for (const char* path : {"/nonexistent/x.ckpt", "/"}) {
        int status = std::system((std::string(ROTORSIM) + " --image " + ROTORFW_ELF + " --start-from " + path +
                                  " --until 1 --quiet --out " + (damagedFolder() / "none").string() + " 2>/dev/null")
                                     .c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << path;
    }
}

// Any one bit flipped anywhere in the file: all of them refused.
TEST(CheckpointFile, EverySingleBitFlipIsRefused)
{
    const Bytes& good = sound();
    fs::path file = damagedFolder() / "flip.ckpt";
    sim::Board board(ROTORFW_ELF);
    int refused = 0, tried = 0;
    for (size_t at = 0; at < good.size(); at += good.size() / 97 + 1)
        for (int bit : {0, 3, 6}) {
            writeAll(file, flip(good, at, bit));
            ++tried;
            try {
                sim::tool::loadCheckpoint(board, file.string());
            } catch (const sim::tool::CheckpointError&) {
                ++refused;
            }
        }
    std::printf("%d of %d single-bit flips over the %zu bytes of a checkpoint refused\n", refused, tried, good.size());
    EXPECT_EQ(refused, tried);
    EXPECT_GT(tried, 200);
}

}  // namespace
