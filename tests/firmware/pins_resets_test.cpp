// The real image against the chip's resets and pin functions: each reset
// release and pin-function write the image makes is taken away in turn (a bus
// filter drops or changes that write), and the block behind it must stop, with
// one report naming the register. The pins the image leaves at their reset
// values (the Hall lines, the LED) are set wrong instead.
#include "Board.h"
#include "MotorBoard.h"
#include "Variables.h"
#include "bench/HallLatency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

using fixture::kIocon;

constexpr uint32_t kPresetCtrl = 0x40048004, kUartLsr = 0x40008014;
constexpr uint32_t kHalfCycle = 900, kGateOff = 0xFFFF;
constexpr double kBannerDone = 16.5;   // seconds after reset

enum class Block { I2c, Gate, SerialOut, SerialIn, Hall, Key, Led };

struct Change {
    const char* name;
    uint32_t address;
    uint32_t mask, match;   // the image's write with (value & mask) == match ...
    std::optional<uint32_t> becomes;   // ... is dropped (nullopt) or written as this
    bool atReset;           // no such write: the word is set to `becomes` at reset instead
    Block block;
    int index;              // the gate (bridge order), the key or the Hall line
    sim::ReportKind kind;
    const char* reg;        // the report names it
};

constexpr uint32_t kFunction = 0x7;

const Change kChanges[] = {
    {"PresetctrlI2c", kPresetCtrl, 0x2, 0x2, std::nullopt, false, Block::I2c, 0, sim::ReportKind::InReset, "I2C"},
    {"SclPio0_4", kIocon + 0x30, kFunction, 1, std::nullopt, false, Block::I2c, 0, sim::ReportKind::PinFunction, "PIO0_4"},
    {"SdaPio0_5", kIocon + 0x34, kFunction, 1, std::nullopt, false, Block::I2c, 0, sim::ReportKind::PinFunction, "PIO0_5"},
    {"TxdPio1_7", kIocon + 0xA8, kFunction, 1, std::nullopt, false, Block::SerialOut, 0, sim::ReportKind::PinFunction, "PIO1_7"},
    {"RxdPio1_6", kIocon + 0xA4, kFunction, 1, std::nullopt, false, Block::SerialIn, 0, sim::ReportKind::PinFunction, "PIO1_6"},
    {"Gate1HighPio0_1", kIocon + 0x10, kFunction, 2, std::nullopt, false, Block::Gate, 0, sim::ReportKind::PinFunction, "PIO0_1"},
    {"Gate1LowR_Pio0_11", kIocon + 0x74, kFunction, 3, std::nullopt, false, Block::Gate, 1, sim::ReportKind::PinFunction, "R_PIO0_11"},
    {"Gate2HighPio0_8", kIocon + 0x60, kFunction, 2, std::nullopt, false, Block::Gate, 2, sim::ReportKind::PinFunction, "PIO0_8"},
    {"Gate2LowPio0_9", kIocon + 0x64, kFunction, 2, std::nullopt, false, Block::Gate, 3, sim::ReportKind::PinFunction, "PIO0_9"},
    {"Gate3HighR_Pio1_1", kIocon + 0x7C, kFunction, 3, std::nullopt, false, Block::Gate, 4, sim::ReportKind::PinFunction, "R_PIO1_1"},
    {"Gate3LowR_Pio1_2", kIocon + 0x80, kFunction, 3, std::nullopt, false, Block::Gate, 5, sim::ReportKind::PinFunction, "R_PIO1_2"},
    // The key pins written without their pull-up (0x20), or with another function.
    {"CentreKeyNoPullUp", kIocon + 0x00, ~0u, 0x30, 0x20, false, Block::Key, sim::Joystick::Centre, sim::ReportKind::PinFunction, "PIO2_6"},
    {"CentreKeyFunction1", kIocon + 0x00, ~0u, 0x30, 0x31, false, Block::Key, sim::Joystick::Centre, sim::ReportKind::PinFunction, "PIO2_6"},
    {"UpKeyNoPullUp", kIocon + 0x20, ~0u, 0x30, 0x20, false, Block::Key, sim::Joystick::Up, sim::ReportKind::PinFunction, "PIO2_7"},
    {"DownKeyNoPullUp", kIocon + 0x24, ~0u, 0x30, 0x20, false, Block::Key, sim::Joystick::Down, sim::ReportKind::PinFunction, "PIO2_8"},
    {"RightKeyNoPullUp", kIocon + 0x54, ~0u, 0x30, 0x20, false, Block::Key, sim::Joystick::Right, sim::ReportKind::PinFunction, "PIO2_9"},
    {"LeftKeyNoPullUp", kIocon + 0x58, ~0u, 0x30, 0x20, false, Block::Key, sim::Joystick::Left, sim::ReportKind::PinFunction, "PIO2_10"},
    {"HallAPio2_0", kIocon + 0x08, 0, 0, 0xD1, true, Block::Hall, 0, sim::ReportKind::PinFunction, "PIO2_0"},
    {"HallBPio2_1", kIocon + 0x28, 0, 0, 0xD1, true, Block::Hall, 1, sim::ReportKind::PinFunction, "PIO2_1"},
    {"HallCPio2_2", kIocon + 0x5C, 0, 0, 0xD1, true, Block::Hall, 2, sim::ReportKind::PinFunction, "PIO2_2"},
    {"LedPio0_7", kIocon + 0x50, 0, 0, 0xD1, true, Block::Led, 0, sim::ReportKind::PinFunction, "PIO0_7"},
};

