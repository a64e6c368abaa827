// --profile and --coverage: loops of known cycles give those cycles; a
// profile through nested exceptions, tail-chains and a thread switch adds up
// the same whether idle loops run or are spent at once; a start's coverage
// has the Hall handler's drive and not the fault stop, and genhtml reads it;
// the campaign's and the sweep's coverage are their runs' merged.
#include "tool_fixture.h"

#include "Board.h"
#include "tool/Coverage.h"
#include "tool/Profile.h"
#include "tool/TextFiles.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using namespace tooltest;
using sim::tool::ProfileFunction;
using sim::tool::ProfileResult;

const ProfileFunction& named(const std::vector<ProfileFunction>& list, const std::string& name)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const ProfileFunction& f) { return f.name == name; });
    if (it == list.end())
        throw std::runtime_error("no " + name + " in the profile");
    return *it;
}

uint64_t selfSum(const ProfileResult& p)
{
    uint64_t sum = 0;
    for (const auto& [stack, cycles] : p.stacks)
        sum += cycles;
    return sum;
}

TEST(Profile, LoopsOfKnownCyclesGiveThoseCycles)
{
    sim::Board board(PROBE_ELF);
    ASSERT_EQ(board.runUntil("main", 0.1).reason, sim::Stop::Symbol);
    sim::tool::Profiler profiler(board.image(), board.core());
    board.core().setObserver(&profiler);
    uint64_t before = board.core().cycles();
    board.call("probe_spins", {5, 100});
    ProfileResult p = profiler.result(board.core().cycles());
    board.core().setObserver(nullptr);
    ASSERT_EQ(p.cycles, board.core().cycles() - before);
    const uint64_t spins = 5 * (4 * 100 + 1);
    EXPECT_EQ(named(p.functions, "probe_spin").self, spins);
    EXPECT_EQ(named(p.functions, "probe_spin").total, spins);
    EXPECT_EQ(named(p.functions, "probe_spins").total, p.cycles);
    EXPECT_EQ(named(p.functions, "probe_spins").self, p.cycles - spins);
    EXPECT_NE(std::find(p.stacks.begin(), p.stacks.end(), std::pair<std::string, uint64_t>("probe_spins;probe_spin", spins)),
              p.stacks.end());
    EXPECT_EQ(selfSum(p), p.cycles);
}

