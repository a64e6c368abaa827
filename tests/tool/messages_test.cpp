// What rotorsim says and names tells the truth: a snapshot a person asks for
// is written, in a brief run too, and named; a picture has one name wherever
// the run started.
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace tooltest;
using namespace sim::tool;

// A person at the board asks for a snapshot as the run begins.
class Asker : public Participant {
public:
    void begin(sim::Board&, RunControls& controls) override { answer = snapshotAnswer(controls.snapshot("asked")); }
    std::string answer;
};

TEST(Messages, ASnapshotAskedForIsWrittenAndNamedInABriefRunToo)
{
    for (bool brief : {true, false}) {
        SCOPED_TRACE(brief ? "brief" : "full");
        RunOptions o = fromBooted(brief ? "asked-brief" : "asked-full", 19.6);
        o.brief = brief;
        Asker asker;
        o.participants = {&asker};
        run(o);
        fs::path picture = fs::path(o.outDir) / "display-00019.500s-asked.png";
        EXPECT_EQ(asker.answer, "wrote " + picture.string());
        EXPECT_TRUE(fs::is_regular_file(picture));
        EXPECT_EQ(fs::exists(fs::path(o.outDir) / "display-00019.600s-end.png"), !brief) << "the run's own: not brief";
    }
}

std::set<std::string> pictures(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".png" && e.path().filename() != "telemetry.png")
            names.insert(e.path().filename().string());
    return names;
}

TEST(Messages, APictureHasOneNameFromResetOrFromACheckpoint)
{
    struct Case {
        std::string start;
        size_t startupScreens;
    } cases[] = {{"--from-reset", 5}, {"--from-boot", 0}, {"--start-from " + booted(), 0}};
    fs::path dir = scratch("messages-names");
    std::set<std::string> later = {"display-00020.000s-spinning.png", "display-00020.100s-end.png"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        fs::path out = dir / "out";
        fs::remove_all(out);
        Outcome o = cachedRotorsim("--quiet --until 20.1 --at '20s snapshot spinning' " + c.start + " --out " + out.string(), dir);
        ASSERT_EQ(o.status, 0) << o.err;
        std::set<std::string> names = pictures(out);
        EXPECT_EQ(names.size(), later.size() + c.startupScreens);
        for (const std::string& name : later)
            EXPECT_TRUE(names.count(name)) << name;
    }
}

}  // namespace
