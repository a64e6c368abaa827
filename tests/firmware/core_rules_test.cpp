// The core as strict as the chip: its cycle costs, the faults ARMv6-M takes,
// and the debug interface, on snippets of code placed in RAM beside the probe
// image (its main line held, so nothing else runs).
#include "probe.h"

#include <string>
#include <vector>

namespace {

using probe::kCode, probe::kData, probe::kIcsr, probe::kPendSvSet, probe::kSysTickVal;

constexpr uint32_t kFlashWord = 0x100;

class CoreRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        probe::bootToMain(board);
        board.holdMainLine(false);
    }

    // Places Thumb code at `at` (RAM, or flash past the image) and points the core at it.
    void place(const std::vector<uint16_t>& code, uint32_t at = kCode)
    {
        board.writeBytes(at, code.data(), 2 * code.size());
        board.setReg(sim::Reg::PC, at);
    }
    uint32_t spareFlash() const { return (board.image().flashUsed() + 0xFF) & ~0xFFu; }

    sim::Ticks cycle() const { return sim::Clock::kTicksPerSecond / board.coreHz(); }

    std::string faultText()
    {
        for (const sim::Report& r : board.diagnostics().reports())
            if (r.kind == sim::ReportKind::Fault)
                return r.text;
        return "";
    }

    sim::Board board{PROBE_ELF};
};

// Three rounds of a loop of loads, stores, multiple loads and stores, a call
// and a return, then a MOV to PC. Per round: LDR 2, STR 2, ADDS 1, MULS 1,
// PUSH {r4,r5,lr} 4, LDM {r4,r5} 3, SUBS 1, STM {r4,r5} 3, SUBS 1, BL 4,
// PUSH {r6,lr} 3, POP {r6,pc} 5, POP {r4,r5} 3, POP {r1} 2, CMP 1, BEQ not
// taken 1, SUBS 1, BNE 3 taken (1 in the last round): 41, 41 and 39. With
// MOVS 1 before and ADR 1, MOV PC 3 after: 126 cycles for 57 instructions.
// From RAM and from flash (where a compare and its branch run as one), with a
// stop on the BEQ after 37 cycles on the way.
TEST_F(CoreRules, ALoopOfKnownInstructionsTakesExactlyItsCycles)
{
    for (uint32_t at : {kCode, spareFlash()}) {
        SCOPED_TRACE(sim::hex(at));
        place({0x2003,                                          // movs r0, #3
               0x6811, 0x6051, 0x185B, 0x434B, 0xB530,          // loop: ldr, str, adds, muls, push {r4, r5, lr}
               0xCA30, 0x3A08, 0xC230, 0x3A08,                  // ldm r2!, subs, stm r2!, subs
               0xF000, 0xF809,                                  // bl sub
               0xBC30, 0xBC02, 0x2800, 0xD003, 0x3801, 0xD1EE,  // pop, pop, cmp, beq done, subs, bne loop
               0xA100, 0x468F,                                  // adr r1, done; mov pc, r1
               0xE7FE,                                          // done: b done
               0xB540, 0xBD40},                                 // sub: push {r6, lr}; pop {r6, pc}
              at);
        board.setReg(sim::Reg::R2, kData);
        sim::Ticks start = board.now();
        uint64_t instructions = board.instructions(), cycles = board.cycles();
        ASSERT_EQ(board.runUntilAddress({at + 0x1E}, 0.001).reason, sim::Stop::Symbol);
        EXPECT_EQ(board.cycles() - cycles, 37u) << "stopped on the BEQ, after its CMP";
        ASSERT_EQ(board.runUntilAddress({at + 0x28}, 0.001).reason, sim::Stop::Symbol);
        EXPECT_EQ(board.cycles() - cycles, 126u);
        EXPECT_EQ(board.now() - start, 126 * cycle()) << "time follows the cycles";
        EXPECT_EQ(board.instructions() - instructions, 57u);
        EXPECT_EQ(board.handlerTicks(), 0u) << "no interrupt came in between";
    }
}

