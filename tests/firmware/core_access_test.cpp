// The core access functions and the exception model, run on the emulated core.
#include "probe.h"

#include <string>

namespace {

using probe::kSysTickCtrl, probe::kSysTickLoad, probe::kSysTickVal, probe::kIcsr, probe::kShp1, probe::kUartIrq;

constexpr uint32_t kIser = 0xE000E100, kIpr = 0xE000E400;
// Negative numbers are core exceptions, the others device interrupts; adding 16 gives the vector,
// so SysTick's -1 is vector 15. The casts to uint32_t in the calls keep the two's-complement bits.
constexpr int32_t kPendSvIrq = -2, kSysTickIrq = -1, kSvCallIrq = -5, kCanIrq = 13, kEint2Irq = 29;

class Probe : public ::testing::Test {
protected:
    void SetUp() override { probe::bootToMain(board); }

    // The image's handlers log letters in the order they run. The length alone marks the end, so
    // setting probe_log_len to 0 starts a new log on the same board.
    std::string log()
    {
        uint32_t n = board.get<uint32_t>("probe_log_len");
        std::string s;
        for (uint32_t i = 0; i < n; ++i)
            s += char(board.get<uint8_t>("probe_log", i));
        return s;
    }

    sim::Board board{PROBE_ELF};
};

TEST_F(Probe, SysTickConfigRejectsTooLargeAndStartsTheTick)
{
    // The counter has 24 bits, so this value is refused. The call comes first, while the registers
    // still hold 0, so that the zero reads below show it left them alone.
    EXPECT_EQ(board.call("probe_SysTick_Config", {0x1000000}), 1u);
    EXPECT_EQ(board.read32(kSysTickLoad), 0u);
    EXPECT_EQ(board.read32(kSysTickCtrl), 0u);
    EXPECT_EQ(board.read32(kShp1), 0u);

    EXPECT_EQ(board.call("probe_SysTick_Config", {0xFFFFFF}), 0u);
    EXPECT_EQ(board.read32(kSysTickLoad), 0xFFFFFEu);

    EXPECT_EQ(board.call("probe_SysTick_Config", {36000}), 0u);
    EXPECT_EQ(board.read32(kSysTickLoad), 35999u);
    // Priority 3 sits in the top two bits of its byte: 3 << 6 = 0xC0.
    EXPECT_EQ(board.read32(kShp1) >> 24, 0xC0u);
    EXPECT_EQ(board.read32(kSysTickCtrl) & 7, 7u);
}

TEST_F(Probe, SysTickConfigOfZeroLoadsAllOnes)
{
    // The reload value is 0 - 1, which wraps to 0xFFFFFFFF. The trace is checked because the
    // register keeps only 24 bits and could not show the value as written.
    board.bus().setTracing(true);
    EXPECT_EQ(board.call("probe_SysTick_Config", {0}), 0u);
    bool wroteLoad = false;
    for (const sim::Access& a : board.bus().trace())
        if (a.address == kSysTickLoad && a.write) {
            EXPECT_EQ(a.value, 0xFFFFFFFFu);
            wroteLoad = true;
        }
    EXPECT_TRUE(wroteLoad);
}

TEST_F(Probe, TheTickInterruptsEveryMillisecondAtItsPriority)
{
    board.call("probe_SysTick_Config", {36000});
    // 36000 cycles at 36 MHz are 1 ms; the tolerance of 10 us below covers the few cycles between
    // the tick's start and this reading.
    double started = board.seconds();
    sim::Stop stop = board.runFor(0.002);
    // The probe keeps the default SysTick handler: the first tick parks the core there.
    ASSERT_EQ(stop.reason, sim::Stop::DefaultHandler);
    EXPECT_NE(stop.text.find("SysTick_Handler for vector 15"), std::string::npos) << stop.text;
    EXPECT_NEAR(board.seconds() - started, 0.001, 0.00001);
    EXPECT_EQ(board.exceptions().priority(sim::Exceptions::kSysTick), 3);
}

TEST_F(Probe, SetPriorityTouchesOnlyItsByte)
{
    // The word holds four priority bytes, filled beforehand so that a stray change shows. Of
    // priority 5 only the low two bits fit: 5 & 3 = 1, stored as 0x40 in place of 0x80.
    board.write32(kIpr + 4 * 5, 0xC0C080C0);
    board.call("probe_NVIC_SetPriority", {uint32_t(kUartIrq), 5});
    EXPECT_EQ(board.read32(kIpr + 4 * 5), 0xC0C040C0u);
    board.call("probe_NVIC_SetPriority", {uint32_t(kPendSvIrq), 2});
    board.call("probe_NVIC_SetPriority", {uint32_t(kSysTickIrq), 1});
    // SysTick has the top byte (1 << 6 = 0x40) and PendSV the one below (2 << 6 = 0x80); the
    // second call must keep what the first wrote.
    EXPECT_EQ(board.read32(kShp1), 0x40800000u);
    board.call("probe_NVIC_SetPriority", {uint32_t(kSvCallIrq), 3});
    EXPECT_EQ(board.read32(kShp1 - 4), 0xC0000000u);
}

TEST_F(Probe, EnableAndDisableWriteOnlyTheirLine)
{
    board.bus().setTracing(true);
    board.call("probe_NVIC_EnableIRQ", {uint32_t(kEint2Irq)});
    board.call("probe_NVIC_EnableIRQ", {uint32_t(kUartIrq)});
    board.call("probe_NVIC_DisableIRQ", {uint32_t(kUartIrq)});
    const auto& trace = board.bus().trace();
    // The enable and disable registers act only on bits written as 1, so one write is enough.
    // Reading the disable register and writing the result back would switch off the other enabled
    // lines too.
    ASSERT_EQ(trace.size(), 3u) << "single writes, no reads";
    EXPECT_EQ(trace[0].value, 0x20000000u);
    EXPECT_EQ(trace[2].address, 0xE000E180u);
    EXPECT_EQ(board.read32(kIser), 0x20000000u);
}

TEST_F(Probe, ByteReverseFunctions)
{
    EXPECT_EQ(board.call("__REV", {0x12345678}), 0x78563412u);
    EXPECT_EQ(board.call("__REV16", {0x1234}), 0x3412u);
    EXPECT_EQ(board.call("__REV16", {0x00FF}), 0xFF00u);
    EXPECT_EQ(board.call("__REVSH", {0x1234}), 0x3412u);
    // 0x0080 swaps to 0x8000, and sign extension from bit 15 makes it -32768.
    EXPECT_EQ(int32_t(board.call("__REVSH", {0x0080})), -32768);
}

TEST_F(Probe, SpecialRegisters)
{
    board.call("__set_PRIMASK", {1});
    EXPECT_EQ(board.call("__get_PRIMASK"), 1u);
    board.call("__set_PRIMASK", {0});
    uint32_t msp = board.call("__get_MSP");
    EXPECT_EQ(msp & 0xFFFFE000, 0x10000000u);
    board.call("__set_PSP", {0x10001000});
    EXPECT_EQ(board.call("__get_PSP"), 0x10001000u);
    EXPECT_EQ(board.call("__get_CONTROL"), 0u);
}

// PendSV pends CAN from its handler: a more urgent CAN pre-empts it, an equal
// one waits until PendSV returns.
TEST_F(Probe, OnlyAMoreUrgentPriorityPreempts)
{
    struct Case {
        uint32_t canPriority;
        const char* order;
    } cases[] = {{0, "PCp"}, {3, "PpC"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        board.set<uint32_t>("probe_log_len", 0);
        board.call("probe_NVIC_SetPriority", {uint32_t(kPendSvIrq), 3});
        board.call("probe_NVIC_SetPriority", {uint32_t(kCanIrq), c.canPriority});
        board.call("probe_NVIC_EnableIRQ", {uint32_t(kCanIrq)});
        board.write32(kIcsr, 1u << 28);
        board.runFor(0.0001);
        EXPECT_EQ(log(), c.order);
        EXPECT_EQ(board.exceptions().depth(), 0u);
    }
    EXPECT_EQ(board.image().functionAt(board.pc()).value_or(""), "main");
}

TEST_F(Probe, PrimaskHoldsInterruptsBack)
{
    board.call("__set_PRIMASK", {1});
    // The pend stays recorded while PRIMASK is set, so clearing PRIMASK is enough to run the
    // handler; nothing pends it a second time.
    board.write32(kIcsr, 1u << 28);
    board.runFor(0.0001);
    EXPECT_EQ(log(), "");
    board.call("__set_PRIMASK", {0});
    board.runFor(0.0001);
    EXPECT_EQ(log(), "Pp");
}

TEST_F(Probe, BadAccessEntersHardFault)
{
    // The call throws because the core ends up in the default HardFault handler and the function
    // does not return. It stays there, so the runFor at the end stops for the same reason.
    EXPECT_THROW(board.call("probe_read", {0x20000000}), std::runtime_error);
    EXPECT_EQ(board.diagnostics().count(sim::ReportKind::Fault), 1u);
    ASSERT_EQ(board.diagnostics().count(sim::ReportKind::DefaultHandler), 1u);
    const std::string& text = board.diagnostics().reports().back().text;
    EXPECT_NE(text.find("HardFault_Handler for vector 3"), std::string::npos) << text;
    EXPECT_NE(text.find("entered from pc"), std::string::npos) << text;
    EXPECT_EQ(board.runFor(0.001).reason, sim::Stop::DefaultHandler);
}

TEST_F(Probe, WriteToFlashFaults)
{
    EXPECT_THROW(board.call("probe_write", {0x00000100, 0}), std::runtime_error);
    EXPECT_EQ(board.read32(0x100), board.image().flash()[0x100] | board.image().flash()[0x101] << 8 |
                                       board.image().flash()[0x102] << 16 | uint32_t(board.image().flash()[0x103]) << 24);
    const std::string& fault = board.diagnostics().reports().front().text;
    EXPECT_NE(fault.find("write to read-only address 0x00000100"), std::string::npos) << fault;
}

TEST_F(Probe, StackOverflowIntoUnmappedMemoryLocksUp)
{
    // Leaves 16 bytes above the bottom of RAM at 0x10000000. The faulting read needs a 32-byte
    // exception frame, which would reach down to 0x0FFFFFF0, so the entry to HardFault fails as
    // well.
    board.setReg(sim::Reg::SP, 0x10000010);
    EXPECT_THROW(board.call("probe_read", {0x30000000}), std::runtime_error);
    sim::Stop stop = board.runFor(0.001);
    EXPECT_EQ(stop.reason, sim::Stop::Lockup);
    EXPECT_NE(stop.text.find("could not push its frame"), std::string::npos) << stop.text;
}

}  // namespace

namespace {

TEST(Breakpoints, StopEveryTimeTheSymbolIsReached)
{
    sim::Board board(ROTORFW_ELF);
    probe::bootToMain(board);
    board.write32(kSysTickLoad, 35999);
    board.write32(kSysTickVal, 0);
    board.write32(kSysTickCtrl, 7);
    double last = board.seconds();
    for (int i = 0; i < 3; ++i) {
        // From the second pass on, the run begins with the core already at the handler's first
        // instruction, which must not count as an arrival; the next stop comes one period of 36000
        // cycles later.
        ASSERT_EQ(board.runUntil("SysTick_Handler", 0.01).reason, sim::Stop::Symbol) << "tick " << i;
        EXPECT_NEAR(board.seconds() - last, 0.001, 0.00001);
        last = board.seconds();
    }
}

}  // namespace
