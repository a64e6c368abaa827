// Instruction cases run on our bare core and on the Unicorn reference from the
// same state (see ThumbBench.h). The flag-setting arithmetic is crossed with
// operands at the carry and overflow edges, the shifts with amounts 0, 1, 31,
// 32 and more, the branches with every flag combination; the rest are
// hand-picked cases, exception entry and return among them.
#include "ThumbBench.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace ref;

TEST(ThumbCases, FlagsOfAddSubtractAndCompareAtTheCarryAndOverflowEdges)
{
    struct Op {
        const char* name;
        uint16_t insn;   // r0 op r1 (CMP and CMN compare r0 with r1; RSBS negates r1 into r0)
    } ops[] = {
        {"adds r0, r0, r1", addsReg(0, 0, 1)}, {"subs r0, r0, r1", subsReg(0, 0, 1)}, {"adcs r0, r1", alu(Adc, 0, 1)},
        {"sbcs r0, r1", alu(Sbc, 0, 1)},       {"rsbs r0, r1, #0", alu(Rsb, 0, 1)},   {"cmp r0, r1", alu(Cmp, 0, 1)},
        {"cmn r0, r1", alu(Cmn, 0, 1)},        {"cmp r0, #0", 0x2800},                {"adds r0, #255", 0x30FF},
        {"subs r0, #1", 0x3801},               {"adds r0, r0, #7", 0x1DC0},           {"subs r0, r0, #7", 0x1FC0},
    };
    Bench bench;
    for (const Op& op : ops)
        for (uint32_t a : kEdges)
            for (uint32_t b : kEdges)
                for (uint32_t flags : {0u, kN | kZ | kC | kV})
                    EXPECT_EQ(bench.run({op.insn}, {{{Reg::R0, a}, {Reg::R1, b}}, flags}, 1), "")
                        << op.name << " with r0 " << sim::hex(a) << ", r1 " << sim::hex(b) << ", flags "
                        << sim::hex(flags);
}

TEST(ThumbCases, LogicalOperationsSetNAndZAndKeepCarryAndOverflow)
{
    const std::pair<const char*, uint16_t> ops[] = {
        {"ands", alu(And, 0, 1)}, {"eors", alu(Eor, 0, 1)}, {"orrs", alu(Orr, 0, 1)}, {"bics", alu(Bic, 0, 1)},
        {"mvns", alu(Mvn, 0, 1)}, {"tst", alu(Tst, 0, 1)},  {"movs r0, r1", lslsImm(0, 1, 0)}, {"movs r0, #0", movsImm(0, 0)},
        {"muls r0, r1, r0", alu(Mul, 0, 1)},
    };
    Bench bench;
    for (auto [name, insn] : ops)
        for (uint32_t a : kEdges)
            for (uint32_t b : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0x0000FFFFu, 0x12345678u})
                for (uint32_t flags : {0u, kC | kV, kN | kZ | kC | kV})
                    EXPECT_EQ(bench.run({insn}, {{{Reg::R0, a}, {Reg::R1, b}}, flags}, 1), "")
                        << name << " with r0 " << sim::hex(a) << ", r1 " << sim::hex(b) << ", flags " << sim::hex(flags);
}