// ARMv6-M has no unaligned access: a word load or store off its boundary
// takes HardFault, reported, and the access is not made.
TEST(CoreFaults, UnalignedWordAccessEntersHardFaultAndIsNotMade)
{
    struct Case {
        const char* function;
        std::vector<uint32_t> args;
        const char* fault;
    } cases[] = {
        {"probe_read", {kData + 1}, "unaligned 4-byte read of 0x10001801"},
        {"probe_write", {kData + 2, 0xA5A5A5A5}, "unaligned 4-byte write to 0x10001802"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        sim::Board board(PROBE_ELF);
        probe::bootToMain(board);
        board.write32(kData, 0x11223344);
        board.write32(kData + 4, 0x55667788);
        EXPECT_THROW(board.call(c.function, c.args), std::runtime_error);
        ASSERT_EQ(board.diagnostics().count(sim::ReportKind::Fault), 1u);
        EXPECT_NE(board.diagnostics().reports().front().text.find(c.fault), std::string::npos)
            << board.diagnostics().reports().front().text;
        EXPECT_EQ(board.exceptions().active(), sim::Exceptions::kHardFault);
        EXPECT_EQ(board.read32(kData), 0x11223344u) << "the store was not made";
        EXPECT_EQ(board.read32(kData + 4), 0x55667788u);
    }
}

// The other faults: each is HardFault, the instruction not executed, the
// report naming what and where.
TEST(CoreFaults, UndefinedInstructionsBadFetchesAndBreakpointsFault)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> code;
        const char* fault;
    } cases[] = {
        {"halfword load at an odd address", {0x8801}, "unaligned 2-byte read of 0x10001801"},   // ldrh r1, [r0]
        {"UDF", {0xDE00}, "undefined instruction (UDF) at 0x10001000"},
        {"a 32-bit encoding ARMv6-M lacks", {0xE8BD, 0x8000}, "undefined instruction 0xE8BD at 0x10001000"},
        {"CBZ", {0xB100}, "undefined instruction 0xB100"},
        {"BKPT with no debugger", {0xBE01}, "breakpoint instruction at 0x10001000 with no debugger attached"},
        {"fetch from a peripheral", {0x4700}, "instruction fetch from peripheral address 0x40000000"},   // bx r0
        {"fetch from nowhere", {0x4708}, "instruction fetch from unmapped address 0x20000000"},        // bx r1
        {"BX to ARM state", {0x4710}, "bit 0 clear"},                                                  // bx r2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Board board(PROBE_ELF);
        probe::bootToMain(board);
        board.holdMainLine(false);
        board.writeBytes(kCode, c.code.data(), 2 * c.code.size());
        board.setReg(sim::Reg::PC, kCode);
        board.setReg(sim::Reg::R0, c.code[0] == 0x8801 ? kData + 1 : 0x40000001);
        board.setReg(sim::Reg::R1, 0x20000001);
        board.setReg(sim::Reg::R2, kData);
        EXPECT_EQ(board.runFor(0.0001).reason, sim::Stop::DefaultHandler);
        ASSERT_EQ(board.diagnostics().count(sim::ReportKind::Fault), 1u);
        EXPECT_NE(board.diagnostics().reports().front().text.find(c.fault), std::string::npos)
            << board.diagnostics().reports().front().text;
    }
}

TEST_F(CoreRules, ABreakpointStopsTheRunWhileADebuggerIsAttached)
{
    place({0x2001, 0xBE07, 0x2002, 0xE7FE});   // movs r0, #1; bkpt 7; movs r0, #2; b .
    board.setDebuggerAttached(true);
    sim::Stop stop = board.runFor(0.001);
    EXPECT_EQ(stop.reason, sim::Stop::Bkpt);
    EXPECT_EQ(board.pc(), kCode + 2) << "stopped at the BKPT, not past it";
    EXPECT_EQ(board.reg(sim::Reg::R0), 1u);
    EXPECT_EQ(board.diagnostics().count(sim::ReportKind::Fault), 0u);
}

TEST_F(CoreRules, StepDoesOneInstructionOrOneExceptionEntryAtItsCost)
{
    place({0x6811, 0x3001, 0xE7FC});   // ldr r1, [r2]; adds r0, #1; b back to the ldr
    board.setReg(sim::Reg::R2, kData);
    board.write32(kData, 42);
    sim::Ticks start = board.now();
    EXPECT_EQ(board.step().reason, sim::Stop::Step);
    EXPECT_EQ(board.pc(), kCode + 2);
    EXPECT_EQ(board.reg(sim::Reg::R1), 42u);
    EXPECT_EQ(board.now() - start, 2 * cycle()) << "a load takes 2 cycles";
    board.step();
    board.step();
    EXPECT_EQ(board.pc(), kCode);
    EXPECT_EQ(board.now() - start, 6 * cycle()) << "ADDS 1, a taken branch 3";

    board.write32(kIcsr, kPendSvSet);
    board.step();
    EXPECT_EQ(board.exceptions().active(), sim::Exceptions::kPendSv);
    EXPECT_EQ(board.pc(), board.address("PendSV_Handler") & ~1u);
    EXPECT_EQ(board.now() - start, 22 * cycle()) << "the entry takes 16 cycles";
    EXPECT_EQ(board.reg(sim::Reg::LR), 0xFFFFFFF9u);
}

