// rotorsim's GDB server over its socket, in a run: held at reset until the
// debugger connects, time frozen while halted, Ctrl-C, a bad packet on the
// wire, the run's end heard by a waiting debugger, and a debugger that leaves.
#include "debug/GdbLink.h"
#include "debug/Rsp.h"
#include "rsp_client.h"
#include "tool/Pacer.h"

#include "Variables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace {

using namespace sim;
using namespace sim::debug;
using namespace std::chrono_literals;
using interactive::Client;

// A run flat out covers tens of simulated seconds a wall-clock second: one this
// long is still going when the debugger stops it 30 ms after its continue.
constexpr double kLongRun = 30.0;

struct LinkRun {
    explicit LinkRun(double until, double pace = 0, tool::WallClock* clock = nullptr) : link(0, [](const std::string&) {})
    {
        o.image = ROTORFW_ELF;
        o.outDir = (std::filesystem::path(TOOL_TEST_DIR) / ("link-" + std::to_string(getpid()))).string();
        o.until = until;
        o.pace = pace;
        o.clock = clock;
        o.participants = {&link};
        thread = std::thread([this] { result = tool::run(o); });
    }
    ~LinkRun()
    {
        if (thread.joinable())
            thread.join();
    }
    double time(Client& c)
    {
        auto out = fromHex(c.ask("qRcmd," + toHex(std::string("time"))));
        std::string text(out->begin(), out->end());
        return std::stod(text.substr(text.find("time ") + 5));
    }

    GdbLink link;
    tool::RunOptions o;
    tool::RunResult result;
    std::thread thread;
};

TEST(GdbLink, HeldAtResetFrozenWhileHaltedInterruptedByCtrlCAndLeftToRunOn)
{
    LinkRun run(kLongRun);
    Client c(run.link.port());
    EXPECT_EQ(c.ask("?"), "S05");
    EXPECT_EQ(run.time(c), 0.0) << "held at reset";
    ASSERT_EQ(c.ask("p0f").size(), 8u);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(run.time(c), 0.0) << "no time passes while halted";

    c.raw("$g#00");
    EXPECT_EQ(c.next(false), "-") << "a bad checksum asks for the packet again";
    EXPECT_EQ(c.ask("m"), "E01");
    EXPECT_EQ(c.ask("p0f"), c.ask("p0f"));

    c.send("c");
    std::this_thread::sleep_for(30ms);
    c.raw("\x03");
    EXPECT_EQ(c.next(), "T02") << "Ctrl-C";
    double stopped = run.time(c);
    EXPECT_GT(stopped, 0.0);
    EXPECT_LT(stopped, kLongRun);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(run.time(c), stopped);

    EXPECT_EQ(c.ask("D"), "OK");
    run.thread.join();
    EXPECT_NEAR(run.result.summary.simulated, kLongRun, 1e-6) << "the run went on to its end";
}

// A wall clock that moves only when the run sleeps on it.
class SleepCounter : public tool::WallClock {
public:
    double now() override { return slept; }
    void sleep(double seconds) override
    {
        slept += seconds;
        longest = std::max(longest, seconds);
    }
    double slept = 0, longest = 0;
};

// The debugger runs the board and the pace still holds: the run slept as
// long as the board ran, in pieces short enough to hear Ctrl-C.
TEST(GdbLink, APacedRunIsPacedWhileTheDebuggerRunsTheBoard)
{
    SleepCounter clock;
    constexpr double kUntil = 0.3;
    LinkRun run(kUntil, 1.0, &clock);
    Client c(run.link.port());
    EXPECT_EQ(c.ask("?"), "S05");
    c.send("c");
    EXPECT_EQ(c.next(), "W00");
    run.thread.join();
    EXPECT_NEAR(clock.slept, kUntil, tool::Pacer::kPollSeconds) << "the wall time the pace asked for";
    EXPECT_LE(clock.longest, tool::Pacer::kPollSeconds + 1e-12);
}

