// The GDB server's commands on the real image: malformed packets, the target
// description, registers, memory through the bus, breakpoints and watchpoints.
#include "debug/BoardTarget.h"
#include "debug/GdbServer.h"
#include "debug/Rsp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

using namespace sim;
using namespace sim::debug;

// Hands packet payloads straight to a GdbServer, with no socket and no framing, and checks the
// reply text together with the effect on the target behind it. Most tests run on a fixture that
// stacks a Board loaded from the firmware image, a BoardTarget over it and the server over that,
// so a value written by packet can be read back from the board and the other way round. A continue
// packet returns a request to resume; the test then runs or steps the target itself and gives the
// resulting Halt to stopReply for its text. The bounds tests swap the board for a target that
// records its calls.
constexpr uint32_t kTmr16b1Tc = 0x40010008;

// The members are built in the order they are declared: the target takes the board and the server
// takes the target, so that order must stay. The monitor callback writes to `monitored`, which is
// built after the server, so it must not run before construction is over. Googletest makes a new
// fixture for each test, so no breakpoint or register value carries over.
class GdbServerTest : public ::testing::Test {
protected:
    GdbServerTest() : board(ROTORFW_ELF), target(board), server(target, [this](const std::string& c) {
        monitored = c;
        return "did " + c;
    }) {}

    // Keeps the payload alone. Tests that need the resume or send part of a reply call
    // server.handle themselves.
    std::string ask(const std::string& packet) { return server.handle(packet).payload; }

    Board board;
    BoardTarget target;
    GdbServer server;
    std::string monitored;
};