TEST(ThumbCases, ShiftsByZeroOneThirtyOneThirtyTwoAndMore)
{
    const uint32_t values[] = {0x80000001, 0xFFFFFFFF, 0x12345678, 0x40000000, 0, 1};
    Bench bench;
    // Immediate forms: LSL #0 is a move; LSR and ASR encode 32 as 0.
    for (unsigned imm : {0u, 1u, 2u, 31u, 32u})
        for (auto [name, insn] : {std::pair{"lsls", lslsImm(0, 1, imm)}, std::pair{"lsrs", lsrsImm(0, 1, imm)},
                                  std::pair{"asrs", asrsImm(0, 1, imm)}}) {
            if (imm == 32 && std::string_view(name) == "lsls")
                continue;   // LSL has no 32
            for (uint32_t v : values)
                for (uint32_t flags : {0u, kC, kN | kZ | kC | kV})
                    EXPECT_EQ(bench.run({insn}, {{{Reg::R1, v}}, flags}, 1), "")
                        << name << " r0, r1, #" << imm << " with r1 " << sim::hex(v) << ", flags " << sim::hex(flags);
        }
    // Register forms take the amount from the bottom byte of the register.
    for (uint32_t amount : {0u, 1u, 2u, 31u, 32u, 33u, 64u, 255u, 256u, 0xFFFFFF01u, 0x80000020u})
        for (auto [name, op] : {std::pair{"lsls", Lsl}, std::pair{"lsrs", Lsr}, std::pair{"asrs", Asr},
                                std::pair{"rors", Ror}})
            for (uint32_t v : values)
                for (uint32_t flags : {0u, kC, kN | kZ | kC | kV})
                    EXPECT_EQ(bench.run({alu(op, 0, 1)}, {{{Reg::R0, v}, {Reg::R1, amount}}, flags}, 1), "")
                        << name << " r0, r1 with r0 " << sim::hex(v) << ", r1 " << sim::hex(amount) << ", flags "
                        << sim::hex(flags);
}

TEST(ThumbCases, ConditionalBranchesUnderEveryFlagCombination)
{
    Bench bench;
    for (unsigned cond = 0; cond < 14; ++cond)
        for (uint32_t nzcv = 0; nzcv < 16; ++nzcv)
            for (int offset : {1, -3}) {
                std::vector<uint16_t> code = {kNop, kNop, kNop, bCond(cond, offset)};
                EXPECT_EQ(bench.run(code, {{}, nzcv << 28}, 5), "")
                    << "b<" << cond << "> " << offset << " with NZCV " << nzcv;
            }
}

// Flags written by MSR, in every combination (N and Z both set included), then
// read back by MRS and tested by every condition. The other bits written are
// reserved on ARMv6-M, except bit 27, where Unicorn keeps an ARMv7 Q flag.
TEST(ThumbCases, FlagsWrittenByMsrReadBackAndTested)
{
    Bench bench;
    for (uint32_t nzcv = 0; nzcv < 16; ++nzcv)
        for (unsigned cond = 0; cond < 14; ++cond) {
            std::vector<uint16_t> code = {0xF380, 0x8800, 0xF3EF, 0x8100, bCond(cond, 1), kNop, kNop};
            EXPECT_EQ(bench.run(code, {{{Reg::R0, nzcv << 28 | 0x07FFFFFF}}}, 4), "")
                << "msr apsr with NZCV " << nzcv << ", then b<" << cond << ">";
        }
}

struct Case {
    const char* what;
    std::vector<uint16_t> code;
    Initial setup;
    unsigned steps;
};

