// The exception model of ARMv6-M on the board, as tables of cases: SVC
// escalation, WFI/WFE/SEV and SLEEPONEXIT, tail-chaining, late arrival, a
// multiple load abandoned and restarted, the process stack, and the smaller
// points (MRS/MSR cycles, CCR, CONTROL, BLX to EXC_RETURN). Code and handlers
// are snippets in RAM beside the probe image, their vectors patched into its
// table; the main line is not held.
#include "probe.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using sim::Exceptions;
using sim::Reg;

using probe::kCode, probe::kData, probe::kIcsr, probe::kPendSvSet, probe::kShp1;
using probe::kSysTickCtrl, probe::kSysTickLoad, probe::kSysTickVal;

constexpr uint32_t kHandlerA = 0x10001200, kHandlerB = 0x10001300;
constexpr uint32_t kProcessStack = 0x10001C00;
constexpr uint32_t kPendStSet = 1u << 26;
constexpr uint32_t kScr = 0xE000ED10, kSleepOnExit = 1u << 1, kCcr = 0xE000ED14;
constexpr uint32_t kShp0 = 0xE000ED1C;
constexpr uint32_t kTickOn = 7, kCountOnly = 5;   // ENABLE, TICKINT, CLKSOURCE; no TICKINT
constexpr uint16_t kBranchToSelf = 0xE7FE, kBxLr = 0x4770, kWfi = 0xBF30, kWfe = 0xBF20, kSev = 0xBF40;
constexpr uint16_t kCpsid = 0xB672, kNop = 0xBF00;
constexpr uint32_t kFrameBytes = 32, kStackedPc = 24;

class CoreExceptions : public ::testing::Test {
protected:
    // A board of its own for each case of a table.
    void fresh()
    {
        board = std::make_unique<sim::Board>(PROBE_ELF);
        SetUp();
    }

    void SetUp() override
    {
        probe::bootToMain(*board);
        board->holdMainLine(false);
        board->write32(kSysTickCtrl, 0);
    }

    void place(const std::vector<uint16_t>& code, uint32_t at = kCode)
    {
        board->writeBytes(at, code.data(), 2 * code.size());
        if (at == kCode)
            board->setReg(Reg::PC, at);
    }
    void handler(int exception, uint32_t at, const std::vector<uint16_t>& code)
    {
        place(code, at);
        board->write32(4 * uint32_t(exception), at | 1);
    }
    // Priority levels 0-3 of SVCall, PendSV and SysTick.
    void priorities(int svc, int pendSv, int sysTick)
    {
        board->write32(kShp0, uint32_t(svc) << 30);
        board->write32(kShp1, uint32_t(pendSv) << 22 | uint32_t(sysTick) << 30);
    }
    // SysTick pends `cycles` cycles from now, and then not for a long while;
    // or, with `ctrl` kCountOnly, counts with no interrupt, reloading every `cycles`.
    void tickIn(uint32_t cycles, uint32_t ctrl = kTickOn)
    {
        board->write32(kSysTickLoad, cycles - 1);
        board->write32(kSysTickVal, 0);
        board->write32(kSysTickCtrl, ctrl);
        if (ctrl == kTickOn)
            board->write32(kSysTickLoad, 0xFFFFFF);   // from the next reload on
    }
    std::string faultText()
    {
        for (const sim::Report& r : board->diagnostics().reports())
            if (r.kind == sim::ReportKind::Fault)
                return r.text;
        return "";
    }

    std::unique_ptr<sim::Board> board = std::make_unique<sim::Board>(PROBE_ELF);
};

