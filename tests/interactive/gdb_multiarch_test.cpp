// A session of Debian's gdb-multiarch against rotorsim --gdb on the real image,
// in batch mode: a breakpoint after a start, the motor record, steps, a
// watchpoint that an up key triggers, and a timer read by its macro twice with
// time between.
#include "scratch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using namespace interactive;
using namespace std::chrono_literals;

// Plays a scripted gdb session against a running rotorsim and judges it by the transcript alone.
// The simulator starts first, its log yields the port, the port goes into the script, and gdb runs
// to its end before the simulator is waited for. This helper then collects the first capture group
// of each match, in order of appearance, so that readings printed at different moments of the
// session can be compared.
std::vector<std::string> all(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> out;
    std::regex re(pattern);
    for (auto m = std::sregex_iterator(text.begin(), text.end(), re); m != std::sregex_iterator(); ++m)
        out.push_back((*m)[1]);
    return out;
}

// The printed labels "pc" and "tc" are what the test searches for, so script and patterns must
// change together. Each breakpoint or watchpoint is deleted before the next continue that should
// not stop on it.
constexpr const char* kSession = R"(set pagination off
set confirm off
target remote :PORT
monitor tap centre
break vBLDC_Commutate if Motor.Enable
continue
monitor time
print Motor
printf "pc %#x\n", $pc
stepi
stepi
stepi
printf "pc %#x\n", $pc
delete
watch Motor.sp
monitor tap up
continue
delete
printf "tc %u\n", TMR16B1->TC
printf "tc %u\n", TMR16B1->TC
tbreak vBLDC_RPMTimeout
continue
printf "tc %u\n", TMR16B1->TC
monitor time
detach
)";

TEST(GdbMultiarch, BreakPrintStepWatchAndReadATimerOnTheRealImage)
{
    if (std::system("command -v gdb-multiarch >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gdb-multiarch is not installed";
    fs::path dir = scratch("gdb");
    std::string checkpoint = booted();
    fs::path log = dir / "rotorsim.log";

    // Port 0 lets the system choose a free port, which is why the real one has to be read from the
    // log.
    pid_t sim = startRotorsim(
        {"--gdb", "0", "--start-from", checkpoint, "--until", "21", "--quiet", "--out", (dir / "run").string()}, log);
    std::string text, port = waitForLog(log, "127\\.0\\.0\\.1:(\\d+)", text);
    ASSERT_FALSE(port.empty()) << text;

    std::string session = std::regex_replace(kSession, std::regex("PORT"), port);
    std::ofstream(dir / "session.gdb") << session;
    fs::path transcript = dir / "transcript.txt";
    // The -nx option keeps a user's gdb start-up files from changing the session, and both output
    // streams go to the transcript.
    std::string command = "gdb-multiarch -nx -batch -x " + (dir / "session.gdb").string() + " " ROTORFW_ELF " >" +
                          transcript.string() + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    int status = 0;
    waitpid(sim, &status, 0);
    // The script ends with detach, so the simulator should carry on alone to its --until time and
    // exit with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "left to run to its end after the detach";

    std::string out = read(transcript);
    SCOPED_TRACE(out);
    EXPECT_NE(out.find("Breakpoint 1, vBLDC_Commutate"), std::string::npos);
    // $1 is gdb's name for the first value shown by print, here the Motor record at the
    // breakpoint.
    EXPECT_TRUE(std::regex_search(out, std::regex("\\$1 = \\{Kp = 2, .*sp = 3000, .*Enable = 1")));
    auto pcs = all(out, "pc (0x[0-9a-f]+)");
    ASSERT_EQ(pcs.size(), 2u);
    // Three stepi commands over 2-byte instructions move the pc by 6, which holds only while none
    // of them branches.
    EXPECT_EQ(std::stoul(pcs[1], nullptr, 16), std::stoul(pcs[0], nullptr, 16) + 6) << "three 16-bit instructions";
    EXPECT_NE(out.find("Old value = 3000\nNew value = 3050"), std::string::npos) << "the up key's 50 rpm";
    auto tc = all(out, "tc (\\d+)");
    ASSERT_EQ(tc.size(), 3u);
    EXPECT_EQ(tc[0], tc[1]) << "halted, the counter stands still";
    // The first two readings come from one halt; the third follows a continue to the temporary
    // breakpoint, so time has passed.
    EXPECT_NE(tc[1], tc[2]) << "at the next speed time-out check, in a unit that has the macro";
    auto times = all(out, "simulated time ([0-9.]+) s");
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GT(std::stod(times[0]), 19.5) << "stopped after the start";
    EXPECT_GT(std::stod(times[1]), std::stod(times[0]));
    EXPECT_NE(out.find("Inferior 1 (Remote target) detached"), std::string::npos);
}

}  // namespace