TEST(ThumbCases, HandPickedCases)
{
    constexpr uint32_t kTarget = kCode + 0x20;
    const Case cases[] = {
        // Load and store multiple, the base in the list or written back.
        {"stm r0!, {r0, r1, r2}: the base, lowest in the list, is stored as it was", {stm(0, 0x07)},
         {{{Reg::R0, kData}}}, 1},
        {"stm r3!, {r1, r2}", {stm(3, 0x06)}, {{{Reg::R3, kData}}}, 1},
        {"ldm r0, {r0, r1}: the base in the list is loaded, not written back", {ldm(0, 0x03)}, {{{Reg::R0, kData}}}, 1},
        {"ldm r2, {r0, r1, r2}: the base last in the list", {ldm(2, 0x07)}, {{{Reg::R2, kData}}}, 1},
        {"ldm r1!, {r2, r3}", {ldm(1, 0x0C)}, {{{Reg::R1, kData}}}, 1},
        {"ldm r0, {r0-r7}", {ldm(0, 0xFF)}, {{{Reg::R0, kData}}}, 1},
        {"stm r7!, {r0-r6}", {stm(7, 0x7F)}, {{{Reg::R7, kData}}}, 1},
        // Push and pop, with LR and PC.
        {"push {r4-r7, lr}; pop {r0-r3, pc}", {push(0xF0, true), pop(0x0F, true)}, {{{Reg::LR, kTarget | 1}}}, 3},
        {"push {r0}; pop {pc}: the popped address's bit 0 is the Thumb bit", {push(0x01, false), pop(0, true)},
         {{{Reg::R0, kTarget | 1}}}, 3},
        {"push {r0-r7, lr} with SP 4 past an 8-byte boundary", {push(0xFF, true)}, {{{Reg::SP, kStack - 4}}}, 1},
        // Multiply.
        {"muls r0, r1, r0: 0xFFFFFFFF squared", {alu(Mul, 0, 1)}, {{{Reg::R0, 0xFFFFFFFF}, {Reg::R1, 0xFFFFFFFF}}}, 1},
        {"muls r0, r1, r0: a product of 2^32 is 0", {alu(Mul, 0, 1)}, {{{Reg::R0, 0x10000}, {Reg::R1, 0x10000}}, kC | kV}, 1},
        {"muls r2, r3, r2: large operands", {alu(Mul, 2, 3)}, {{{Reg::R2, 0x12345678}, {Reg::R3, 0x9ABCDEF1}}}, 1},
        // Byte reversal and extension.
        {"rev, rev16, revsh", {reverse(0, 0, 4), reverse(1, 1, 4), reverse(3, 2, 4), reverse(3, 3, 5)},
         {{{Reg::R4, 0x12345678}, {Reg::R5, 0x000080FF}}}, 4},
        {"sxth, sxtb, uxth, uxtb of 0x12348080", {extend(0, 0, 4), extend(1, 1, 4), extend(2, 2, 4), extend(3, 3, 4)},
         {{{Reg::R4, 0x12348080}}}, 4},
        {"sxth, sxtb, uxth, uxtb of 0xFFFF7F7F", {extend(0, 0, 4), extend(1, 1, 4), extend(2, 2, 4), extend(3, 3, 4)},
         {{{Reg::R4, 0xFFFF7F7F}}}, 4},
        // Branches with link and exchange.
        {"blx r3", {kNop, blx(3)}, {{{Reg::R3, kTarget | 1}}}, 3},
        {"bx r3", {bx(3)}, {{{Reg::R3, kTarget | 1}}}, 2},
        {"bl forward", {0xF000, 0xF80E}, {}, 2},
        {"bl backward", {kNop, kNop, 0xF7FF, 0xFFFC}, {}, 4},
        {"bl then bx lr", {0xF000, 0xF801, kNop, bx(14)}, {}, 3},
        // ADD, MOV and CMP with high registers, SP and PC.
        {"add r8, r1; add r0, r9; mov r9, r2", {addHi(8, 1), addHi(0, 9), movHi(9, 2)}, {}, 3},
        {"mov r0, pc reads the instruction's address + 4", {kNop, movHi(0, 15)}, {}, 2},
        {"add r0, pc", {addHi(0, 15)}, {}, 1},
        {"mov pc, r1 ignores bit 0", {movHi(15, 1)}, {{{Reg::R1, kTarget | 1}}}, 2},
        {"add pc, r1", {kNop, addHi(15, 1)}, {{{Reg::R1, 0x10}}}, 3},
        {"add sp, r1; mov r2, sp; add r3, sp", {addHi(13, 1), movHi(2, 13), addHi(3, 13)}, {{{Reg::R1, 0x40}}}, 3},
        {"mov sp, r0", {movHi(13, 0)}, {{{Reg::R0, kStack - 0x100}}}, 1},
        {"mov r12, lr; mov lr, r12", {movHi(12, 14), movHi(14, 12)}, {}, 2},
        {"cmp r8, r1 and cmp r0, r12 (high registers)", {cmpHi(8, 1), cmpHi(0, 12)},
         {{{Reg::R8, 0x80000000}, {Reg::R1, 1}, {Reg::R0, 5}, {Reg::R12, 5}}}, 2},
        // PC-relative and SP-relative addresses.
        {"adr r0 at a word and at a halfword address", {0xA001, 0xA101}, {}, 2},
        {"ldr r0, [pc, #4] at a word and at a halfword address", {0x4801, 0x4901}, {}, 2},
        {"add r0, sp, #1020; add sp, #508; sub sp, #508", {0xA8FF, 0xB07F, 0xB0FF}, {}, 3},
        // Loads and stores of every size, sign-extended or not.
        {"ldrsb, ldrsh, ldrb, ldrh with register offsets",
         {lowOp(0x5600, 2, 1, 0), lowOp(0x5E00, 2, 1, 3), lowOp(0x5C00, 2, 1, 4), lowOp(0x5A00, 2, 1, 5)},
         {{{Reg::R1, kData + 0x10}, {Reg::R2, 2}}}, 4},
        {"strb, strh, str at offsets", {lowOp(0x7000, 3, 1, 0), lowOp(0x8000, 3, 1, 0), lowOp(0x6000, 3, 1, 0)},
         {{{Reg::R0, 0x89ABCDEF}, {Reg::R1, kData}}}, 3},
        {"str r0, [sp, #1020]; ldr r1, [sp, #1020]", {0x90FF, 0x99FF}, {}, 2},
        // Special registers.
        {"cpsid i; mrs r0, primask; cpsie i; mrs r1, primask", {0xB672, 0xF3EF, 0x8010, 0xB662, 0xF3EF, 0x8110}, {}, 4},
        {"msr apsr, r0; mrs r1, apsr", {0xF380, 0x8800, 0xF3EF, 0x8100}, {{{Reg::R0, 0xA0000000}}}, 2},
        {"mrs r2, xpsr; mrs r3, msp", {0xF3EF, 0x8203, 0xF3EF, 0x8308}, {{}, kN | kC}, 2},
        {"sev", {0xBF40}, {}, 1},
    };
    Bench bench;
    for (const Case& c : cases)
        EXPECT_EQ(bench.run(c.code, c.setup, c.steps), "") << c.what << " (" << hexes(c.code) << ")";
}