// The two-thread image: SysTick nests in PendSV, arrives late on its entry,
// tail-chains into it; PendSV switches the stacks; a thread sleeps in WFI.
// The rotor firmware's main loop polls in idle loops the core spends at once.
TEST(Profile, AddsUpTheSameWithIdleLoopsRunOrSpent)
{
    struct Case {
        const char* image;
        double seconds;
        std::vector<std::string> contexts;
    };
    const Case cases[] = {
        {RTOS_ELF, 0.02, {"(main line)", "(asleep)", "PendSV_Handler (exception 14)", "SysTick_Handler (exception 15)"}},
        {ROTORFW_ELF, 0.3, {"(main line)", "SysTick_Handler (exception 15)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        ProfileResult p[2];
        for (bool skip : {false, true}) {
            sim::Board board(c.image);
            board.core().setIdleLoopSkip(skip);
            sim::tool::Profiler profiler(board.image(), board.core());
            board.core().setObserver(&profiler);
            board.runFor(c.seconds);
            p[skip] = profiler.result(board.core().cycles());
            EXPECT_EQ(p[skip].cycles, board.core().cycles());
            EXPECT_EQ(selfSum(p[skip]), p[skip].cycles);
        }
        EXPECT_EQ(p[0].stacks, p[1].stacks);
        for (const std::string& name : c.contexts)
            EXPECT_GT(named(p[1].contexts, name).total, 0u) << name;
    }
}

// The line of `file` (under the source tree) that holds `text`.
uint32_t lineOf(const std::string& file, const std::string& text)
{
    std::istringstream in(read(fs::path(SOURCE_DIR) / file));
    std::string line;
    for (uint32_t n = 1; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos)
            return n;
    throw std::runtime_error(file + " has no '" + text + "'");
}

uint64_t countOf(const sim::tool::Lcov& lcov, const std::string& file, uint32_t line)
{
    const auto& lines = lcov.at((fs::path(SOURCE_DIR) / file).string()).lines;
    auto it = lines.find(line);
    if (it == lines.end())
        throw std::runtime_error(file + ":" + std::to_string(line) + " is no line of code");
    return it->second;
}

bool haveGenhtml() { return std::system("command -v genhtml >/dev/null 2>&1") == 0; }

TEST(Inside, AStartsCoverageRanTheHallHandlersDriveAndNotTheFaultStop)
{
    sim::tool::RunOptions o = fromBooted("inside-start", 22);   // the Hall edges come from 21.5 s
    o.scenario.actions = {at(20, "tap centre")};
    o.profile = o.coverage = o.brief = true;
    sim::tool::RunResult r = sim::tool::run(o);
    ASSERT_EQ(r.exitCode, 0);
    fs::path dir = o.outDir;
    auto files = nlohmann::json::parse(read(dir / "summary.json"))["files"];
    EXPECT_EQ(files, nlohmann::json({{"profile", "profile.txt"}, {"profile_folded", "profile.folded"}, {"coverage", "coverage.info"}}));

    sim::tool::Lcov lcov = sim::tool::parseLcov(read(dir / "coverage.info"), "coverage.info");
    EXPECT_GT(countOf(lcov, "src/hall_entry.cpp", lineOf("src/hall_entry.cpp", "reg(high) = load;")), 0u);
    EXPECT_EQ(countOf(lcov, "src/BLDC.cpp", lineOf("src/BLDC.cpp", "commutation::faultStop(invalid ?")), 0u);
    if (haveGenhtml())
        EXPECT_EQ(shell("genhtml -q -o " + (dir / "html").string() + " " + (dir / "coverage.info").string(), dir).status, 0);

    // The table's self cycles, its last line and the folded stacks add up alike.
    std::istringstream table(read(dir / "profile.txt"));
    uint64_t sum = 0, all = 0;
    bool functions = false;
    for (std::string line; std::getline(table, line);) {
        if (line.find("all (the sum of self)") != std::string::npos)
            all = std::stoull(line);
        else if (functions && !line.empty())
            sum += std::stoull(line);
        functions = functions || line.find("self  share") != std::string::npos;
    }
    std::istringstream folded(read(dir / "profile.folded"));
    uint64_t stacks = 0;
    for (std::string line; std::getline(folded, line);)
        stacks += std::stoull(line.substr(line.rfind(' ') + 1));
    EXPECT_GT(all, 0u);
    EXPECT_EQ(sum, all);
    EXPECT_EQ(stacks, all);
}

TEST(Inside, TracefilesReadBackAndMergeByAddingCounts)
{
    sim::tool::Lcov a{{"/src/a.cpp", {{{3, 2}, {4, 0}}, {{"f", {3, 2}}}}}};
    sim::tool::Lcov b{{"/src/a.cpp", {{{4, 5}}, {{"f", {3, 1}}}}}, {"/src/b.cpp", {{{9, 1}}, {}}}};
    EXPECT_EQ(sim::tool::parseLcov(sim::tool::formatLcov(a), "a.info").at("/src/a.cpp").lines, a["/src/a.cpp"].lines);
    sim::tool::mergeLcov(a, b);
    EXPECT_EQ(a["/src/a.cpp"].lines, (std::map<uint32_t, uint64_t>{{3, 2}, {4, 5}}));
    EXPECT_EQ(a["/src/a.cpp"].functions["f"].second, 3u);
    EXPECT_EQ(a["/src/b.cpp"].lines.at(9), 1u);
    EXPECT_THROW(sim::tool::parseLcov("SF:/x\nDA:one,2\n", "bad.info"), sim::tool::InputError);
}

// Two points of a start; the sweep keeps its points' runs, whose tracefiles
// merged are the sweep's.
TEST(Inside, TheSweepsCoverageIsItsRunsMerged)
{
    fs::path dir = scratch("inside-sweep");
    fs::create_directories(dir);
    fs::path scn = dir / "start.scn";
    sim::tool::writeTextFile(scn, "20s tap centre\n20.3s end\n");
    Outcome o = shell(std::string(ROTORSIM) + " sweep --cache " + cacheDir() + " --jobs 2 --quiet --coverage --grid " +
                          "Motor.sp=2000,3000 --out " + (dir / "out").string() + " " + scn.string(),
                      dir);
    ASSERT_EQ(o.status, 0) << o.err;
    sim::tool::Lcov merged;
    for (const char* point : {"0001", "0002"})
        sim::tool::mergeRunCoverage(merged, (dir / "out" / "points" / point / "run").string());
    sim::tool::Lcov sweep = sim::tool::parseLcov(read(dir / "out" / "coverage.info"), "coverage.info");
    ASSERT_FALSE(sweep.empty());
    for (const auto& [file, f] : merged)
        EXPECT_EQ(sweep.at(file).lines, f.lines) << file;
}

TEST(Inside, TheCampaignsCoverageCountsEachRun)
{
    fs::path dir = scratch("inside-campaign");
    Outcome o = shell(std::string(ROTORSIM) + " campaign --cache " + cacheDir() + " --seed 1 --runs 2 --jobs 2 " +
                          "--coverage --out " + (dir / "out").string(),
                      dir);
    ASSERT_EQ(o.status, 0) << o.err;
    sim::tool::Lcov lcov = sim::tool::parseLcov(read(dir / "out" / "coverage.info"), "coverage.info");
    // SysTick_Handler is entered once a millisecond in each run: 2 runs of at least 3 s.
    const auto& handler = lcov.at((fs::path(SOURCE_DIR) / "src/handlers.cpp").string()).functions;
    auto tick = std::find_if(handler.begin(), handler.end(), [](const auto& f) { return f.first == "SysTick_Handler"; });
    ASSERT_NE(tick, handler.end());
    EXPECT_GT(tick->second.second, 2u * 3000);
    // main was entered before the boot checkpoint, and its loop runs in every run.
    EXPECT_GT(lcov.at((fs::path(SOURCE_DIR) / "src/main.cpp").string()).functions.at("main").second, 0u);
}

}  // namespace
