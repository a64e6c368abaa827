// --coverage: which source lines of the firmware ran, from the addresses the
// core ran and the image's line table, as an lcov tracefile (coverage.info).
// A line's count is the most times any of its instructions ran; a function's,
// the times its first instruction ran, and at least 1 when any of its code ran
// (a run from a checkpoint may begin inside it: main's loop). Only sources found where the line
// table says are covered: the toolchain's libraries, built elsewhere, are
// left out (their sources are not here to show). The campaign and the sweep merge
// their runs' tracefiles into one (counts add up).
#pragma once

#include "cpu/Observer.h"
#include "image/Image.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim::tool {

struct LcovFile {
    std::map<uint32_t, uint64_t> lines;                                // line: count
    std::map<std::string, std::pair<uint32_t, uint64_t>> functions;    // name: its line, count
};
using Lcov = std::map<std::string, LcovFile>;   // by source file

std::string formatLcov(const Lcov& coverage);
// Throws InputError naming `where` and the line for a record it cannot read.
Lcov parseLcov(const std::string& text, const std::string& where);
void mergeLcov(Lcov& into, const Lcov& more);
// A run's coverage.info in `folder`, if it wrote one, into `into`.
void mergeRunCoverage(Lcov& into, const std::string& folder);

class Coverage : public CoreObserver {
public:
    // Reads the image's sources from its file: throws LoadError.
    explicit Coverage(const std::string& image);

    void instruction(uint32_t pc, uint64_t) override
    {
        if (pc < MemoryMap::kFlashSize)
            ++runs_[pc / 2];
    }
    void exceptionEntry(int, Entry, uint64_t) override {}
    void exceptionReturn(int, uint64_t) override {}
    void asleep(uint64_t, uint64_t) override {}
    void idleRounds(const IdleRounds& spent) override;

    Lcov result() const;

private:
    Image image_;
    std::vector<uint64_t> runs_;   // per halfword of flash: the instructions that began there
};

}  // namespace sim::tool