// The barriers are ARMv6-M instructions: DSB, DMB and ISB, option SY.
TEST(ThumbCases, Barriers)
{
    Bench bench;
    for (auto [what, second] : {std::pair{"dsb sy", 0x8F4F}, std::pair{"dmb sy", 0x8F5F}, std::pair{"isb sy", 0x8F6F}})
        EXPECT_EQ(bench.run({0xF3BF, uint16_t(second), movsImm(0, 1)}, {}, 2), "") << what;
}

// Code in RAM runs as code in flash, and a store over an instruction not yet
// run changes what runs: a 16-bit one, and the second half of a BL (checked on
// our core's registers too, so that a reference that ran stale code would show).
TEST(ThumbCases, CodeInRamAndStoresOverIt)
{
    constexpr uint32_t kRamCode = kWindow + 0x400;
    struct RamCase {
        Case c;
        Reg reg;
        uint32_t value;   // what `reg` holds after the case on our core
    } cases[] = {
        {{"a loop in RAM", {movsImm(0, 3), 0x3801, bCond(1, -3), kNop}, {}, 8}, Reg::PC, kRamCode + 8},
        {{"strh over the instruction after next: movs r0, #0x42 runs", {lowOp(0x8000, 0, 1, 2), kNop, kNop},
          {{{Reg::R1, kRamCode + 4}, {Reg::R2, movsImm(0, 0x42)}}}, 3},
         Reg::R0, 0x42},
        {{"strh over the second half of a bl: the new target", {lowOp(0x8000, 0, 1, 2), kNop, 0xF000, 0xF800},
          {{{Reg::R1, kRamCode + 6}, {Reg::R2, 0xF802}}}, 3},
         Reg::PC, kRamCode + 12},
    };
    Bench bench;
    for (const RamCase& r : cases) {
        EXPECT_EQ(bench.run(r.c.code, r.c.setup, r.c.steps, kRamCode), "") << r.c.what << " (" << hexes(r.c.code) << ")";
        EXPECT_EQ(bench.reg(r.reg), r.value) << r.c.what;
    }
}