// SVC must be taken at once: where it cannot, it is HardFault, its frame's
// return address the instruction after it.
TEST_F(CoreExceptions, SvcThatCannotBeTakenEscalatesToHardFault)
{
    struct Case {
        const char* what;
        int svcPriority, pendSvPriority;
        bool primask, inPendSv;
        bool escalates;
        uint64_t cycles;   // from the run's start to the first instruction of SVCall's or HardFault's handler
    } cases[] = {
        {"PRIMASK set in thread mode", 2, 3, true, false, true, 1 + 1 + 16},
        {"in PendSV at SVCall's priority", 2, 2, false, true, true, 16 + 1 + 16},
        {"in PendSV, more urgent than SVCall", 2, 1, false, true, true, 16 + 1 + 16},
        {"in PendSV, less urgent than SVCall: nested", 1, 2, false, true, false, 16 + 1 + 16},
        {"thread mode, PRIMASK clear", 2, 3, false, false, false, 1 + 1 + 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        priorities(c.svcPriority, c.pendSvPriority, 3);
        uint32_t svcAt = c.inPendSv ? kHandlerA : kCode + 2;
        handler(Exceptions::kPendSv, kHandlerA, {0xDF00, kBranchToSelf});   // svc 0; b .
        handler(Exceptions::kSvCall, kHandlerB, {kBranchToSelf});
        place({c.primask ? kCpsid : kNop, c.inPendSv ? kNop : uint16_t(0xDF00), kBranchToSelf});
        if (c.inPendSv)
            board->write32(kIcsr, kPendSvSet);
        uint64_t start = board->cycles();
        sim::Stop stop = c.escalates ? board->runFor(0.0001) : board->runUntilAddress({kHandlerB}, 0.0001);
        EXPECT_EQ(board->cycles() - start, c.cycles);
        if (!c.escalates) {
            EXPECT_EQ(stop.reason, sim::Stop::Symbol);
            EXPECT_EQ(board->exceptions().active(), Exceptions::kSvCall);
            EXPECT_EQ(faultText(), "");
            continue;
        }
        EXPECT_EQ(stop.reason, sim::Stop::DefaultHandler) << stop.text;
        EXPECT_EQ(board->exceptions().active(), Exceptions::kHardFault);
        EXPECT_FALSE(board->exceptions().pending(Exceptions::kSvCall)) << "not left pending for later";
        EXPECT_NE(faultText().find("SVC at " + sim::hex(svcAt) + " escalated to HardFault"), std::string::npos)
            << faultText();
        EXPECT_EQ(board->read32(board->reg(Reg::SP) + kStackedPc), svcAt + 2) << "returns after the SVC";
    }
}

// WFI sleeps until an exception is pending that would pre-empt were PRIMASK
// clear; the tick comes 1000 cycles after the code starts. Sleeping costs no
// host time: with nothing to wake it, 10 ms pass in one run, the board's
// events (the tick counting with its interrupt off) waking nothing.
TEST_F(CoreExceptions, WfiSleepsUntilAnExceptionWouldPreempt)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t tick;            // SysTick's CTRL, 0 for off
        uint32_t stopAt;          // where the run is expected to stop
        uint64_t cycles;          // from the first instruction to there
        uint64_t instructions;
    } cases[] = {
        {"a tick pending, unmasked: entered 16 cycles after it pends", {kWfi, 0x2001, kBranchToSelf}, kTickOn,
         kHandlerA, 1000 + 16, 1},
        {"a tick pending, PRIMASK set: wakes and runs on", {kCpsid, kWfi, 0x2001, kBranchToSelf}, kTickOn, kCode + 6,
         1000 + 1, 3},
        {"nothing pending: asleep at the WFI's return address", {kWfi, 0x2001, kBranchToSelf}, 0, kCode + 2, 0, 1},
        {"the tick counting, its interrupt off: asleep", {kWfi, 0x2001, kBranchToSelf}, kCountOnly, kCode + 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        handler(Exceptions::kSysTick, kHandlerA, {kBranchToSelf});
        place(c.code);
        if (c.tick)
            tickIn(1000, c.tick);
        uint64_t cycles = board->cycles(), instructions = board->instructions();
        if (c.tick == kTickOn) {
            ASSERT_EQ(board->runUntilAddress({c.stopAt}, 0.001).reason, sim::Stop::Symbol);
            EXPECT_EQ(board->cycles() - cycles, c.cycles);
        } else {
            EXPECT_EQ(board->runFor(0.01).reason, sim::Stop::Time);
            EXPECT_EQ(board->pc(), c.stopAt);
            EXPECT_EQ(board->cycles() - cycles, board->coreHz() / 100) << "10 ms of cycles, all asleep";
        }
        EXPECT_EQ(board->instructions() - instructions, c.instructions);
    }
}