// At a slow pace a stretch of the sampling grid takes seconds of wall time:
// Ctrl-C is heard between the pieces of the run's wait.
TEST(GdbLink, CtrlCStopsASlowlyPacedBoardAtOnce)
{
    LinkRun run(kLongRun, 0.001);
    Client c(run.link.port());
    c.send("c");
    std::this_thread::sleep_for(30ms);
    c.raw("\x03");
    EXPECT_EQ(c.next(), "T02") << "the stop reply";
    EXPECT_LT(run.time(c), 0.1) << "100 s of wall time at this pace";
    EXPECT_EQ(c.ask("k"), "OK");
}

std::string monitor(Client& c, const std::string& command)
{
    auto out = fromHex(c.ask("qRcmd," + toHex(command)));
    return out ? std::string(out->begin(), out->end()) : "(not hex)";
}

TEST(GdbLink, MonitorCommandsActOnTheRun)
{
    LinkRun run(kLongRun);
    Client c(run.link.port());
    c.send("c");
    std::this_thread::sleep_for(30ms);
    c.raw("\x03");
    ASSERT_EQ(c.next(), "T02");
    double halted = run.time(c);
    EXPECT_EQ(monitor(c, "tap up"), "tap at " + Clock::format(Clock::fromSeconds(halted)) + "\n");
    EXPECT_EQ(monitor(c, "fault hall-a on").rfind("fault at", 0), 0u);
    std::string shot = monitor(c, "snapshot here");
    EXPECT_TRUE(std::filesystem::exists(shot.substr(6, shot.size() - 7))) << shot;
    EXPECT_NE(monitor(c, "tap sideways").find("sideways"), std::string::npos) << "an error that names the word";
    EXPECT_EQ(monitor(c, "set Motor.Kp 7").rfind("set at", 0), 0u);
    uint32_t kp = sim::variable(sim::Board(ROTORFW_ELF), "Motor.Kp").address, seven = 7;
    char read[32];
    std::snprintf(read, sizeof read, "m%x,4", kp);
    EXPECT_EQ(c.ask(read), toHex(&seven, 4)) << "written into the record at once";
    EXPECT_NE(monitor(c, "set Motor.Kx 7").find("no field 'Kx'"), std::string::npos);
    EXPECT_NE(monitor(c, "expect Motor.Kp 7..7").find("an expectation belongs in the scenario"), std::string::npos);
    EXPECT_NE(monitor(c, "help").find("reset"), std::string::npos);
    EXPECT_EQ(monitor(c, "reset"), "board reset: simulated time 0.000000 s\n");
    EXPECT_EQ(run.time(c), 0.0);
    uint32_t reset = 0;
    sim::Board(ROTORFW_ELF).readBytes(4, &reset, 4);
    reset &= ~1u;
    EXPECT_EQ(c.ask("p0f"), toHex(&reset, 4)) << "the PC at the reset vector";
    EXPECT_EQ(c.ask("k"), "OK");
    run.thread.join();
    EXPECT_LT(run.result.summary.simulated, 0.5) << "killed: the run ended there";
}

// A snapshot's name is one file in the run's folder: one with a slash is an
// error for the debugger, and the run goes on to its end.
TEST(GdbLink, ASnapshotNameWithASlashIsAnErrorAndTheRunGoesOn)
{
    LinkRun run(1.0);
    Client c(run.link.port());
    EXPECT_EQ(monitor(c, "snapshot a/b"), "snapshot: a slash in the name 'a/b' (a name is one file in the run's folder)\n");
    EXPECT_EQ(monitor(c, "time"), "simulated time 0.000000 s\n");
    EXPECT_EQ(c.ask("D"), "OK");
    run.thread.join();
    EXPECT_NEAR(run.result.summary.simulated, 1.0, 1e-6) << "the run went on to its end";
}

TEST(GdbLink, AWaitingDebuggerHearsTheRunEnd)
{
    LinkRun run(0.05);
    Client c(run.link.port());
    c.send("vCont;c");
    EXPECT_EQ(c.next(), "W00");
    EXPECT_EQ(c.next(), "") << "and the connection closes";
}

TEST(GdbLink, ADebuggerThatDropsTheLineLeavesTheBoardRunning)
{
    LinkRun run(0.2);
    {
        Client c(run.link.port());
        EXPECT_EQ(c.ask("s"), "T05");
        EXPECT_EQ(c.ask("?"), "T05");
    }
    run.thread.join();
    EXPECT_NEAR(run.result.summary.simulated, 0.2, 1e-6);
}

}  // namespace
