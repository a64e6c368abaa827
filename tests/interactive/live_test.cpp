// rotorsim --live under tmux: the start-up greeting in the pane at real time,
// the status line after a centre key, and the terminal as it was after q and
// after Ctrl-C.
#include "board/PanelImage.h"
#include "live/LiveBoard.h"
#include "live/Screen.h"
#include "rsp_client.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

using namespace interactive;
using namespace std::chrono_literals;

// A tmux server of its own (its own socket), one session, one pane.
class Tmux {
public:
    // Tall enough for the whole summary the run prints at its end, unless told otherwise.
    Tmux(const fs::path& dir, const std::string& command, const std::string& size = "-x 110 -y 80")
        : dir_(dir), socket_("rotorsim-test-" + std::to_string(getpid()))
    {
        std::ofstream(dir / "pane.sh") << "stty -g >" << (dir / "before") << "\n"
                                       << command << "\necho exit=$? >" << (dir / "status") << "\nstty -g >"
                                       << (dir / "after") << "\nsleep 60\n";
        tmux("new-session -d -s live " + size + " 'sh " + (dir / "pane.sh").string() + "'");
    }
    ~Tmux() { tmux("kill-server"); }

    std::string capture()
    {
        std::string out;
        FILE* p = popen(("tmux -L " + socket_ + " capture-pane -p -t live").c_str(), "r");
        char buffer[4096];
        for (size_t n; p && (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        if (p)
            pclose(p);
        return out;
    }
    void keys(const std::string& keys) { tmux("send-keys -t live " + keys); }

    // Waits up to `seconds` for the pane to satisfy `test`; the last capture in `pane`.
    bool waitFor(const std::function<bool(const std::string&)>& test, double seconds, std::string& pane)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        do {
            if (test(pane = capture()))
                return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // The run ended, its status written, and the terminal settings the same as before it.
    void expectRestored()
    {
        // The shell makes the file before stty writes into it.
        for (int i = 0; i < 200 && read(dir_ / "after").empty(); ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(read(dir_ / "status"), "exit=0\n");
        EXPECT_EQ(read(dir_ / "after"), read(dir_ / "before")) << "stty settings";
        EXPECT_FALSE(read(dir_ / "before").empty());
    }

private:
    void tmux(const std::string& args) { std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str()); }

    fs::path dir_;
    std::string socket_;
};

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// The pane's panel: the 32 rows inside the frame.
std::string panel(const std::string& pane)
{
    const std::string side = "\u2502";
    std::string out;
    for (const std::string& l : lines(pane))
        if (l.rfind(side, 0) == 0 && l.size() > 2 * side.size())
            out += l.substr(side.size(), l.size() - 2 * side.size()) + "\n";
    return out;
}

std::string status(const std::string& pane)
{
    for (const std::string& l : lines(pane))
        if (l.find(" rpm (true ") != std::string::npos)
            return l;
    return "";
}

bool haveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TEST(Live, ShowsTheGreetingAtRealTimeAndRestoresTheTerminalOnCtrlC)
{
    if (!haveTmux())
        GTEST_SKIP() << "tmux is not installed";
    fs::path dir = scratch("live-greeting");
    std::string greeting = sim::live::halfBlocks(sim::readPanelPng(std::string(REFERENCE_DIR) + "/startup-1-greeting.png"));
    Tmux t(dir, std::string(ROTORSIM) + " --live --out " + (dir / "run").string());
    std::string pane;
    EXPECT_TRUE(t.waitFor([&](const std::string& p) { return panel(p) == greeting; }, 15, pane))
        << "the greeting in half blocks:\n" << greeting << "the pane:\n" << pane;
    // Real time from here on: the program's own start-up (loading the image) is
    // not paced, so time is compared over a stretch of the run.
    auto wallAt = std::chrono::steady_clock::now();
    double simulatedAt = std::stod(status(pane));
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(t.waitFor([](const std::string& p) { return !status(p).empty(); }, 5, pane));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallAt).count();
    // Never ahead of the wall clock; behind it only as far as a loaded machine
    // keeps the process from its share (an unpaced board runs 20 times faster).
    double simulated = std::stod(status(pane)) - simulatedAt;
    EXPECT_LE(simulated, wall + 0.5) << "real time: " << status(pane);
    EXPECT_GE(simulated, wall / 2) << "real time: " << status(pane);

    t.keys("C-c");
    EXPECT_TRUE(t.waitFor([](const std::string& p) { return p.find("run: ") != std::string::npos; }, 10, pane))
        << "the summary after the alternate screen:\n" << pane;
    EXPECT_EQ(panel(pane), "") << "the live screen is gone";
    t.expectRestored();
}

TEST(Live, ACentreKeyStartsTheMotorOnTheStatusLineAndQQuits)
{
    if (!haveTmux())
        GTEST_SKIP() << "tmux is not installed";
    fs::path dir = scratch("live-centre");
    std::string checkpoint = booted();
    Tmux t(dir, std::string(ROTORSIM) + " --live --start-from " + checkpoint + " --at '21s temperature 31.5' --out " +
                    (dir / "run").string());
    std::string pane;
    ASSERT_TRUE(t.waitFor([](const std::string& p) { return status(p).find(" stopped ") != std::string::npos; }, 10,
                          pane)) << pane;
    std::string before = status(pane);
    EXPECT_NE(before.find("    0 rpm (true     0)  sp 3000  mv    0"), std::string::npos) << before;
    EXPECT_TRUE(t.waitFor([](const std::string& p) { return p.find("Disabled") != std::string::npos; }, 5, pane))
        << "the serial report lines:\n" << pane;

    t.keys("Enter");
    EXPECT_TRUE(t.waitFor([](const std::string& p) { return status(p).find(" ramp ") != std::string::npos; }, 5, pane))
        << pane;
    EXPECT_NE(pane.find("tap centre"), std::string::npos);
    EXPECT_TRUE(t.waitFor([](const std::string& p) { return p.find("Enabled") != std::string::npos; }, 5, pane))
        << "the next report says so:\n" << pane;
    EXPECT_EQ(status(pane).find(" mv    0 "), std::string::npos) << "the ramp's pulse width: " << status(pane);

    EXPECT_TRUE(t.waitFor([](const std::string& p) { return status(p).find(" 31.5 C ") != std::string::npos; }, 5, pane))
        << "the scenario's action at its time: " << status(pane);

    t.keys("l l L");   // three keys: two steps up, one down
    EXPECT_TRUE(t.waitFor([](const std::string& p) { return p.find("\nload 0.5 mNm") != std::string::npos; }, 5, pane))
        << pane;
    t.keys("s");
    EXPECT_TRUE(t.waitFor([](const std::string& p) { return p.find("-live.png") != std::string::npos; }, 5, pane))
        << pane;
    bool written = false;
    for (const auto& e : fs::directory_iterator(dir / "run"))
        written = written || e.path().filename().string().find("-live.png") != std::string::npos;
    EXPECT_TRUE(written);

    t.keys("q");
    auto summary = [](const std::string& p) { return p.find("s (after reset, the run's first start)") != std::string::npos; };
    EXPECT_TRUE(t.waitFor(summary, 10, pane)) << pane;
    t.expectRestored();
}

// Under a debugger the live board is drawn while the board runs, at its pace.
TEST(Live, IsDrawnAndPacedWhileADebuggerRunsTheBoard)
{
    if (!haveTmux())
        GTEST_SKIP() << "tmux is not installed";
    fs::path dir = scratch("live-gdb");
    int port = freePort();
    constexpr double kUntil = 60;
    Tmux t(dir, std::string(ROTORSIM) + " --live --gdb " + std::to_string(port) + " --start-from " + booted() +
                    " --until " + std::to_string(kUntil) + " --out " + (dir / "run").string());
    Client c(port);
    ASSERT_EQ(c.ask("?"), "S05");
    c.send("c");
    std::string pane;
    auto runningAt = [&](double after) {
        return t.waitFor([after](const std::string& p) { return !status(p).empty() && std::stod(status(p)) > after; },
                         5, pane);
    };
    ASSERT_TRUE(runningAt(19.5)) << "drawn while running:\n" << pane;
    double first = std::stod(status(pane));
    EXPECT_TRUE(runningAt(first)) << "drawn again as it runs:\n" << pane;
    EXPECT_LT(std::stod(status(pane)), kUntil - 30) << "paced at real time, not flat out to its end";
    c.raw("\x03");
    EXPECT_EQ(c.next(), "T02");
    EXPECT_EQ(c.ask("k"), "OK");
    t.expectRestored();
}

TEST(Live, RestoresTheTerminalWhenTheRunEndsByItself)
{
    if (!haveTmux())
        GTEST_SKIP() << "tmux is not installed";
    fs::path dir = scratch("live-end");
    Tmux t(dir, std::string(ROTORSIM) + " --live --until 0.3 --out " + (dir / "run").string());
    std::string pane;
    EXPECT_TRUE(t.waitFor([](const std::string& p) { return p.find("run: ") != std::string::npos; }, 10, pane)) << pane;
    t.expectRestored();
}

// A terminal too small for the screen would show it wrapped: refused before the
// run, with the size it needs and the size it has.
TEST(Live, ATerminalTooSmallIsRefusedWithTheSizeItNeeds)
{
    if (!haveTmux())
        GTEST_SKIP() << "tmux is not installed";
    fs::path dir = scratch("live-small");
    Tmux t(dir, std::string(ROTORSIM) + " --live --until 0.3 --out " + (dir / "run").string() + " 2>" +
                    (dir / "err").string(),
           "-x 80 -y 24");
    std::string pane;
    EXPECT_TRUE(t.waitFor([&](const std::string&) { return fs::exists(dir / "status"); }, 10, pane)) << pane;
    EXPECT_EQ(read(dir / "status"), "exit=2\n");
    EXPECT_EQ(read(dir / "err"), "rotorsim: --live needs a terminal of at least 98 x 43 characters (columns x lines); "
                                 "this one is 80 x 24\n");
    EXPECT_FALSE(fs::exists(dir / "run"));
}

TEST(LiveScreen, TheSizeCheckNamesWhatIsShort)
{
    sim::live::Size need = sim::live::screenSize(sim::live::LiveBoard::kSerialLines);
    struct Case {
        sim::live::Size have;
        bool enough;
    } cases[] = {{{need.columns, need.rows}, true}, {{200, 100}, true}, {{need.columns - 1, 100}, false},
                 {{200, need.rows - 1}, false}, {{80, 24}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(sim::live::sizeProblem(need, c.have).empty(), c.enough) << c.have.columns << " x " << c.have.rows;
    sim::tool::Sample quiet{};
    sim::Board board(ROTORFW_ELF);
    std::string drawn = sim::live::screen(board.oled(), {quiet, 25, {}, 1}, std::vector<std::string>(6, "x"), "");
    EXPECT_EQ(int(std::count(drawn.begin(), drawn.end(), '\n')), need.rows) << "every line the screen draws";
}

}  // namespace