// WFE returns at once when the event register is set, clearing it; SEV and an
// exception becoming pending (here held back by PRIMASK) set it.
TEST_F(CoreExceptions, WfeWaitsForTheEventRegister)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> code;
        bool tick;
        uint32_t pcAfter;
    } cases[] = {
        {"SEV, then two WFEs: the second sleeps", {kSev, kWfe, kWfe, 0x2001, kBranchToSelf}, false, kCode + 6},
        {"a tick becoming pending wakes it", {kCpsid, kWfe, 0x2001, kBranchToSelf}, true, kCode + 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        board->exceptions().takeEvent();
        place(c.code);
        if (c.tick)
            tickIn(1000);
        board->runFor(0.001);
        EXPECT_EQ(board->pc(), c.pcAfter);
    }
}

// With SLEEPONEXIT, the return from the last handler sleeps as WFI: the main
// line runs no instruction until the next exception.
TEST_F(CoreExceptions, SleepOnExitSleepsAfterTheLastHandler)
{
    handler(Exceptions::kPendSv, kHandlerA, {kBxLr});
    place({0x2001, kBranchToSelf});   // movs r0, #1; b .
    board->setReg(Reg::R0, 0);
    board->write32(kScr, kSleepOnExit);
    board->write32(kIcsr, kPendSvSet);
    uint64_t instructions = board->instructions();
    EXPECT_EQ(board->runFor(0.001).reason, sim::Stop::Time);
    EXPECT_EQ(board->instructions() - instructions, 1u) << "only the handler's BX LR";
    EXPECT_EQ(board->pc(), kCode);
    EXPECT_EQ(board->reg(Reg::R0), 0u);
    EXPECT_EQ(board->exceptions().depth(), 0u);
}

