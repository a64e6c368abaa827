// rotorsim campaign as CI and its user run it: the short campaign passes, a
// planted failure is minimised into a scenario that plain rotorsim fails the
// same way, and bad options exit 2 with one line before anything runs.
#include "tool_fixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <sstream>

namespace {

using namespace tooltest;

Outcome campaign(const std::string& args, const fs::path& dir)
{
    return shell(std::string(ROTORSIM) + " campaign --cache " + cacheDir() + " --out " + (dir / "out").string() + " " + args, dir);
}

size_t lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// The events' lines of a campaign scenario: those before its recovery phase, the seed and limits left out.
size_t eventLines(const std::string& scenario)
{
    std::istringstream in(scenario.substr(0, scenario.find("# the recovery")));
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += !line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) && line.find("  seed ") == std::string::npos;
    return n;
}

// What CI runs: a fixed seed, a few dozen runs, two jobs. Every run passes,
// so the key model agrees with the board and the board recovers from every
// fault. The same seed on another number of jobs gives the same runs.
TEST(Campaign, TheShortCampaignPasses)
{
    fs::path dir = scratch("campaign-ci");
    Outcome o = campaign("--seed 1 --runs 24 --jobs 2", dir);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("rotorsim campaign: seed 1, 24 runs, 2 jobs"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("runs passed: 24 of 24"), std::string::npos) << o.out;
    EXPECT_EQ(read(dir / "out" / "campaign.txt"), o.out);
    std::string csv = read(dir / "out" / "campaign.csv");
    EXPECT_EQ(lines(csv), 25u) << csv;
    EXPECT_EQ(csv.find(",FAIL,"), std::string::npos) << csv;
    for (int run = 1; run <= 24; ++run) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d", run);
        EXPECT_TRUE(fs::exists(dir / "out" / "runs" / (std::string(name) + ".scn"))) << name;
        EXPECT_FALSE(fs::exists(dir / "out" / "runs" / name)) << "a passing run's folder is removed";
    }
    EXPECT_TRUE(fs::is_empty(dir / "out" / "failures"));

    // The same seed gives the same runs and figures on one job.
    fs::path again = scratch("campaign-ci-again");
    ASSERT_EQ(shell(std::string(ROTORSIM) + " campaign --cache " + cacheDir() + " --seed 1 --runs 3 --jobs 1 --out " +
                    (again / "out").string(), again).status, 0);
    auto withoutPaths = [](const std::string& csvText, size_t rows) {
        std::istringstream in(csvText);
        std::string kept;
        for (std::string line; rows-- > 0 && std::getline(in, line);)
            kept += line.substr(0, line.rfind(',')) + "\n";
        return kept;
    };
    EXPECT_EQ(withoutPaths(read(again / "out" / "campaign.csv"), 4), withoutPaths(csv, 4));
    for (const char* run : {"0001.scn", "0002.scn", "0003.scn"})
        EXPECT_EQ(read(again / "out" / "runs" / run), read(dir / "out" / "runs" / run)) << run;
}

// A stack limit below what the start-up alone needs fails every run; the
// failure shrinks to fewer events, and plain rotorsim fails the file the same way.
TEST(Campaign, APlantedFailureIsMinimisedIntoAScenarioThatFails)
{
    fs::path dir = scratch("campaign-planted");
    Outcome o = campaign("--seed 1 --runs 1 --jobs 4 --limit stack=100", dir);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_NE(o.out.find("\nstack                  1  "), std::string::npos) << o.out;
    fs::path failure = dir / "out" / "failures" / "0001-stack.scn";
    ASSERT_TRUE(fs::exists(failure)) << o.out;
    std::string minimised = read(failure), original = read(dir / "out" / "runs" / "0001.scn");
    EXPECT_LT(eventLines(minimised), eventLines(original)) << minimised;
    EXPECT_GT(eventLines(original), 0u);
    EXPECT_NE(minimised.find("the invariant \"stack\" fails\n#   stack high-water <= 100 bytes: seen "), std::string::npos)
        << minimised;
    EXPECT_NE(minimised.find("#   build/sim/rotorsim " + failure.string() + "\n"), std::string::npos) << minimised;
    EXPECT_TRUE(fs::exists(dir / "out" / "runs" / "0001")) << "a failing run's folder is kept";
    EXPECT_FALSE(fs::exists(dir / "out" / "minimise")) << "the minimiser's runs are removed";

    Outcome plain = cachedRotorsim("--quiet --brief --out " + (dir / "plain").string() + " " + failure.string(), dir);
    EXPECT_EQ(plain.status, 1) << plain.err;
    EXPECT_NE(plain.err.find("rotorsim: limit broken: stack high-water <= 100 bytes\n"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find("expectation failed"), std::string::npos) << "the recovery still passes\n" << plain.err;
}

// --motor reaches every run: the campaign's, the minimiser's, and the line
// that reproduces a failure.
TEST(Campaign, TheMotorModelReachesEveryRun)
{
    fs::path dir = scratch("campaign-motor");
    Outcome o = campaign("--seed 1 --runs 1 --jobs 4 --minimise 2 --limit stack=100 --motor reference", dir);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    for (const fs::path& run : {dir / "out" / "runs" / "0001", dir / "out" / "failures" / "0001-stack"}) {
        ASSERT_TRUE(fs::exists(run / "summary.json")) << run << "\n" << o.out;
        EXPECT_EQ(nlohmann::json::parse(read(run / "summary.json"))["motor"], "reference") << run;
    }
    fs::path failure = dir / "out" / "failures" / "0001-stack.scn";
    EXPECT_NE(read(failure).find("#   build/sim/rotorsim --motor reference " + failure.string() + "\n"), std::string::npos)
        << read(failure);
}

TEST(Campaign, BadOptionsExit2WithOneLine)
{
    fs::path dir = scratch("campaign-bad");
    struct Case {
        std::string args, message;
    } cases[] = {
        {"--runs 0", "rotorsim campaign: --runs: bad number '0' (expected a whole number 1 to 10000000)"},
        {"--runs 2.5", "rotorsim campaign: --runs: bad number '2.5'"},
        {"--jobs=many", "rotorsim campaign: --jobs: bad number 'many'"},
        {"--seed -1", "rotorsim campaign: --seed: "},
        {"--limit stack", "rotorsim campaign: --limit: expected NAME=VALUE, not 'stack'"},
        {"--limit stack=lots", "rotorsim campaign: --limit: bad value 'lots' for the limit stack"},
        {"--limit speed=5", "rotorsim campaign: --limit: "},
        {"--motor fast", "rotorsim campaign: --motor: 'fast' is neither 'event' nor 'reference'"},
        {"--runs", "rotorsim campaign: --runs needs a value"},
        {"--help=yes", "rotorsim campaign: --help takes no value"},
        {"--verbose", "rotorsim campaign: unknown option '--verbose' (see rotorsim campaign --help)"},
        {"scenario.scn", "rotorsim campaign: 'scenario.scn': the campaign takes options only"},
        {"--image " + (dir / "none.elf").string(), "rotorsim campaign: " + (dir / "none.elf").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome o = campaign(c.args, dir);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(lines(o.err), 1u) << o.err;
        EXPECT_FALSE(fs::exists(dir / "out")) << "nothing ran";
    }
    Outcome help = shell(std::string(ROTORSIM) + " campaign --help", dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: rotorsim campaign [OPTION]..."), std::string::npos) << help.out;
}

}  // namespace