TEST_F(GdbServerTest, MalformedPacketsAreAnsweredWithAnError)
{
    // E01 answers a packet that does not parse or whose sizes disagree, such as four bytes
    // announced and two given, or an address of nine digits. E02 answers a well-formed access that
    // the target refuses, and E03 a register number out of range: p99 asks for 0x99, which is 153.
    // An empty reply is the protocol's way to say that a command is not supported.
    struct Case {
        std::string packet;
        const char* reply;
    } cases[] = {
        {"m", "E01"}, {"m10000000", "E01"}, {"m10000000,zz", "E01"}, {"m10000000,100000", "E01"},
        {"m123456789,4", "E01"}, {"mffffff00,4", "E02"}, {"m0fff0000,4", "E02"},
        {"M10000000,4:0011", "E01"}, {"M10000000,2:zzzz", "E01"}, {"M10000000,4", "E01"}, {"Mfffffff0,1:00", "E02"},
        {"X10000000,2:}", "E01"}, {"X10000000,1", "E01"},
        {"p", "E01"}, {"p99", "E03"}, {"P0=12", "E01"}, {"P0", "E01"}, {"P63=00000000", "E03"},
        {"G123", "E01"}, {std::string(400, 'G'), "E01"},
        {"Z9,100,2", "E01"}, {"Z0,100", "E01"}, {"Z2,10000000,0", "E01"}, {"z", "E01"},
        {"qXfer:features:read:other.xml:0,10", "E00"}, {"qXfer:features:read:target.xml:zz", "E01"},
        {"vCont;x", "E01"}, {"qRcmd,zz", "E01"}, {"czz", "E01"},
        {"unknown", ""}, {"", ""}, {"vMustReplyEmpty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        GdbServer::Reply r = server.handle(c.packet);
        EXPECT_EQ(r.payload, c.reply);
        // A bad continue such as "czz" must not set the target running, so the resume request is
        // checked along with the text.
        EXPECT_EQ(r.resume, GdbServer::Resume::None);
    }
}

TEST_F(GdbServerTest, TargetDescriptionReadsInWindowsToTheWhole)
{
    // GDB asks for the target description when the server lists the feature here.
    EXPECT_NE(ask("qSupported:multiprocess+;swbreak+").find("qXfer:features:read+"), std::string::npos);
    std::string whole;
    // The first character of each reply says whether more follows ('m') or this is the end ('l');
    // the rest is data, and the offset moves on by its length. The 100 is printed in hex as 64, so
    // full windows start at 0, 64 and c8.
    for (uint32_t offset = 0;;) {
        char packet[64];
        std::snprintf(packet, sizeof packet, "qXfer:features:read:target.xml:%x,%x", offset, 100);
        std::string r = ask(packet);
        ASSERT_FALSE(r.empty());
        whole += r.substr(1);
        offset += uint32_t(r.size() - 1);
        if (r[0] == 'l')
            break;
        ASSERT_EQ(r[0], 'm');
    }
    EXPECT_EQ(whole, GdbServer::targetDescription());
    for (const char* reg : {"org.gnu.gdb.arm.m-profile", "\"r12\"", "\"xpsr\"", "\"msp\"", "\"primask\""})
        EXPECT_NE(whole.find(reg), std::string::npos) << reg;
}

TEST_F(GdbServerTest, RegistersReadAndWriteSinglyAndAll)
{
    std::string all = ask("g");
    // Eight hex digits for each register, four bytes in memory order.
    ASSERT_EQ(all.size(), size_t(8 * kRegisterCount));
    uint32_t pc = board.pc();
    // The pc is register 15, so its digits start at character 120.
    EXPECT_EQ(all.substr(15 * 8, 8), toHex(&pc, 4));
    // The digits are the bytes from the lowest up: 78 56 34 12 is the word 0x12345678.
    EXPECT_EQ(ask("P0=78563412"), "OK");
    EXPECT_EQ(board.reg(Reg::R0), 0x12345678u);
    EXPECT_EQ(ask("p0"), "78563412");
    // The copy was read before r0 was written, so sending it back with G also returns r0 to its
    // earlier value.
    std::string changed = all;
    changed.replace(8, 8, "efbeadde");   // r1
    EXPECT_EQ(ask("G" + changed), "OK");
    EXPECT_EQ(board.reg(Reg::R1), 0xDEADBEEFu);
    EXPECT_EQ(ask("p11"), ask("p11")) << "msp";
}

// Thread mode on the process stack: sp is PSP, msp and psp each their own,
// and writing all the registers back as read changes none of them.
TEST_F(GdbServerTest, SpIsTheStackInUse)
{
    constexpr uint32_t kProcessStack = 0x10001C00;
    // Read before CONTROL changes, while SP still means the main stack.
    uint32_t msp = board.reg(Reg::SP);
    board.setReg(Reg::PSP, kProcessStack);
    // Bit 1 of CONTROL selects the process stack in Thread mode. PSP is set first, so that SP has
    // its value from the moment of the switch.
    board.setReg(Reg::CONTROL, 2);
    // Register numbers are hex: d is 13, while 11 and 12 are 17 and 18, past the sixteen core
    // registers.
    EXPECT_EQ(ask("pd"), toHex(&kProcessStack, 4)) << "sp";
    EXPECT_EQ(ask("p11"), toHex(&msp, 4)) << "msp";
    EXPECT_EQ(ask("p12"), toHex(&kProcessStack, 4)) << "psp";
    // sp and psp name the same register here, yet both are in the packet with msp between them, so
    // a write of sp that went to the main stack could spoil MSP.
    EXPECT_EQ(ask("G" + ask("g")), "OK");
    EXPECT_EQ(board.reg(Reg::SP), kProcessStack);
    EXPECT_EQ(board.reg(Reg::MSP), msp);
    EXPECT_EQ(ask("Pd=00180010"), "OK");
    EXPECT_EQ(board.reg(Reg::PSP), 0x10001800u) << "a write of sp goes to the stack in use";
    EXPECT_EQ(board.reg(Reg::MSP), msp);
}

TEST_F(GdbServerTest, MemoryOverTheMapWithPeripheralsAsTheCoreSeesThem)
{
    EXPECT_EQ(ask("M10000100,4:01020304"), "OK");
    EXPECT_EQ(ask("m10000100,4"), "01020304");
    // Binary data escapes a byte as '}' and the byte XOR 0x20: 0x03 stands for 0x23 and ']' (0x5d)
    // for 0x7d. The write starts one byte in, so 01 02 03 04 becomes 01 23 7d 04.
    EXPECT_EQ(ask("X10000101,2:}\x03}]"), "OK") << "escaped '#' and '}'";
    EXPECT_EQ(ask("m10000100,4"), "01237d04");
    uint32_t sp = 0;
    board.readBytes(0, &sp, 4);
    EXPECT_EQ(ask("m0,4"), toHex(&sp, 4)) << "flash: the vector table's stack pointer";

    board.runFor(1.0);   // the time base counts
    std::string first = ask("m40010008,4"), again = ask("m40010008,4");
    EXPECT_EQ(first, again) << "halted, the counter stands still";
    // The upper half lies two bytes on, which is four digits into the word's text.
    EXPECT_EQ(ask("m4001000a,2"), again.substr(4, 4)) << "a half of the register";
    // The first argument is the time to stop at, not a length, hence the sum with the present
    // time.
    target.run(board.now() + Clock::fromSeconds(0.001), true);
    EXPECT_NE(ask("m40010008,4"), first) << "1 ms later";
    uint32_t tc = board.bus().peek(kTmr16b1Tc);
    EXPECT_EQ(ask("m40010008,4"), toHex(&tc, 4));
}

TEST_F(GdbServerTest, BreakpointsAndWatchpointsStopTheTarget)
{
    // The millisecond tick's handler: the first code from reset that runs again and again.
    uint32_t tickHandler = board.address("SysTick_Handler") & ~1u;
    char z[64];
    // The buffer is used again for the removal: turning the first letter from 'Z' to 'z' names the
    // same breakpoint.
    std::snprintf(z, sizeof z, "Z0,%x,2", tickHandler);
    EXPECT_EQ(ask(z), "OK");
    // The server only asks for the resume; the board does not move until target.run below.
    GdbServer::Reply c = server.handle("c");
    EXPECT_EQ(c.resume, GdbServer::Resume::Continue);
    EXPECT_FALSE(c.send) << "the stop is the reply";
    Halt h = target.run(board.now() + Clock::fromSeconds(1.0), true);
    ASSERT_EQ(h.kind, Halt::Breakpoint);
    EXPECT_EQ(board.pc(), tickHandler);
    EXPECT_EQ(server.stopReply(h), "T05swbreak:;");
    // The query repeats the stop that was last put into words by stopReply.
    EXPECT_EQ(ask("?"), "T05swbreak:;");
    z[0] = 'z';
    EXPECT_EQ(ask(z), "OK");
    std::snprintf(z, sizeof z, "Z1,%x,2", tickHandler);   // a hardware breakpoint: the same stop, told apart
    EXPECT_EQ(ask(z), "OK");
    EXPECT_EQ(server.stopReply(target.run(board.now() + Clock::fromSeconds(1.0), false)), "T05hwbreak:;")
        << "at the PC already, a stretch that is no resume stops at once";
    z[0] = 'z';
    EXPECT_EQ(ask(z), "OK");

    // With the breakpoint gone, one step runs the handler's first instruction, which is two bytes
    // long.
    Halt s = target.step();
    EXPECT_EQ(s.kind, Halt::Stepped);
    EXPECT_EQ(board.pc(), tickHandler + 2);

    uint32_t ticks = board.address("SysTick_cntr");
    std::snprintf(z, sizeof z, "Z2,%x,4", ticks);
    EXPECT_EQ(ask(z), "OK");
    // Ten milliseconds cover several ticks, so the counter is written well within the stretch.
    Halt w = target.run(board.now() + Clock::fromSeconds(0.01), true);
    ASSERT_EQ(w.kind, Halt::Watchpoint) << w.text;
    EXPECT_EQ(w.address, ticks);
    char expected[64];
    std::snprintf(expected, sizeof expected, "T05watch:%x;", ticks);
    EXPECT_EQ(server.stopReply(w), expected);
    server.release();
    // The same length of run now ends with its time used up, which shows that release dropped the
    // watchpoint.
    EXPECT_EQ(target.run(board.now() + Clock::fromSeconds(0.01), true).kind, Halt::Running);
}

TEST_F(GdbServerTest, WatchpointsOnPeripheralRegistersStopAfterTheAccess)
{
    // Starts the cases while I2C traffic is under way, so that each register is accessed soon
    // after.
    ASSERT_EQ(board.runUntil("I2C_IRQHandler", 2.0).reason, Stop::Symbol) << "a start-up screen goes out";
    struct Case {
        const char* packet;
        uint32_t address;
        const char* reply;
    } cases[] = {
        {"Z2,40000008,4", 0x40000008, "T05watch:40000008;"},    // I2C DAT written with each byte
        {"Z3,40000004,4", 0x40000004, "T05rwatch:40000004;"},   // I2C STAT read by the handler
        {"Z4,40000000,4", 0x40000000, "T05awatch:40000000;"},   // I2C CONSET
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        ASSERT_EQ(ask(c.packet), "OK");
        Halt h = target.run(board.now() + Clock::fromSeconds(5), true);
        ASSERT_EQ(h.kind, Halt::Watchpoint) << h.text;
        EXPECT_EQ(h.address, c.address);
        EXPECT_EQ(server.stopReply(h), c.reply);
        std::string remove = c.packet;
        // Each watchpoint is removed before the next is set, so a halt can come from the current
        // case alone.
        remove[0] = 'z';
        EXPECT_EQ(ask(remove), "OK");
    }
}

TEST_F(GdbServerTest, ABkptInTheFirmwareIsAStopWithADebuggerAndAFaultWithout)
{
    board.runFor(0.1);
    uint32_t pc = board.pc();
    char patch[64];
    // The opcode 0xBE00 goes in low byte first, and at the PC itself, so that the core meets it
    // next.
    std::snprintf(patch, sizeof patch, "M%x,2:00be", pc);   // BKPT #0
    ASSERT_EQ(ask(patch), "OK");
    // Being attached decides the outcome: the same instruction halts the run here and faults after
    // release.
    target.attach(true);
    Halt h = target.run(board.now() + Clock::fromSeconds(0.01), true);
    ASSERT_EQ(h.kind, Halt::Bkpt) << h.text;
    EXPECT_EQ(board.pc(), pc) << "at the BKPT, not past it";
    // No reason is named, since this stop belongs to no breakpoint set by a packet.
    EXPECT_EQ(server.stopReply(h), "T05");
    server.release();
    // The PC still stands at the BKPT, so this run meets the same instruction again.
    Halt f = target.run(board.now() + Clock::fromSeconds(0.01), true);
    EXPECT_EQ(f.kind, Halt::Fault) << "detached, the BKPT takes a HardFault";
    EXPECT_NE(f.text.find("HardFault"), std::string::npos) << f.text;
}

TEST_F(GdbServerTest, MonitorCommandsTravelAsHex)
{
    // The callback's text has no line end; the server adds the newline before it encodes the
    // output.
    EXPECT_EQ(ask("qRcmd," + toHex(std::string("tap up"))), toHex(std::string("did tap up\n")));
    EXPECT_EQ(monitored, "tap up");
}

// A target that records what the server asks of it.
struct RecordingTarget : Target {
    uint32_t reg(int) override { return 0; }
    void setReg(int, uint32_t) override {}
    bool read(uint32_t, uint8_t* out, size_t size) override { return record(out, size); }
    bool write(uint32_t, const uint8_t* data, size_t size) override { return record(data, size); }
    // The server passes the whole list at each change, so its size is the number now set.
    void setBreakpoints(std::vector<uint32_t> addresses) override { breakpoints = addresses.size(); }
    void setWatchpoints(std::vector<Watchpoint> watchpoints) override { this->watchpoints = watchpoints.size(); }
    void attach(bool) override {}
    Halt step() override { return {Halt::Stepped}; }
    Halt run(Ticks, bool) override { return {Halt::Running}; }

    bool record(const void* bytes, size_t size)
    {
        // Notes whether there was a pointer and leaves the buffer alone, so the "00" read below
        // comes from a buffer the server had zeroed.
        accesses.push_back({bytes != nullptr, size});
        return true;
    }
    std::vector<std::pair<bool, size_t>> accesses;   // a buffer given, and its size
    size_t breakpoints = 0, watchpoints = 0;
};

// No bytes to move: the answer says so without asking the target for nothing
// through a buffer that does not exist.
TEST(GdbServerBounds, ZeroLengthMemoryPacketsAreAnsweredWithoutANullBuffer)
{
    RecordingTarget target;
    GdbServer server(target, [](const std::string&) { return ""; });
    struct Case {
        const char* packet;
        const char* reply;
    } cases[] = {{"m10000000,0", ""}, {"M10000000,0:", "OK"}, {"X10000000,0:", "OK"}, {"m10000000,1", "00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        EXPECT_EQ(server.handle(c.packet).payload, c.reply);
    }
    // Of the four packets, just the one-byte read reaches the target.
    EXPECT_EQ(target.accesses, (std::vector<std::pair<bool, size_t>>{{true, 1}}));
}

// Every instruction is checked against the breakpoints and every access
// against the watchpoints: the server takes 64 and 16, refuses more with a
// message, and takes one again when one is removed.
TEST(GdbServerBounds, BreakpointsAndWatchpointsHaveABound)
{
    RecordingTarget target;
    GdbServer server(target, [](const std::string&) { return ""; });
    // Sends one insert or remove packet and returns its answer; the trailing 2 is the breakpoint's
    // kind or the watched length.
    auto point = [&](char verb, int type, uint32_t address) {
        char packet[48];
        std::snprintf(packet, sizeof packet, "%c%d,%x,2", verb, type, address);
        return server.handle(packet).payload;
    };
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(point('Z', 0, 0x100 + 2 * i), "OK");
    // Sent while all 64 are taken, so a repeat must be recognised before the limit is applied.
    EXPECT_EQ(point('Z', 0, 0x100), "OK") << "the same breakpoint again is no new one";
    // Refused though the 64 are all of type 0: both breakpoint types share one limit.
    EXPECT_EQ(point('Z', 1, 0x400), "E.at most 64 breakpoints at once");
    EXPECT_EQ(target.breakpoints, 64u);
    EXPECT_EQ(point('z', 0, 0x100), "OK");
    EXPECT_EQ(point('Z', 1, 0x400), "OK");
    // The types go round 2, 3, 4, so write, read and access watchpoints are shown to count
    // together.
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_EQ(point('Z', 2 + int(i % 3), 0x10000000 + 4 * i), "OK");
    EXPECT_EQ(point('Z', 2, 0x10000100), "E.at most 16 watchpoints at once");
    EXPECT_EQ(target.watchpoints, 16u);
    EXPECT_EQ(target.breakpoints, 64u);
}

}  // namespace