// A permanently undefined instruction and a breakpoint with no debugger: neither
// core executes them, and ours leaves the registers as they were.
TEST(ThumbCases, UdfAndBkptAreRefusedByBoth)
{
    Bench bench;
    for (auto [what, insn] : {std::pair{"udf #0", uint16_t(0xDE00)}, std::pair{"bkpt #0", uint16_t(0xBE00)}}) {
        bench.start({insn}, {{}, kZ});
        EXPECT_EQ(bench.refuse(), "") << what;
    }
}

// Entry pushes the 8-word frame (padded to 8 bytes), sets LR, IPSR and PC;
// the return, by BX LR or POP {pc}, unstacks it. Nested, the inner entry's LR
// returns to the handler.
TEST(ThumbCases, ExceptionEntryAndReturn)
{
    constexpr int kOuter = 16 + 3, kInner = 16 + 1;
    constexpr uint32_t kOuterAt = 0x300, kInnerAt = 0x340;
    struct EntryCase {
        const char* what;
        uint32_t sp, flags;
        std::vector<uint16_t> handler;
        unsigned handlerSteps;
        bool nested;   // the inner exception arrives after the handler's first instruction
    } cases[] = {
        {"bx lr, SP on an 8-byte boundary", kStack, kN | kZ | kC | kV, {movsImm(0, 0x55), movsImm(1, 0), bx(14)}, 3, false},
        {"mrs of ipsr, xpsr, epsr and iapsr in the handler", kStack, kZ | kC,
         {0xF3EF, 0x8005, 0xF3EF, 0x8103, 0xF3EF, 0x8206, 0xF3EF, 0x8301, bx(14)}, 5, false},
        {"bx lr, SP 4 past a boundary: a padding word", kStack - 4, kC, {movsImm(0, 0x55), bx(14)}, 2, false},
        {"pop {r4, pc}", kStack - 4, kN | kV, {push(0x10, true), movsImm(4, 1), pop(0x10, true)}, 3, false},
        {"nested", kStack - 4, kZ, {kNop, kNop, bx(14)}, 3, true},
    };
    Bench bench;
    for (const EntryCase& c : cases) {
        bench.start({kNop, kNop, kNop}, {{{Reg::SP, c.sp}}, c.flags});
        bench.handler(kOuter, kOuterAt, c.handler);
        bench.handler(kInner, kInnerAt, {movsImm(2, 7), push(0x01, true), pop(0x01, true)});
        std::vector<std::string> results = {bench.step(), bench.enter(kOuter)};
        for (unsigned i = 0; i < c.handlerSteps; ++i) {
            results.push_back(bench.step());
            if (c.nested && i == 0) {
                results.push_back(bench.enter(kInner));
                for (int k = 0; k < 3; ++k)
                    results.push_back(bench.step());
            }
        }
        results.push_back(bench.step());
        for (size_t i = 0; i < results.size(); ++i)
            EXPECT_EQ(results[i], "") << c.what << ", event " << i + 1;
    }
}

// The return takes EPSR.T from the stacked xPSR: a frame whose T bit was cleared
// returns in a state that cannot execute Thumb code, and the next instruction
// faults on the chip (and in the reference).
TEST(ThumbCases, ExceptionReturnTakesTheThumbBitFromTheFrame)
{
    constexpr int kIrq = 16 + 3;
    Bench bench;
    bench.start({kNop, kNop}, {});
    // ldr r0, [sp, #28]; movs r1, #1; lsls r1, r1, #24; bics r0, r1; str r0, [sp, #28]; bx lr
    bench.handler(kIrq, 0x300, {0x9807, movsImm(1, 1), lslsImm(1, 1, 24), alu(Bic, 0, 1), 0x9007, bx(14)});
    EXPECT_EQ(bench.enter(kIrq), "");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bench.step(), "") << "handler instruction " << i + 1;
    EXPECT_EQ(bench.step(), "") << "the return";
    EXPECT_EQ(bench.refuse(), "") << "the first instruction after the return";
}

}  // namespace
