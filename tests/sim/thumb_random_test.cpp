// Random streams of instructions run on our bare core and on the Unicorn
// reference from the same state (see ThumbBench.h).
#include "ThumbBench.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace ref;

// Random streams of the instructions that do not leave RAM: every 16-bit
// data-processing form, the extends and byte reversals, loads and stores off r7
// (kept at kData) and SP, PUSH/POP, and branches a few instructions ahead, on
// conditions the stream's own results set. A fixed seed keeps the streams the
// same from run to run.
std::vector<uint16_t> randomStream(std::mt19937& rng, size_t length)
{
    auto pick = [&](uint32_t below) { return uint32_t(rng() % below); };
    auto notR7 = [&](uint32_t insn) { return (insn & 7) == 7 ? (insn & ~7u) | pick(7) : insn; };
    auto hiReg = [&] { uint32_t r = pick(14); return r == 13 ? 14 : r; };   // neither SP nor PC
    std::vector<uint16_t> code;
    while (code.size() < length) {
        uint32_t insn = 0;
        switch (pick(11)) {
        case 0: insn = notR7(pick(0x1800)); break;             // LSLS, LSRS, ASRS #imm
        case 1: insn = notR7(0x1800 + pick(0x800)); break;     // ADDS, SUBS register and #imm3
        case 2: insn = 0x2000 + pick(0x2000); insn = (insn >> 8 & 7) == 7 ? insn & ~0x0100u : insn; break;  // #imm8
        case 3: insn = notR7(0x4000 + pick(0x400)); break;     // the sixteen ALU operations
        case 4: {                                               // ADD, MOV, CMP with high registers
            unsigned op = pick(3), d = hiReg(), m = pick(15);
            if (op == 1 && d < 8 && m < 8)
                m += 8;   // CMP of two low registers is the other encoding
            insn = hiOp(op == 0 ? 0x4400 : op == 1 ? 0x4500 : 0x4600, d == 7 ? 6 : d, m == 15 ? 14 : m);
            break;
        }
        case 5: insn = notR7(pick(2) ? 0xB200 + pick(0x100) : 0xBA00 + (pick(3) == 2 ? 0xC0 : pick(2) * 0x40) + pick(0x40)); break;
        case 6: insn = (pick(3) == 0 ? 0x6000 : pick(2) ? 0x7000 : 0x8000) + pick(0x1000); insn = (insn & ~0x38u) | 7 << 3;
                if (insn & 0x800) insn = notR7(insn);
                break;                                          // LDR, STR, LDRB, STRB, LDRH, STRH off r7
        case 7: insn = 0x9000 + pick(0x1000); insn = (insn & 0x800) && (insn >> 8 & 7) == 7 ? insn & ~0x0100u : insn; break;
        case 8: insn = 0xA800 + pick(0x800); insn = (insn >> 8 & 7) == 7 ? insn & ~0x0100u : insn; break;  // ADD Rd, SP, #imm
        case 9: insn = pick(2) ? 0xB400 + 1 + pick(0x1FF) : 0xBC00 + 1 + pick(0x7F); break;   // PUSH; POP, not r7
        default: insn = pick(8) ? bCond(pick(14), int(pick(4))) : 0xE000 + pick(4); break;  // B<cond>, B: 0-3 ahead
        }
        code.push_back(uint16_t(insn));
    }
    // A branch to itself ends Unicorn's translation block: without it each
    // single step would translate the rest of the stream and the padding again.
    code.push_back(kBranchToSelf);
    return code;
}

TEST(ThumbCases, RandomStreams)
{
    constexpr size_t kStreams = 1000, kLength = 32;
    std::mt19937 rng(20261231);
    Bench bench;
    auto value = [&]() -> uint32_t { return rng() % 3 ? uint32_t(rng()) : kEdges[rng() % std::size(kEdges)]; };
    int failures = 0;
    for (size_t n = 0; n < kStreams && failures < 5; ++n) {
        std::vector<uint16_t> code = randomStream(rng, kLength);
        Initial setup{{}, uint32_t(rng()) & 0xF0000000};
        for (unsigned r = 0; r <= 14; ++r)
            if (r != 7 && r != 13)
                setup.regs.push_back({Reg(r), value()});
        setup.regs.push_back({Reg::R7, kData});
        std::string d = bench.run(code, setup, kLength);
        EXPECT_EQ(d, "") << "stream " << n << ": " << hexes(code);
        failures += !d.empty();
    }
}


}  // namespace