// The board, run from reset, with the checks of what each block does.
class Blocks {
public:
    explicit Blocks(const Change* change = nullptr) : board_(ROTORFW_ELF)
    {
        if (!change)
            return;
        if (change->atReset) {
            board_.write32(change->address, *change->becomes);
            return;
        }
        board_.bus().writeFilter = [c = *change](uint32_t address, uint32_t& value) {
            if (address != c.address || (value & c.mask) != c.match)
                return true;
            if (c.becomes)
                value = *c.becomes;
            return c.becomes.has_value();
        };
    }

    sim::Board& board() { return board_; }

    // Past vBLDC_Init, I2CInit and the display's first frames.
    void bootPastInit() { board_.runFor(1.0); }
    // Past joystick_init and UARTInit: the keys are armed, the UART is set up.
    void bootPastKeys()
    {
        ASSERT_EQ(board_.runUntil("joystick_init", 15).reason, sim::Stop::Symbol);
        board_.runFor(0.2);
    }
    // Past the banner: the main loop acts on the keys.
    void bootPastBanner() { board_.runFor(kBannerDone - board_.seconds()); }

    // A byte on the bus some device acknowledged.
    bool i2cWorks()
    {
        for (const std::string& t : board_.i2c().transactions())
            if (t.find('+') != std::string::npos)
                return true;
        return false;
    }

    // A half-cycle match on the gate's channel reaches the bridge as half on-time.
    bool gateWorks(int gate)
    {
        uint32_t reg = bench::kGateRegs[gate];
        board_.write32(reg, kHalfCycle);
        sim::Ticks now = board_.now();
        sim::Bridge::Drive d = board_.bridge().drive(now, now + sim::Clock::fromSeconds(1e-3));
        board_.write32(reg, kGateOff);
        double on = gate % 2 ? d.low[gate / 2] : d.high[gate / 2];
        EXPECT_TRUE(on == 0 || on > 0.45) << "gate " << gate << " on for " << on;
        return on > 0.45;
    }

    bool serialOutWorks()
    {
        board_.runUntil([&] { return !board_.serial().frames().empty(); }, kBannerDone - board_.seconds());
        return !board_.serial().frames().empty();
    }

    bool serialInWorks()
    {
        board_.serial().send('x');
        board_.runFor(0.002);
        return board_.read32(kUartLsr) & 1;
    }

    // A press changes the motor record: starts (centre, left), moves the
    // set-point (up, down) or reverses (right).
    bool keyWorks(int key)
    {
        auto record = [&] {
            return std::to_string(sim::readInteger(board_, "Motor.Enable")) + "/" +
                   std::to_string(sim::readInteger(board_, "Motor.sp")) + "/" +
                   std::to_string(sim::readInteger(board_, "Motor.Direction"));
        };
        std::string before = record();
        board_.joystick().press(sim::Joystick::Key(key));
        board_.runFor(0.05);
        board_.joystick().release(sim::Joystick::Key(key));
        board_.runFor(0.05);
        return record() != before;
    }

    // The Hall lines (bit n for line n) the port sees change within 3 s of the
    // centre key starting the motor (the open-loop ramp gets it turning in 2 s).
    int hallLinesChanging()
    {
        board_.joystick().press(sim::Joystick::Centre);
        uint32_t first = board_.gpio(2).levels() & 7, changed = 0;
        for (int ms = 0; ms < 3000 && changed != 7; ++ms) {
            board_.runFor(0.001);
            changed |= (board_.gpio(2).levels() & 7) ^ first;
            if (ms == 50)
                board_.joystick().release(sim::Joystick::Centre);
        }
        return int(changed);
    }