// The eight words go on the stack 8-byte aligned, bit 9 of the stacked xPSR
// saying whether a word of padding went below them; the return takes them
// back and the padding with them.
TEST_F(CoreRules, ExceptionEntryAlignsItsFrameAndTheReturnUndoesIt)
{
    constexpr uint32_t kFlagN = 1u << 31, kThumb = 1u << 24, kPadded = 1u << 9;
    for (uint32_t sp : {0x10001F00u, 0x10001F04u}) {
        SCOPED_TRACE(sim::hex(sp));
        bool padded = sp & 4;
        place({0xE7FE});   // b .
        const uint32_t values[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xAC, 0x12345679};
        const sim::Reg saved[] = {sim::Reg::R0, sim::Reg::R1, sim::Reg::R2, sim::Reg::R3, sim::Reg::R12, sim::Reg::LR};
        for (size_t i = 0; i < std::size(saved); ++i)
            board.setReg(saved[i], values[i]);
        board.setReg(sim::Reg::SP, sp);
        board.setReg(sim::Reg::XPSR, kFlagN | kThumb);
        board.write32(kIcsr, kPendSvSet);
        ASSERT_EQ(board.step().reason, sim::Stop::Step);

        uint32_t frame = sp - 32 - (padded ? 4 : 0);
        EXPECT_EQ(board.reg(sim::Reg::SP), frame);
        for (size_t i = 0; i < std::size(saved); ++i)
            EXPECT_EQ(board.read32(frame + 4 * uint32_t(i)), values[i]) << "word " << i;
        EXPECT_EQ(board.read32(frame + 24), kCode) << "the return address";
        EXPECT_EQ(board.read32(frame + 28), kFlagN | kThumb | (padded ? kPadded : 0));
        EXPECT_EQ(board.reg(sim::Reg::LR), 0xFFFFFFF9u);
        EXPECT_EQ(board.reg(sim::Reg::XPSR) & 0x3F, uint32_t(sim::Exceptions::kPendSv));

        ASSERT_EQ(board.runUntilAddress({kCode}, 0.001).reason, sim::Stop::Symbol);
        EXPECT_EQ(board.reg(sim::Reg::SP), sp);
        for (size_t i = 0; i < std::size(saved); ++i)
            EXPECT_EQ(board.reg(saved[i]), values[i]) << "register " << i;
        EXPECT_EQ(board.reg(sim::Reg::XPSR), kFlagN | kThumb) << "the flags back, IPSR 0";
        EXPECT_EQ(board.exceptions().depth(), 0u);
    }
}

