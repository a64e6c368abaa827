/*
 * Counts how often an instruction began at each halfword of flash, then folds the counts onto
 * source lines and functions through the image's debug information. The counters fill while the
 * core runs; result() only reads them and builds a new Lcov. The free functions write that
 * structure as text, read it back and add one to another, which is how the tracefiles of several
 * runs become one.
 */
#include "Coverage.h"

#include "Profile.h"
#include "Run.h"
#include "TextFiles.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace sim::tool {

Coverage::Coverage(const std::string& image) : image_(Image::load(image, true)), runs_(MemoryMap::kFlashSize / 2) {}

// Adds in one step the runs of instructions reported as idle rounds, under the same flash bound as
// instruction(), so both feed the same counters.
void Coverage::idleRounds(const IdleRounds& r)
{
    for (size_t i = 0; i < r.pcs.size(); ++i)
        if (r.pcs[i] < MemoryMap::kFlashSize)
            runs_[r.pcs[i] / 2] += r.runs(i);
}

Lcov Coverage::result() const
{
    const DebugInfo& debug = image_.debug();
    const std::vector<std::string>& files = debug.sourceFiles();
    Lcov lcov;
    // The highest count in [from, to), not the sum: three instructions run five times give 5, not
    // 15. The second halfword of a longer instruction stays at 0, as none begins there, and so
    // cannot disturb the maximum.
    auto most = [this](uint32_t from, uint32_t to) {
        uint64_t m = 0;
        for (uint32_t a = from; a < to && a < MemoryMap::kFlashSize; a += 2)
            m = std::max(m, runs_[a / 2]);
        return m;
    };
    std::vector<bool> here(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        std::error_code ignored;
        // A relative path is left out, since it would be looked up from whatever directory the
        // tool runs in. With the error code, a failed lookup counts as absent instead of throwing.
        here[i] = std::filesystem::path(files[i]).is_absolute() && std::filesystem::is_regular_file(files[i], ignored);
    }
    for (const LineRange& r : debug.lines()) {
        if (!here[r.file])
            continue;
        // Indexing creates the entry even when the count is 0, so that lines that never ran are
        // listed too. A line may own several address ranges; the busiest one gives its count.
        uint64_t& count = lcov[files[r.file]].lines[r.line];
        count = std::max(count, most(r.from, r.to));
    }
    for (const SourceFunction& f : debug.functions()) {
        if (!here[f.file])
            continue;
        auto& [line, count] = lcov[files[f.file]].functions[functionName(f.name)];
        // Functions that share a name within a file share one entry: 0 means no line yet, then the
        // lowest line is kept, and their counts add up.
        line = line ? std::min(line, f.line) : f.line;
        uint64_t entries = f.from < MemoryMap::kFlashSize ? runs_[f.from / 2] : 0;
        count += std::max<uint64_t>(entries, most(f.from, f.to) > 0);
    }
    return lcov;
}

std::string formatLcov(const Lcov& coverage)
{
    std::ostringstream out;
    for (const auto& [file, f] : coverage) {
        out << "TN:\nSF:" << file << "\n";
        size_t hit = 0;
        for (const auto& [name, at] : f.functions)
            out << "FN:" << at.first << "," << name << "\n";
        for (const auto& [name, at] : f.functions) {
            out << "FNDA:" << at.second << "," << name << "\n";
            hit += at.second > 0;
        }
        out << "FNF:" << f.functions.size() << "\nFNH:" << hit << "\n";
        // The counter is used again, now for the lines that ran.
        hit = 0;
        for (const auto& [line, count] : f.lines) {
            out << "DA:" << line << "," << count << "\n";
            hit += count > 0;
        }
        out << "LF:" << f.lines.size() << "\nLH:" << hit << "\nend_of_record\n";
    }
    return out.str();
}

Lcov parseLcov(const std::string& text, const std::string& where)
{
    Lcov lcov;
    LcovFile* file = nullptr;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        auto fail = [&] { return InputError(where + ":" + std::to_string(number) + ": bad record '" + line + "'"); };
        // "FN:12,main" splits into the tag FN, first "12" and second "main". The split is at the
        // first comma, so a function name may hold further ones.
        size_t colon = line.find(':'), comma = line.find(',');
        std::string tag = line.substr(0, colon), rest = colon == std::string::npos ? "" : line.substr(colon + 1);
        std::string first = comma == std::string::npos ? "" : line.substr(colon + 1, comma - colon - 1);
        std::string second = comma == std::string::npos ? "" : line.substr(comma + 1);
        auto whole = [&](const std::string& digits) {
            // Nineteen digits at most stay below 2^64, so stoull cannot overflow and throw an
            // error of its own.
            if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
                throw fail();
            return std::stoull(digits);
        };
        if (tag == "SF") {
            file = &lcov[rest];
        } else if (tag == "FN" || tag == "FNDA" || tag == "DA") {
            // These records need an SF before them, and end_of_record closes it again. Tags not
            // handled here, such as the totals, are skipped: formatLcov counts them anew.
            if (!file || second.empty())
                throw fail();
            if (tag == "FN")
                file->functions[second].first = uint32_t(whole(first));
            else if (tag == "FNDA")
                file->functions[second].second += whole(first);
            else
                file->lines[uint32_t(whole(first))] += whole(second.substr(0, second.find(',')));
        } else if (tag == "end_of_record") {
            file = nullptr;
        }
    }
    return lcov;
}

void mergeLcov(Lcov& into, const Lcov& more)
{
    for (const auto& [name, f] : more) {
        // Creates the file's entry when `into` lacks it, so merging into an empty Lcov copies
        // `more`.
        LcovFile& to = into[name];
        for (const auto& [line, count] : f.lines)
            to.lines[line] += count;
        for (const auto& [function, at] : f.functions) {
            auto& [line, count] = to.functions[function];
            line = at.first;
            count += at.second;
        }
    }
}

void mergeRunCoverage(Lcov& into, const std::string& folder)
{
    std::string file = (std::filesystem::path(folder) / "coverage.info").string();
    std::error_code ignored;
    // A run without the file adds nothing, but one that parseLcov cannot read throws.
    if (std::filesystem::is_regular_file(file, ignored))
        mergeLcov(into, parseLcov(readScenarioFile(file), file));
}

}  // namespace sim::tool
