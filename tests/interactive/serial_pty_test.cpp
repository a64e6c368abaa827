// The serial line on a pseudo-terminal: rotorsim's banner read from the pty
// it names, and bytes written there reaching the UART's receiver a host frame apart.
#include "live/SerialPty.h"
#include "scratch.h"
#include "tool/Checkpoint.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <thread>

namespace {

using namespace interactive;
using namespace std::chrono_literals;

constexpr uint32_t kUartRbr = 0x40008000;

TEST(SerialPty, CarriesTheBannerToAProgramOnThePty)
{
    fs::path dir = scratch("pty-banner");
    fs::path log = dir / "rotorsim.log";
    pid_t sim = startRotorsim({"--serial", "pty", "--pace", "4", "--until", "20", "--quiet", "--out",
                               (dir / "run").string()}, log);
    std::string text, path = waitForLog(log, "serial line on (\\S+)", text);
    ASSERT_FALSE(path.empty()) << text;
    int fd = open(path.c_str(), O_RDONLY | O_NOCTTY);
    ASSERT_GE(fd, 0) << path;
    std::string received;
    pollfd p{fd, POLLIN, 0};
    auto end = std::chrono::steady_clock::now() + 30s;
    // The firmware ends the banner with LF CR, so that pair marks it whole. The deadline bounds
    // the wait for a board that stays silent, and poll's 100 ms timeout lets the loop look at it
    // again.
    while (received.find("\n\r") == std::string::npos && std::chrono::steady_clock::now() < end) {
        char buffer[256];
        if (poll(&p, 1, 100) > 0) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            // 0 or an error means the other end of the pty has closed, so no more can come; the
            // checks below judge what was received.
            if (n <= 0)
                break;
            received.append(buffer, size_t(n));
        }
    }
    close(fd);
    int status = 0;
    // Waits for the process to end before serial.txt is read, so that the file is complete.
    waitpid(sim, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string serial = read(dir / "run" / "serial.txt");
    ASSERT_FALSE(serial.empty());
    std::string banner = serial.substr(0, serial.find('\n'));
    EXPECT_EQ(received.substr(0, received.find("\n\r")), banner) << "the banner, LF CR ended as the firmware sends it";
    EXPECT_EQ(text.find("serial line on"), text.rfind("serial line on")) << "the path is printed once: " << text;
}

// SerialPty::begin wants run controls beside the board; these do nothing, so the tests see the
// serial line alone.
class NoControls : public sim::tool::RunControls {
public:
    void act(sim::tool::Action) override {}
    std::string snapshot(const std::string&) override { return ""; }
    void reset() override {}
    void end() override {}
    std::vector<std::string> faultsOn() const override { return {}; }
};

TEST(SerialPty, TypedBytesReachTheReceiverOneFrameApart)
{
    fs::path dir = scratch("pty-typed");
    std::string checkpoint = booted();
    sim::Board board(ROTORFW_ELF);
    sim::tool::loadCheckpoint(board, checkpoint);
    sim::live::SerialPty pty;
    NoControls controls;
    pty.begin(board, controls);
    int fd = open(pty.path().c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "hi!", 3), 3);
    close(fd);
    // Gives the kernel time to carry the bytes across the pty, as the single poll below has to
    // find all three.
    std::this_thread::sleep_for(50ms);
    pty.poll(board);

    // The host sends at its 115,200 baud; the UART, 2.8 % fast, reads each
    // frame's stop bit 0.92 of a host frame after its start.
    sim::Ticks frame = board.serial().frameTicks();
    // Ten bits a frame (start, eight data, stop): at 115,200 baud about 86.8 us.
    EXPECT_EQ(frame, sim::Clock::fromSeconds(10 / sim::SerialHost::kNominalBaud));
    board.runFor(0.9 * double(frame) / sim::Clock::kTicksPerSecond);
    EXPECT_EQ(board.uart().receiveLevel(), 0u) << "the first frame is still on the line";
    for (size_t n = 1; n <= 3; ++n) {
        // The looks fall at 1.9, 2.9 and 3.9 frames, the stop bits are read at 0.92, 1.92 and
        // 2.92, so each look finds just one byte more.
        board.runFor(double(frame) / sim::Clock::kTicksPerSecond);
        EXPECT_EQ(board.uart().receiveLevel(), n);
    }
    board.runFor(0.01);
    EXPECT_EQ(board.uart().receiveLevel(), 3u) << "the firmware leaves its receiver unread";
    std::string got;
    // Each read of the register takes the oldest byte from the receiver, so three reads give the
    // text in the order typed.
    for (int i = 0; i < 3; ++i)
        got += char(board.read32(kUartRbr));
    EXPECT_EQ(got, "hi!");
}

// Input is queued for the board up to a bound; the rest waits in the pty,
// whose writer the kernel then holds back, and comes once the line has sent.
TEST(SerialPty, InputQueuedForTheBoardIsBounded)
{
    sim::Board board(ROTORFW_ELF);
    sim::tool::loadCheckpoint(board, booted());
    sim::live::SerialPty pty;
    NoControls controls;
    pty.begin(board, controls);
    // Non-blocking, so that a pty too small for the whole text gives a short count and a failed
    // assertion instead of a test that hangs.
    int fd = open(pty.path().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const size_t most = sim::live::SerialPty::kMostQueued;
    std::string typed(most + 1000, 'x');
    ASSERT_EQ(write(fd, typed.data(), typed.size()), ssize_t(typed.size()));
    std::this_thread::sleep_for(50ms);
    testing::internal::CaptureStderr();
    pty.poll(board);
    // The second poll finds the queue full: it must neither take more nor repeat the message.
    pty.poll(board);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(board.serial().queued(), most);
    EXPECT_EQ(said, "rotorsim: serial line: 4096 bytes from " + pty.path() + " wait for the board; the rest waits in the pty\n")
        << "said once";
    // The half frame keeps the look away from a frame boundary. Frames start at 0, 1, ... 1099,
    // which is 1100 bytes gone from the queue: 4096 - 1100 + 1000 = 3996.
    board.runFor(double(board.serial().frameTicks()) * 1099.5 / sim::Clock::kTicksPerSecond);
    pty.poll(board);
    EXPECT_EQ(board.serial().queued(), most - 100) << "1100 frames started, the last 1000 bytes read from the pty";
    close(fd);
}

}  // namespace