// Back to back: PendSV and SysTick pending together at one level; PendSV (the
// lower number) first, and SysTick tail-chained after it on the same frame.
// And a late arrival: SysTick, more urgent, pends during PendSV's entry and is
// taken on its frame; PendSV follows it by a tail-chain.
TEST_F(CoreExceptions, TailChainAndLateArrivalKeepOneFrame)
{
    struct Case {
        const char* what;
        int pendSvPriority, sysTickPriority;
        bool late;
        uint64_t firstHandler;   // cycles from the pend to the first handler's first instruction
        uint64_t secondHandler;  // and to the second's
        int first, second;
    } cases[] = {
        {"tail-chain: entry 16, BX LR 3, tail-chain 6", 3, 3, false, 16, 16 + 3 + 6, Exceptions::kPendSv,
         Exceptions::kSysTick},
        {"late arrival: the entry's 16 cycles, then BX LR 3 and tail-chain 6", 3, 0, true, 16, 16 + 3 + 6,
         Exceptions::kSysTick, Exceptions::kPendSv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        priorities(0, c.pendSvPriority, c.sysTickPriority);
        uint32_t first = c.first == Exceptions::kPendSv ? kHandlerA : kHandlerB;
        uint32_t second = c.first == Exceptions::kPendSv ? kHandlerB : kHandlerA;
        handler(c.first, first, {kBxLr});
        handler(c.second, second, {kBranchToSelf});
        place({kBranchToSelf});
        uint32_t sp = board->reg(Reg::SP);
        if (c.late) {
            tickIn(1000);
            do
                board->step();
            while (board->read32(kSysTickVal) > 8);
            ASSERT_GT(board->read32(kSysTickVal), 0u) << "the tick is still to come";
            board->write32(kIcsr, kPendSvSet);
        } else {
            board->write32(kIcsr, kPendSvSet | kPendStSet);
        }
        uint64_t start = board->cycles();
        board->core().resetStackWatch();
        ASSERT_EQ(board->step().reason, sim::Stop::Step);
        EXPECT_EQ(board->exceptions().active(), c.first);
        EXPECT_EQ(board->pc(), first);
        EXPECT_EQ(board->cycles() - start, c.firstHandler);
        EXPECT_EQ(board->exceptions().depth(), 1u) << "one frame";
        ASSERT_EQ(board->runUntilAddress({second}, 0.001).reason, sim::Stop::Symbol);
        EXPECT_EQ(board->cycles() - start, c.secondHandler);
        EXPECT_EQ(board->exceptions().active(), c.second);
        EXPECT_EQ(board->exceptions().depth(), 1u);
        EXPECT_EQ(board->reg(Reg::SP), sp - kFrameBytes) << "the first frame still stacked, no second";
        EXPECT_EQ(board->stackLowWater(), sp - kFrameBytes);
        EXPECT_EQ(board->reg(Reg::LR), 0xFFFFFFF9u);
    }
}

// LDM {r1-r5} (6 cycles) with the tick pending on its third cycle: abandoned,
// the tick entered at once, the LDM's address stacked; after the return it
// runs again in full.
TEST_F(CoreExceptions, AnInterruptAbandonsAMultipleLoadWhichRestartsAfterIt)
{
    handler(Exceptions::kSysTick, kHandlerA, {kBxLr});
    place({0x3601, 0x3601, 0xC83E, kBranchToSelf});   // adds r6, #1 (twice); ldm r0!, {r1-r5}; b .
    for (uint32_t i = 0; i < 5; ++i)
        board->write32(kData + 4 * i, 0xD0 + i);
    board->setReg(Reg::R0, kData);
    board->setReg(Reg::R1, 0x11);
    tickIn(4);   // pends 4 cycles on: the LDM's third
    uint64_t start = board->cycles();
    ASSERT_EQ(board->runUntilAddress({kHandlerA}, 0.001).reason, sim::Stop::Symbol);
    EXPECT_EQ(board->cycles() - start, 4u + 16) << "entered at the tick, not after the LDM";
    uint32_t frame = board->reg(Reg::SP);
    EXPECT_EQ(board->read32(frame + kStackedPc), kCode + 4) << "returns to the LDM";
    EXPECT_EQ(board->read32(frame), kData) << "r0 as it was";
    EXPECT_EQ(board->reg(Reg::R1), 0x11u);
    ASSERT_EQ(board->runUntilAddress({kCode + 6}, 0.001).reason, sim::Stop::Symbol);
    EXPECT_EQ(board->cycles() - start, 4u + 16 + 3 + 16 + 6) << "the LDM's 6 cycles again";
    EXPECT_EQ(board->reg(Reg::R1), 0xD0u);
    EXPECT_EQ(board->reg(Reg::R5), 0xD4u);
    EXPECT_EQ(board->reg(Reg::R0), kData + 20);
}

// LDM {r1-r5} (cycles 2-7 of the run) with a board event and no exception
// inside it: stopped at the event, it then runs on and finishes once, at its
// own cycles. An event within its last cycle is seen as it ends.
TEST_F(CoreExceptions, AMultipleRunsOnPastAnEventThatTakesNoException)
{
    constexpr sim::Ticks kLast = ~sim::Ticks(0);
    struct Case {
        const char* what;
        uint64_t cycle;   // the event's cycle from the run's start, and the ticks into it (kLast: its last)
        sim::Ticks into;
    } cases[] = {
        {"on its second cycle", 3, 0},
        {"within its third cycle", 4, 1},
        {"within its last cycle", 7, 1},
        {"at the end of its last cycle", 7, kLast},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        place({0x3601, 0x3601, 0xC83E, kBranchToSelf});   // adds r6, #1 (twice); ldm r0!, {r1-r5}; b .
        for (uint32_t i = 0; i < 5; ++i)
            board->write32(kData + 4 * i, 0xD0 + i);
        board->setReg(Reg::R0, kData);
        sim::Ticks cycle = board->core().cycle();
        sim::Clock::Event nothing([] {});
        board->clock().schedule(nothing, board->now() + c.cycle * cycle + std::min(c.into, cycle - 1));
        uint64_t start = board->cycles(), instructions = board->instructions();
        ASSERT_EQ(board->runUntilAddress({kCode + 6}, 0.001).reason, sim::Stop::Symbol);
        EXPECT_EQ(board->cycles() - start, 8u);
        EXPECT_EQ(board->instructions() - instructions, 3u);
        EXPECT_EQ(board->reg(Reg::R5), 0xD4u);
        EXPECT_EQ(board->reg(Reg::R0), kData + 20);
        EXPECT_EQ(faultText(), "");
    }
}

// A run that begins at a stop on the LDM steps off it; the tick abandons it,
// and after the return it runs again in full without stopping there again: a
// stop is one arrival.
TEST_F(CoreExceptions, AStopOnAMultipleAbandonedAndRestartedIsReachedOnce)
{
    handler(Exceptions::kSysTick, kHandlerA, {kBxLr});
    place({0x3601, 0x3601, 0xC83E, 0x3601, kBranchToSelf});   // adds r6, #1 (twice); ldm r0!, {r1-r5}; adds r6, #1; b .
    board->setReg(Reg::R0, kData);
    ASSERT_EQ(board->runUntilAddress({kCode + 4}, 0.001).reason, sim::Stop::Symbol);
    tickIn(2);   // the LDM's third cycle
    uint64_t start = board->cycles();
    sim::Stop stop = board->runUntilAddress({kCode + 4, kCode + 6}, 0.001);
    EXPECT_EQ(stop.reason, sim::Stop::Symbol);
    EXPECT_EQ(board->pc(), kCode + 6) << "stopped after the LDM, not on its restart";
    EXPECT_EQ(board->cycles() - start, 2u + 16 + 3 + 16 + 6) << "abandoned for the tick, then run in full";
    EXPECT_EQ(board->reg(Reg::R0), kData + 20);
}

// CONTROL.SPSEL puts thread mode on the process stack; an exception stacks
// there, its handler runs on the main stack with EXC_RETURN 0xFFFFFFFD, and
// the return comes back to the process stack.
TEST_F(CoreExceptions, ThreadModeOnTheProcessStack)
{
    handler(Exceptions::kPendSv, kHandlerA, {kBranchToSelf});
    // movs r0, #2; msr control, r0; isb; mov r1, sp; b .
    place({0x2002, 0xF380, 0x8814, 0xF3BF, 0x8F6F, 0x4669, kBranchToSelf});
    uint32_t msp = board->reg(Reg::SP);
    board->setReg(Reg::PSP, kProcessStack);
    ASSERT_EQ(board->runUntilAddress({kCode + 12}, 0.001).reason, sim::Stop::Symbol);
    EXPECT_EQ(board->reg(Reg::R1), kProcessStack) << "SP is PSP";
    EXPECT_EQ(board->reg(Reg::MSP), msp);
    EXPECT_EQ(board->reg(Reg::CONTROL), 2u);

    board->write32(kIcsr, kPendSvSet);
    ASSERT_EQ(board->runUntilAddress({kHandlerA}, 0.001).reason, sim::Stop::Symbol);
    EXPECT_EQ(board->reg(Reg::SP), msp) << "the handler on the main stack";
    EXPECT_EQ(board->reg(Reg::PSP), kProcessStack - kFrameBytes) << "the frame on the process stack";
    EXPECT_EQ(board->read32(kProcessStack - kFrameBytes + kStackedPc), kCode + 12);
    EXPECT_EQ(board->reg(Reg::LR), 0xFFFFFFFDu);
    EXPECT_EQ(board->reg(Reg::CONTROL), 0u);

    place({0x4770}, kHandlerA);   // the handler returns
    ASSERT_EQ(board->runUntilAddress({kCode + 12}, 0.001).reason, sim::Stop::Symbol);
    EXPECT_EQ(board->reg(Reg::SP), kProcessStack);
    EXPECT_EQ(board->reg(Reg::CONTROL), 2u);
    EXPECT_EQ(board->reg(Reg::MSP), msp);
    EXPECT_EQ(board->exceptions().depth(), 0u);
    EXPECT_EQ(faultText(), "");
}

// MRS, MSR and the barriers take 4 cycles; CONTROL bit 0 reads 0; CCR reads
// 0x208; BLX to an EXC_RETURN value branches there (and faults) rather than
// returning.
TEST_F(CoreExceptions, TheSmallerPoints)
{
    // mrs r0, primask; msr primask, r0; dsb; dmb; isb; b .
    place({0xF3EF, 0x8010, 0xF380, 0x8810, 0xF3BF, 0x8F4F, 0xF3BF, 0x8F5F, 0xF3BF, 0x8F6F, kBranchToSelf});
    uint64_t start = board->cycles();
    ASSERT_EQ(board->runUntilAddress({kCode + 20}, 0.001).reason, sim::Stop::Symbol);
    EXPECT_EQ(board->cycles() - start, 5u * 4);

    place({0x2003, 0xF380, 0x8814, 0xF3EF, 0x8114, kBranchToSelf});   // movs r0, #3; msr control, r0; mrs r1, control
    board->setReg(Reg::PSP, kProcessStack);
    ASSERT_EQ(board->runUntilAddress({kCode + 10}, 0.001).reason, sim::Stop::Symbol);
    EXPECT_EQ(board->reg(Reg::R1), 2u) << "SPSEL only";
    board->setReg(Reg::CONTROL, 0);

    EXPECT_EQ(board->read32(kCcr), 0x208u);

    handler(Exceptions::kPendSv, kHandlerA, {0x2006, 0x43C0, 0x4780});   // movs r0, #6; mvns r0, r0; blx r0
    place({kBranchToSelf});
    board->write32(kIcsr, kPendSvSet);
    EXPECT_EQ(board->runFor(0.0001).reason, sim::Stop::DefaultHandler);
    EXPECT_EQ(board->exceptions().active(), Exceptions::kHardFault);
    EXPECT_NE(faultText().find("instruction fetch from unmapped address 0xFFFFFFF8"), std::string::npos)
        << faultText();
}

}  // namespace

