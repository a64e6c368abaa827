// The reset path on the image: vector table, memory initialisation, clock set-up.
#include "probe.h"

#include <array>
#include <string>
#include <vector>

namespace {

// Checks start-up in the order the core goes through it: the vector words at address 0, what
// ResetISR writes to RAM, then the clock set-up. The vector tests only read memory. The ResetPath
// tests mark RAM, may patch ResetISR's literals, and stop at the entry of SystemInit, so the RAM
// they read is ResetISR's work alone. The SystemInit tests turn bus tracing on before booting to
// main and judge the recorded accesses.
constexpr uint32_t kRam = 0x10000000;
using probe::kSyscon;

struct Word {
    int index;
    const char* handler;   // null: the word is 0
};

// Word 0 is the initial stack pointer: 0x10002000 is kRam + 0x2000, one past the end of RAM,
// because the stack grows downward. The list covers words 1 to 15 and 29 to 47, the loop after it
// words 16 to 28.
TEST(VectorTable, HoldsStackTopResetAndEveryHandlerInThumbState)
{
    sim::Board board(ROTORFW_ELF);
    EXPECT_EQ(board.read32(0), 0x10002000u);
    const Word words[] = {
        {1, "ResetISR"},           {2, "NMI_Handler"},          {3, "HardFault_Handler"},   {4, nullptr},
        {5, nullptr},              {6, nullptr},                {7, nullptr},               {8, nullptr},
        {9, nullptr},              {10, nullptr},               {11, "SVCall_Handler"},     {12, nullptr},
        {13, nullptr},             {14, "PendSV_Handler"},      {15, "SysTick_Handler"},    {29, "CAN_IRQHandler"},
        {30, "SSP1_IRQHandler"},   {31, "I2C_IRQHandler"},      {32, "TIMER16_0_IRQHandler"},
        {33, "TIMER16_1_IRQHandler"}, {34, "IntDefaultHandler"}, {35, "TIMER32_1_IRQHandler"},
        {36, "SSP0_IRQHandler"},   {37, "UART_IRQHandler"},     {38, nullptr},              {39, nullptr},
        {40, "ADC_IRQHandler"},    {41, "WDT_IRQHandler"},      {42, "BOD_IRQHandler"},     {43, nullptr},
        {44, "PIOINT3_IRQHandler"}, {45, "PIOINT2_IRQHandler"}, {46, "PIOINT1_IRQHandler"}, {47, "PIOINT0_IRQHandler"},
    };
    for (const Word& w : words) {
        // Bit 0 of a vector selects Thumb state, so a handler at 0x200 must be listed as 0x201.
        uint32_t expected = w.handler ? board.address(w.handler) | 1 : 0;
        EXPECT_EQ(board.read32(4 * w.index), expected) << "word " << w.index;
    }
    for (int i = 16; i <= 28; ++i)
        EXPECT_EQ(board.read32(4 * i), board.address("WAKEUP_IRQHandler") | 1) << "word " << i;
    EXPECT_EQ(board.address("WAKEUP_IRQHandler"), board.address("IntDefaultHandler"));
}

// With a shared address, a halted core's program counter could not tell which exception it took.
// Comparing each name with those before it covers every pair.
TEST(VectorTable, DefaultHandlersAreDistinctLoops)
{
    sim::Board board(ROTORFW_ELF);
    std::vector<uint32_t> seen;
    for (const char* name : {"NMI_Handler", "HardFault_Handler", "SVCall_Handler", "PendSV_Handler",
                             "IntDefaultHandler"}) {
        uint32_t a = board.address(name);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), a), 0) << name;
        seen.push_back(a);
    }
}

// RAM is filled with a marker before reset so that every byte ResetISR writes shows.
class ResetPath : public ::testing::Test {
protected:
    static constexpr uint8_t kMarker = 0xA5;

    void SetUp() override
    {
        std::vector<uint8_t> fill(0x2000, kMarker);
        board.writeBytes(kRam, fill.data(), fill.size());
    }

    std::vector<uint8_t> ram()
    {
        std::vector<uint8_t> bytes(0x2000);
        board.readBytes(kRam, bytes.data(), bytes.size());
        return bytes;
    }

    void runToSystemInit()
    {
        sim::Stop stop = board.runUntil("SystemInit", 0.01);
        ASSERT_EQ(stop.reason, sim::Stop::Symbol) << stop.text;
    }

    sim::Board board{PROBE_ELF};
};

TEST_F(ResetPath, CopiesDataAndClearsBssBeforeTheClockSetUp)
{
    runToSystemInit();
    // Still the initial value the copy brought in, as SystemInit has not run; an uncopied word
    // would read 0xA5A5A5A5.
    EXPECT_EQ(board.get<uint32_t>("SystemCoreClock"), 36'000'000u);
    EXPECT_EQ(board.get<uint32_t>("probe_log_len"), 0u);
    std::vector<uint8_t> bytes = ram();
    // The top 64 bytes stay out of the count below because the stack starts at the end of RAM and
    // may be pushed to before SystemInit.
    uint32_t used = board.address("_ebss") - kRam;
    EXPECT_EQ(std::count(bytes.begin() + used, bytes.end() - 64, kMarker), long(bytes.size() - used - 64))
        << "nothing above the zero-initialised data may be touched";
}

// Moving the copy's start and the clear's end onto their opposite bounds makes both ranges empty.
// A loop that tested its bound only after writing would destroy a marker.
TEST_F(ResetPath, EqualBoundsCopyAndClearNothing)
{
    probe::patchLiteral(board, "ResetISR", board.address("_data"), board.address("_edata"));
    probe::patchLiteral(board, "ResetISR", board.address("_ebss"), board.address("_bss"));
    runToSystemInit();
    std::vector<uint8_t> bytes = ram();
    EXPECT_EQ(std::count(bytes.begin(), bytes.end() - 64, kMarker), long(bytes.size() - 64));
}

