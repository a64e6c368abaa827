// One rule for settings: a --set on the command line wins over the scenario
// file's own `set` lines for the same variable, and the summary says which
// values were written and where each came from.
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace tooltest;

// Runs the simulator on a tuning scenario and reads back its JSON and text summaries to see which
// of several writes to one variable took effect. Each run goes through tuning(), which gives it a
// scratch directory of its own by name, so one test's runs do not overwrite each other's output.
const std::string kTuning = std::string(SOURCE_DIR) + "/scenarios/tuning.scn";

struct TuningRun {
    Outcome outcome;
    nlohmann::json summary;
    std::string text;
};

// Both summaries are read whatever the exit status. A run that leaves no valid JSON makes the
// parse throw, which fails the test before its status check is reached.
TuningRun tuning(const std::string& name, const std::string& scenario, const std::string& args)
{
    fs::path dir = scratch("settings-" + name);
    Outcome o = cachedRotorsim("--brief --quiet --out " + (dir / "run").string() + " " + scenario + " " + args, dir);
    return {o, nlohmann::json::parse(read(dir / "run" / "summary.json")), read(dir / "run" / "summary.txt")};
}

double settling(const TuningRun& r) { return r.summary["figures"]["settling_time"]["value"].get<double>(); }

TEST(Settings, ASetOnTheCommandLineWinsOverTheScenariosLine)
{
    fs::path kp5 = scratch("settings-kp5") / "kp5.scn";
    fs::create_directories(kp5.parent_path());
    std::string text = read(kTuning);
    // 14 is the length of "set Motor.Kp 2". If the scenario no longer holds that text, find gives
    // npos and replace throws, so the test cannot go on with an unedited copy.
    text.replace(text.find("set Motor.Kp 2"), 14, "set Motor.Kp 5");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // run reads it.
    std::ofstream(kp5) << text;

    TuningRun edited = tuning("edited", kp5.string(), "");
    TuningRun given = tuning("given", kTuning, "--set Motor.Kp=5");
    TuningRun own = tuning("own", kTuning, "");
    ASSERT_EQ(given.outcome.status, 0) << given.outcome.err;
    EXPECT_EQ(settling(given), settling(edited));
    // Without this, the equality above would also hold if Kp had no effect at all.
    EXPECT_NE(settling(given), settling(own)) << "Kp 5 settles otherwise than the scenario's Kp 2";

    const nlohmann::json& s = given.summary["settings"];
    ASSERT_EQ(s.size(), 3u) << s.dump();
    EXPECT_EQ(s[0], nlohmann::json::parse(R"({"name": "Motor.Kp", "value": "5", "where": "--set Motor.Kp=5",
                                              "at": null, "written": true, "overridden_by": null})"));
    EXPECT_EQ(s[1]["where"], kTuning + ":5");
    EXPECT_EQ(s[1]["value"], "2");
    EXPECT_EQ(s[1]["written"], false);
    EXPECT_EQ(s[1]["overridden_by"], "--set Motor.Kp=5");
    EXPECT_EQ(s[2]["name"], "Motor.Ki");
    EXPECT_EQ(s[2]["written"], true);
    EXPECT_NE(given.text.find("  Motor.Kp = 2 (" + kTuning + ":5 at 20.000 s: not written, --set Motor.Kp=5 wins)\n"),
              std::string::npos)
        << given.text;
}

TEST(Settings, AnAtLineIsTheUsersOwnActionAndIsWrittenAtItsTime)
{
    TuningRun r = tuning("at", kTuning, "--set Motor.Ki=3 --at '20s set Motor.Ki 4'");
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.err;
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& x : r.summary["settings"])
        if (x["name"] == "Motor.Ki")
            seen.push_back({x["value"], x["written"]});
    // Order matters: the --set value, the scenario's line it overrides, then the --at action,
    // which is written although --set names the same variable.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"3", true}, {"2", false}, {"4", true}}));
}

}  // namespace