namespace {

// The RTOS-style image on the board: started by SVC, both threads run on their
// own process stacks, switched by PendSV from the tick and from thread 0's
// yields; thread 1 sleeps in WFI between ticks. Nothing faults.
TEST(RtosImage, TwoThreadsOnTheProcessStackRunByTurns)
{
    sim::Board board(RTOS_ELF);
    ASSERT_EQ(board.runUntil("SVCall_Handler", 0.1).reason, sim::Stop::Symbol);
    uint32_t before = board.get<uint32_t>("rtos_ticks");
    ASSERT_EQ(board.runFor(0.01).reason, sim::Stop::Time);
    EXPECT_EQ(board.diagnostics().reports().size(), 0u)
        << (board.diagnostics().reports().empty() ? "" : board.diagnostics().reports()[0].text);
    uint32_t ticks = board.get<uint32_t>("rtos_ticks") - before;
    EXPECT_NEAR(ticks, board.coreHz() / 100 / 1500, 1) << "a tick every 1500 cycles";
    EXPECT_GT(board.get<uint32_t>("rtos_counts", 0), 16u * ticks) << "thread 0 ran between its yields";
    EXPECT_GT(board.get<uint32_t>("rtos_counts", 1), ticks) << "thread 1 ran, and woke from WFI";
    EXPECT_EQ(board.reg(Reg::CONTROL), board.exceptions().depth() ? 0u : 2u);
    uint32_t stacks = board.address("rtos_stacks") & ~7u;
    EXPECT_GE(board.reg(Reg::PSP), stacks) << "the process stack is one of the threads'";
    EXPECT_LT(board.reg(Reg::PSP), stacks + 2 * 64 * 4);
    EXPECT_GT(board.stackLowWater(), stacks + 2 * 64 * 4) << "the main stack never went into the threads'";
}

}  // namespace