    bool ledWorks() { return board_.led().has_value(); }

private:
    sim::Board board_;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

bool works(Blocks& b, Block block, int index)
{
    switch (block) {
    case Block::I2c: b.bootPastInit(); return b.i2cWorks();
    case Block::Gate: b.bootPastInit(); return b.gateWorks(index);
    case Block::Led: b.bootPastInit(); return b.ledWorks();
    case Block::SerialOut: return b.serialOutWorks();
    case Block::SerialIn: b.bootPastKeys(); return b.serialInWorks();
    case Block::Key: b.bootPastBanner(); return b.keyWorks(index);
    case Block::Hall: b.bootPastBanner(); return b.hallLinesChanging() >> index & 1;
    }
    return false;
}

class WithoutTheWrite : public ::testing::TestWithParam<Change> {};

TEST_P(WithoutTheWrite, TheBlockStopsAndTheBoardReportsItOnce)
{
    const Change& c = GetParam();
    Blocks b(&c);
    EXPECT_FALSE(works(b, c.block, c.index));
    b.board().runFor(0.1);
    const auto& reports = b.board().diagnostics().reports();
    ASSERT_EQ(b.board().diagnostics().count(c.kind), 1u);
    for (const sim::Report& r : reports)
        if (r.kind == c.kind)
            EXPECT_NE(r.text.find(c.reg), std::string::npos) << r.text;
}

INSTANTIATE_TEST_SUITE_P(RealImage, WithoutTheWrite, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Every block works on the unchanged image, in the order the start-up reaches them, with no report.
TEST(PinsAndResets, TheUnchangedImageDrivesEveryBlockWithNoReport)
{
    Blocks b;
    b.bootPastInit();
    EXPECT_TRUE(b.i2cWorks());
    EXPECT_EQ(b.board().led(), std::optional<bool>(false));
    for (int gate = 0; gate < 6; ++gate)
        EXPECT_TRUE(b.gateWorks(gate)) << "gate " << gate;
    b.bootPastKeys();
    EXPECT_TRUE(b.serialInWorks());
    EXPECT_TRUE(b.serialOutWorks());
    b.bootPastBanner();
    for (int key : {sim::Joystick::Up, sim::Joystick::Down, sim::Joystick::Right})
        EXPECT_TRUE(b.keyWorks(key)) << "key " << key;
    EXPECT_EQ(b.hallLinesChanging(), 7);
    EXPECT_EQ(sim::readInteger(b.board(), "Motor.Enable"), 1);
    for (const sim::Report& r : b.board().diagnostics().reports())
        ADD_FAILURE() << toString(r.kind) << ": " << r.text;
}

// The key pins' reset value is already GPIO with pull-up: without the image's
// writes of 0x30 the keys work as before, and nothing is reported.
TEST(PinsAndResets, KeyPinsWorkFromTheirResetValues)
{
    Blocks b;
    b.board().bus().writeFilter = [](uint32_t address, uint32_t& value) {
        return !(address - kIocon < 0x60 && value == 0x30);
    };
    b.bootPastBanner();
    EXPECT_TRUE(b.keyWorks(sim::Joystick::Centre));
    EXPECT_EQ(b.board().diagnostics().count(sim::ReportKind::PinFunction), 0u);
}

// PIO0_1 left as GPIO: the phase 1 high gate follows the pin's output latch,
// and with the timer's low gate on it is a shoot-through.
TEST(PinsAndResets, AGatePinLeftAsGpioGivesTheBridgeItsGpioLevel)
{
    constexpr uint32_t kGpio0 = 0x50000000, kDir = kGpio0 + 0x8000, kPin1 = kGpio0 + (0x2 << 2);
    auto leftAsGpio = std::find_if(std::begin(kChanges), std::end(kChanges),
                                   [](const Change& c) { return std::string(c.reg) == "PIO0_1"; });
    Blocks b(leftAsGpio);
    b.bootPastInit();
    sim::Board& board = b.board();
    EXPECT_FALSE(board.bridge().gate(0, true)) << "an input pin drives no gate";
    board.write32(kDir, board.read32(kDir) | 0x2);
    board.write32(kPin1, 0x2);
    EXPECT_TRUE(board.bridge().gate(0, true));
    sim::Ticks now = board.now();
    EXPECT_EQ(board.bridge().drive(now, now + sim::Clock::fromSeconds(1e-3)).high[0], 1.0);
    board.write32(bench::kGateRegs[1], kHalfCycle);
    board.runFor(0.001);
    board.write32(bench::kGateRegs[1], kGateOff);
    board.write32(kPin1, 0);
    ASSERT_FALSE(board.bridge().shootThroughs().empty());
    EXPECT_EQ(board.bridge().shootThroughs().front().phase, 1);
}

// Clearing the I2C block's reset bit again puts it back to its reset values
// (the bit clock's 4 + 4 and an idle status) and it loses writes from then on.
TEST(PinsAndResets, TheI2cBlockPutBackIntoResetReadsItsResetValues)
{
    constexpr uint32_t kI2c = 0x40000000, kStat = kI2c + 0x04, kSclh = kI2c + 0x10, kScll = kI2c + 0x14;
    Blocks b;
    b.bootPastInit();
    sim::Bus& bus = b.board().bus();
    ASSERT_EQ(bus.read(kSclh, 4), 0x2Au);
    ASSERT_EQ(b.board().diagnostics().count(sim::ReportKind::InReset), 0u);
    bus.write(kPresetCtrl, bus.read(kPresetCtrl, 4) & ~2u, 4);
    bus.write(kScll, 0x55, 4);
    EXPECT_EQ(bus.read(kI2c, 4), 0u);
    EXPECT_EQ(bus.read(kStat, 4), 0xF8u);
    EXPECT_EQ(bus.read(kSclh, 4), 4u);
    EXPECT_EQ(bus.read(kScll, 4), 4u);
    EXPECT_EQ(b.board().diagnostics().count(sim::ReportKind::InReset), 1u);
}

}  // namespace