TEST_F(ResetPath, CopiesByteByByteWithoutAlignment)
{
    uint32_t data = board.address("_data");
    ASSERT_EQ(board.address("SystemCoreClock"), data);
    probe::patchLiteral(board, "ResetISR", data, data + 1);
    probe::patchLiteral(board, "ResetISR", board.address("_ebss"), board.address("_bss") + 1);
    runToSystemInit();
    std::array<uint8_t, 6> bytes{};
    board.readBytes(data, bytes.data(), bytes.size());
    // 36,000,000 is 0x02255100, stored low byte first. The copy still ends at _edata, four bytes
    // past _data, so the value's last byte, 02, is not written and the six bytes read A5 00 51 25
    // 00 A5.
    uint32_t initial = 36'000'000;
    const auto* v = reinterpret_cast<const uint8_t*>(&initial);
    // The copy starts one byte late, so bytes 1-3 get the first three initial
    // bytes; the clear is one byte long.
    EXPECT_EQ(bytes[0], kMarker);
    EXPECT_EQ(bytes[1], v[0]);
    EXPECT_EQ(bytes[2], v[1]);
    EXPECT_EQ(bytes[3], v[2]);
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(bytes[5], kMarker);
}

// The SYSCON accesses of the clock set-up, repeated polling reads folded into one.
std::vector<std::string> clockSetUpAccesses(const std::vector<sim::Access>& trace)
{
    std::vector<std::string> out;
    for (const sim::Access& a : trace) {
        if (a.block != "SYSCON")
            continue;
        std::string text = (a.write ? "W " : "R ") + a.reg.substr(7);
        if (a.write)
            text += "=" + std::to_string(a.value);
        // Only equal neighbours fold: a run of SYSPLLSTAT reads becomes one entry, while the two
        // writes of 1 to SYSPLLCLKUEN stay apart because of the 0 between them.
        if (out.empty() || out.back() != text)
            out.push_back(text);
    }
    return out;
}

TEST(SystemInit, WritesTheClockRegistersInOrderAndGets36MHz)
{
    sim::Board board(ROTORFW_ELF);
    board.bus().setTracing(true);
    probe::bootToMain(board);
    // Two bits are cleared in separate steps, 0xEDF0 to 0xEDD0 and then to 0xED50. The second step
    // comes after SYSPLLCTRL is written and before SYSPLLSTAT is polled.
    uint32_t pdRunCfgAtReset = 0xEDF0;
    std::vector<std::string> expected = {
        "R PDRUNCFG",
        "W PDRUNCFG=" + std::to_string(pdRunCfgAtReset & ~0x20u),
        "W SYSOSCCTRL=0",
        "W SYSPLLCLKSEL=1",
        "W SYSPLLCLKUEN=1",
        "W SYSPLLCLKUEN=0",
        "W SYSPLLCLKUEN=1",
        "R SYSPLLCLKUEN",
        "W SYSPLLCTRL=34",
        "R PDRUNCFG",
        "W PDRUNCFG=" + std::to_string(pdRunCfgAtReset & ~0xA0u),
        "R SYSPLLSTAT",
        "W MAINCLKSEL=3",
        "W MAINCLKUEN=1",
        "W MAINCLKUEN=0",
        "W MAINCLKUEN=1",
        "R MAINCLKUEN",
        "W SYSAHBCLKDIV=1",
        "W SYSAHBCLKCTRL=65631",
        "W SSP0CLKDIV=1",
        "W UARTCLKDIV=1",
        "W SSP1CLKDIV=1",
    };
    std::vector<std::string> seen = clockSetUpAccesses(board.bus().trace());
    ASSERT_GE(seen.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + long(expected.size())), expected);
    // After the fixed sequence, further SYSCON reads are accepted, but only one write, and it must
    // come last. Its value is one less than the 360,000 clocks that make 10 ms at 36 MHz.
    std::vector<std::string> update(seen.begin() + long(expected.size()), seen.end());
    ASSERT_FALSE(update.empty());
    EXPECT_EQ(update.back(), "W SYSTCKCAL=359999");
    EXPECT_EQ(std::count_if(update.begin(), update.end(), [](const std::string& s) { return s[0] == 'W'; }), 1);

    EXPECT_EQ(board.get<uint32_t>("SystemCoreClock"), 36'000'000u);
    EXPECT_EQ(board.read32(kSyscon + 0x154), 359'999u);
    EXPECT_EQ(board.coreHz(), 36'000'000u);
    EXPECT_TRUE(board.syscon().pllLocked());
    EXPECT_TRUE(board.diagnostics().reports().empty()) << board.diagnostics().reports().front().text;
}

// Works on the raw trace, since folding would hide the number of polls. lockedAt is overwritten at
// each read and so ends as the time of the last poll.
TEST(SystemInit, WaitsForThePllToLock)
{
    sim::Board board(ROTORFW_ELF);
    board.bus().setTracing(true);
    probe::bootToMain(board);
    int polls = 0;
    sim::Ticks lockedAt = 0, switchedAt = 0;
    for (const sim::Access& a : board.bus().trace()) {
        if (a.reg == "SYSCON SYSPLLSTAT") {
            ++polls;
            lockedAt = a.time;
        }
        if (a.reg == "SYSCON MAINCLKSEL" && a.write)
            switchedAt = a.time;
    }
    EXPECT_GT(polls, 1);
    EXPECT_GE(switchedAt, lockedAt);
}

}  // namespace