// A watched range stops the run after the access, for RAM, flash and
// peripheral registers alike; the stop names the address.
TEST_F(CoreRules, WatchpointsStopAfterTheAccessThatTouchesThem)
{
    struct Case {
        const char* what;
        sim::Watchpoint watch;
        const char* text;
        uint32_t pcAfter;
    } cases[] = {
        {"RAM write", {kData + 4, 4, sim::Watchpoint::Write}, "write of 0x0000002A at 0x10001804", kCode + 6},
        {"RAM read, one byte of the word", {kData + 2, 1, sim::Watchpoint::Read}, "read of 0x0000002A at 0x10001800",
         kCode + 4},
        {"flash read", {kFlashWord, 4, sim::Watchpoint::Access}, "at 0x00000100", kCode + 8},
        {"peripheral read", {kSysTickVal, 4, sim::Watchpoint::Read}, "at 0xE000E018", kCode + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // movs r1, #0; ldr r1, [r2]; str r1, [r2, #4]; ldr r0, [r4]; ldr r0, [r3]; b .
        place({0x2100, 0x6811, 0x6051, 0x6820, 0x6818, 0xE7FE});
        board.setReg(sim::Reg::R2, kData);
        board.setReg(sim::Reg::R3, kSysTickVal);
        board.setReg(sim::Reg::R4, kFlashWord);
        board.write32(kData, 42);
        board.write32(kData + 4, 0);
        board.setWatchpoints({c.watch});
        sim::Stop stop = board.runFor(0.001);
        board.setWatchpoints({});
        EXPECT_EQ(stop.reason, sim::Stop::Watchpoint);
        EXPECT_NE(stop.text.find(c.text), std::string::npos) << stop.text;
        EXPECT_EQ(board.pc(), c.pcAfter) << "stopped after the instruction";
    }
}

// An idle loop is spent without running it; a watchpoint set on the word it
// polls must still stop the run at the loop's next read.
TEST_F(CoreRules, AWatchpointOnAnIdleLoopStopsAtItsNextRead)
{
    place({0x6811, 0x2900, 0xD0FC});   // ldr r1, [r2]; cmp r1, #0; beq back to the ldr
    board.setReg(sim::Reg::R2, kData);
    board.write32(kData, 0);
    EXPECT_EQ(board.runFor(0.001).reason, sim::Stop::Time);
    board.setWatchpoints({{kData, 4, sim::Watchpoint::Read}});
    sim::Stop stop = board.runFor(0.001);
    EXPECT_EQ(stop.reason, sim::Stop::Watchpoint);
    EXPECT_EQ(board.pc(), kCode + 2);
}

// Idle loops spent at once leave the board exactly where running them does:
// the start-up's first screen and its pause, on two boards.
TEST(IdleLoops, SpendingThemGivesTheStateRunningThemDoes)
{
    sim::Board spent(ROTORFW_ELF), run(ROTORFW_ELF);
    run.core().setIdleLoopSkip(false);
    for (sim::Board* b : {&spent, &run})
        EXPECT_EQ(b->runFor(2.5).reason, sim::Stop::Time);
    EXPECT_EQ(spent.cycles(), run.cycles());
    EXPECT_EQ(spent.instructions(), run.instructions());
    for (int r = 0; r < sim::kRegCount; ++r)
        EXPECT_EQ(spent.reg(sim::Reg(r)), run.reg(sim::Reg(r))) << "register " << r;
    std::vector<uint8_t> a(sim::MemoryMap::kRamSize), b(a.size());
    spent.readBytes(sim::MemoryMap::kRamBase, a.data(), a.size());
    run.readBytes(sim::MemoryMap::kRamBase, b.data(), b.size());
    EXPECT_EQ(a, b);
    EXPECT_EQ(spent.oled().text(), run.oled().text()) << "the same picture";
    EXPECT_EQ(spent.now(), run.now());
}

// A round spent at once stays good across an exception and a store elsewhere,
// and ends as soon as the value it polls changes: for each kind of load, a
// board spending the loop lands where one running it does.
TEST(IdleLoops, ARoundKeptAcrossExceptionsSeesThePolledValueChange)
{
    constexpr uint16_t kCmpZero = 0x2900, kBackToLoad = 0xD0FC, kHere = 0xE7FE;
    struct Case {
        const char* what;
        uint16_t load;   // into r1 from r2 (+ r4, which is 0)
    } cases[] = {
        {"ldr", 0x6811}, {"ldrh", 0x8811}, {"ldrb", 0x7811},
        {"ldr by register", 0x5911}, {"ldrsb", 0x5711}, {"ldrsh", 0x5F11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Board spent(PROBE_ELF), run(PROBE_ELF);
        run.core().setIdleLoopSkip(false);
        uint32_t loop = (spent.image().flashUsed() + 0xFF) & ~0xFFu;
        for (sim::Board* b : {&spent, &run}) {
            probe::bootToMain(*b);
            b->holdMainLine(false);
            uint16_t code[] = {c.load, kCmpZero, kBackToLoad, kHere};
            b->writeBytes(loop, code, sizeof code);
            b->setReg(sim::Reg::PC, loop);
            b->setReg(sim::Reg::R2, kData);
            b->setReg(sim::Reg::R4, 0);
            b->write32(kData, 0);
            b->runFor(0.0003);
            b->write32(kData + 8, 5);
            b->write32(kIcsr, kPendSvSet);
            b->runFor(0.0003);
            EXPECT_EQ(b->pc() - loop < 6, true) << "still polling";
            b->write32(kData, 0x80);
            b->runFor(0.0003);
        }
        EXPECT_EQ(spent.pc(), loop + 6) << "left the loop";
        EXPECT_EQ(spent.cycles(), run.cycles());
        EXPECT_EQ(spent.instructions(), run.instructions());
        for (int r = 0; r < sim::kRegCount; ++r)
            EXPECT_EQ(spent.reg(sim::Reg(r)), run.reg(sim::Reg(r))) << "register " << r;
    }
}

TEST(StackWatch, TheLowestStackPointerCountsExceptionFrames)
{
    sim::Board board(PROBE_ELF);
    probe::bootToMain(board);
    EXPECT_EQ(board.initialSp(), board.read32(0));
    EXPECT_LT(board.stackLowWater(), board.initialSp()) << "the start-up used some stack";
    uint32_t sp = board.reg(sim::Reg::SP);
    board.write32(kIcsr, kPendSvSet);
    board.runFor(0.0001);
    EXPECT_LE(board.stackLowWater(), sp - 32) << "the PendSV frame went below the main line's stack";
}

}  // namespace
