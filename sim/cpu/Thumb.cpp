/*
 * Turns one or two Thumb halfwords into an Insn: an operation, small operand fields and a 32-bit
 * immediate. decode picks a helper by the top four bits of the first halfword, and the helpers
 * build their result with make, which leaves unused fields zero. Branch targets and PC-relative
 * addresses are resolved here to absolute values, so such an Insn holds only for the address it
 * was decoded at. Encodings not accepted here come out as Op::Undefined. fuse is a later step on
 * two decoded neighbours, joining a compare to the conditional branch after it.
 */
#include "cpu/Thumb.h"

namespace sim::thumb {

namespace {

// Opcode field (bits 7-4 of the second halfword) of DSB, DMB and ISB; the
// option in bits 3-0 is SY or a reserved value that acts as SY.
constexpr unsigned kDsb = 4, kIsb = 6;

Insn make(Op op, unsigned a = 0, unsigned b = 0, unsigned c = 0, uint32_t imm = 0)
{
    return {op, uint8_t(a), uint8_t(b), uint8_t(c), imm};
}

// Flips the sign bit, then subtracts its weight. `value` must have nothing set above its low
// `bits` bits: 0x1FE in 9 bits becomes 0x0FE, less 0x100 is -2.
uint32_t signExtend(uint32_t value, unsigned bits)
{
    uint32_t sign = 1u << (bits - 1);
    return (value ^ sign) - sign;
}

// Both ends are inclusive. The field must be narrower than 32 bits, or the mask's shift is
// undefined.
unsigned bits(uint32_t v, unsigned hi, unsigned lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }

// 000xx: shifts by an immediate, add and subtract of registers and 3-bit immediates.
Insn shiftAddSub(uint16_t hw)
{
    unsigned d = bits(hw, 2, 0), n = bits(hw, 5, 3), imm5 = bits(hw, 10, 6);
    switch (bits(hw, 12, 11)) {
    case 0: return make(Op::LslImm, d, n, 0, imm5);
    // A right shift encodes 32 as 0, while a left shift by 0 stays 0 and just moves the register.
    case 1: return make(Op::LsrImm, d, n, 0, imm5 ? imm5 : 32);
    case 2: return make(Op::AsrImm, d, n, 0, imm5 ? imm5 : 32);
    default: break;
    }
    unsigned m = bits(hw, 8, 6);
    switch (bits(hw, 10, 9)) {
    case 0: return make(Op::AddReg, d, n, m);
    case 1: return make(Op::SubReg, d, n, m);
    case 2: return make(Op::AddImm3, d, n, 0, m);
    default: return make(Op::SubImm3, d, n, 0, m);
    }
}

Insn immediate8(uint16_t hw)
{
    // Indexed by the encoding's own field, so the order of the entries is fixed; the same goes for
    // the other kOps tables.
    static constexpr Op kOps[] = {Op::MovImm, Op::CmpImm, Op::AddImm8, Op::SubImm8};
    return make(kOps[bits(hw, 12, 11)], bits(hw, 10, 8), 0, 0, hw & 0xFF);
}

Insn dataProcessing(uint16_t hw)
{
    static constexpr Op kOps[] = {Op::And, Op::Eor, Op::LslReg, Op::LsrReg, Op::AsrReg, Op::Adc, Op::Sbc, Op::Ror,
                                  Op::Tst, Op::Rsb, Op::Cmp,    Op::Cmn,    Op::Orr,    Op::Mul, Op::Bic, Op::Mvn};
    return make(kOps[bits(hw, 9, 6)], bits(hw, 2, 0), bits(hw, 5, 3));
}

// 010001: ADD, CMP and MOV of any registers, BX and BLX.
Insn specialData(uint16_t hw)
{
    // The destination's top bit sits apart from its low three: 0x4685 has bit 7 set and 5 below,
    // giving register 13, with m = 0.
    unsigned dn = bits(hw, 7, 7) << 3 | bits(hw, 2, 0), m = bits(hw, 6, 3);
    switch (bits(hw, 9, 8)) {
    case 0: return make(Op::AddHi, dn, m);
    // Two low registers have their own compare, decoded in dataProcessing.
    case 1: return dn < 8 && m < 8 ? make(Op::Undefined) : make(Op::CmpHi, dn, m);
    case 2: return make(Op::MovHi, dn, m);
    default:
        if (bits(hw, 2, 0))
            return make(Op::Undefined);
        return make(hw & 0x80 ? Op::Blx : Op::Bx, 0, m);
    }
}

Insn loadStoreRegister(uint16_t hw)
{
    static constexpr Op kOps[] = {Op::StrReg, Op::StrhReg, Op::StrbReg, Op::LdrsbReg,
                                  Op::LdrReg, Op::LdrhReg, Op::LdrbReg, Op::LdrshReg};
    return make(kOps[bits(hw, 11, 9)], bits(hw, 2, 0), bits(hw, 5, 3), bits(hw, 8, 6));
}

Insn loadStoreImmediate(uint16_t hw)
{
    // The offset counts in units of the access size: imm5 = 3 is 12 bytes for a word, 6 for a
    // halfword, 3 for a byte.
    unsigned t = bits(hw, 2, 0), n = bits(hw, 5, 3), imm5 = bits(hw, 10, 6);
    bool load = hw & 0x800;
    switch (bits(hw, 15, 12)) {
    case 6: return make(load ? Op::LdrImm : Op::StrImm, t, n, 0, imm5 * 4);
    case 7: return make(load ? Op::LdrbImm : Op::StrbImm, t, n, 0, imm5);
    default: return make(load ? Op::LdrhImm : Op::StrhImm, t, n, 0, imm5 * 2);
    }
}

Insn hint(uint16_t hw)
{
    if (hw & 0xF)
        return make(Op::Undefined);   // IT does not exist here
    switch (bits(hw, 7, 4)) {
    case 0: case 1: return make(Op::Nop);   // NOP, YIELD
    case 2: return make(Op::Wfe);
    case 3: return make(Op::Wfi);
    case 4: return make(Op::Sev);
    default: return make(Op::Nop);
    }
}

Insn miscellaneous(uint16_t hw)
{
    unsigned d = bits(hw, 2, 0), m = bits(hw, 5, 3);
    switch (bits(hw, 11, 8)) {
    // A decrease is stored as its two's complement, so adding imm works both ways: 0xB082 gives
    // 0xFFFFFFF8, which is SP - 8.
    case 0x0: return make(Op::AdjustSp, 13, 13, 0, hw & 0x80 ? -(uint32_t(hw & 0x7F) * 4) : (hw & 0x7F) * 4);
    case 0x2: {
        static constexpr Op kOps[] = {Op::Sxth, Op::Sxtb, Op::Uxth, Op::Uxtb};
        return make(kOps[bits(hw, 7, 6)], d, m);
    }
    // The list is a mask by register number; bit 8 of the opcode stands for LR and moves to bit
    // 14. Pop does the same with PC at bit 15.
    case 0x4: case 0x5: return make(Op::Push, 0, 0, 0, (hw & 0xFF) | (hw & 0x100 ? 1u << 14 : 0));
    case 0x6:
        // The mask leaves out bit 4, which becomes imm: 1 disables interrupts, 0 enables them.
        if ((hw & 0xFFEF) == 0xB662)
            return make(Op::Cps, 0, 0, 0, (hw >> 4) & 1);
        return make(Op::Undefined);
    case 0xA:
        switch (bits(hw, 7, 6)) {
        case 0: return make(Op::Rev, d, m);
        case 1: return make(Op::Rev16, d, m);
        case 3: return make(Op::Revsh, d, m);
        default: return make(Op::Undefined);
        }
    case 0xC: case 0xD: return make(Op::Pop, 0, 0, 0, (hw & 0xFF) | (hw & 0x100 ? 1u << 15 : 0));
    case 0xE: return make(Op::Bkpt, 0, 0, 0, hw & 0xFF);
    case 0xF: return hint(hw);
    default: return make(Op::Undefined);   // CBZ, CBNZ and the rest are not ARMv6-M
    }
}

Insn conditional(uint32_t address, uint16_t hw)
{
    unsigned cond = bits(hw, 11, 8);
    if (cond == 0xE)
        return make(Op::Udf, 0, 0, 0, hw & 0xFF);
    if (cond == 0xF)
        return make(Op::Svc, 0, 0, 0, hw & 0xFF);
    // Needs the branch operations declared in condition-code order from BEq. 0xD0FE at 0x100 has
    // offset -4, so its target is 0x100 itself.
    return make(Op(unsigned(Op::BEq) + cond), 0, 0, 0, address + 4 + signExtend(uint32_t(hw & 0xFF) << 1, 9));
}

// BL, MSR, MRS and the barriers; everything else 32-bit is undefined here.
Insn wide(uint32_t address, uint16_t first, uint16_t second)
{
    if ((first & 0xF800) == 0xF000 && (second & 0xD000) == 0xD000) {
        uint32_t s = bits(first, 10, 10), j1 = bits(second, 13, 13), j2 = bits(second, 11, 11);
        // J1 and J2 are stored relative to the sign, so both are 1 in a short branch either way.
        // F7FF FFFE gives offset -4.
        uint32_t i1 = !(j1 ^ s), i2 = !(j2 ^ s);
        uint32_t offset = s << 24 | i1 << 23 | i2 << 22 | uint32_t(bits(first, 9, 0)) << 12 | uint32_t(bits(second, 10, 0)) << 1;
        return make(Op::Bl, 0, 0, 0, address + 4 + signExtend(offset, 25));
    }
    if ((first & 0xFFF0) == 0xF380 && (second & 0xFF00) == 0x8800)
        return make(Op::Msr, 0, first & 0xF, 0, second & 0xFF);
    if (first == 0xF3EF && (second & 0xF000) == 0x8000)
        return make(Op::Mrs, bits(second, 11, 8), 0, 0, second & 0xFF);
    if (first == 0xF3BF && (second & 0xFF00) == 0x8F00 && bits(second, 7, 4) >= kDsb && bits(second, 7, 4) <= kIsb)
        return make(Op::Barrier);
    return make(Op::Undefined);
}

}  // namespace

// Top five bits 11101, 11110 and 11111 start a 32-bit instruction; 11100 is the 16-bit B.
bool isWide(uint16_t first) { return (first >> 11) >= 0x1D; }

// On success `cmp` becomes the pair and `next` is untouched; on false neither changes.
bool fuse(Insn& cmp, const Insn& next)
{
    bool conditional = next.op >= Op::BEq && next.op <= Op::BLe;
    if (!conditional || (cmp.op != Op::CmpImm && cmp.op != Op::Cmp))
        return false;
    // The branch target takes over imm, so the compare's 8-bit immediate moves to b. CMP r0, #5
    // with BNE gives a = 0, b = 5, c = 1.
    uint8_t operand = cmp.op == Op::CmpImm ? uint8_t(cmp.imm) : cmp.b;
    cmp = make(cmp.op == Op::CmpImm ? Op::CmpImmBranch : Op::CmpBranch, cmp.a, operand,
               unsigned(next.op) - unsigned(Op::BEq), next.imm);
    return true;
}

Insn decode(uint32_t address, uint16_t hw, uint16_t second)
{
    if (isWide(hw))
        return wide(address, hw, second);
    switch (hw >> 12) {
    case 0x0: case 0x1: return shiftAddSub(hw);
    case 0x2: case 0x3: return immediate8(hw);
    case 0x4:
        // The base is the PC rounded down to a word: at 0x102 with offset 1, 0x106 becomes 0x104
        // and the literal is at 0x108.
        if (hw & 0x800)
            return make(Op::LdrLit, bits(hw, 10, 8), 0, 0, ((address + 4) & ~3u) + (hw & 0xFF) * 4);
        return hw & 0x400 ? specialData(hw) : dataProcessing(hw);
    case 0x5: return loadStoreRegister(hw);
    case 0x6: case 0x7: case 0x8: return loadStoreImmediate(hw);
    case 0x9: return make(hw & 0x800 ? Op::LdrImm : Op::StrImm, bits(hw, 10, 8), 13, 0, (hw & 0xFF) * 4);
    case 0xA:
        if (hw & 0x800)
            return make(Op::AddSpImm, bits(hw, 10, 8), 13, 0, (hw & 0xFF) * 4);
        return make(Op::Adr, bits(hw, 10, 8), 0, 0, ((address + 4) & ~3u) + (hw & 0xFF) * 4);
    case 0xB: return miscellaneous(hw);
    case 0xC: {
        unsigned n = bits(hw, 10, 8);
        uint32_t list = hw & 0xFF;
        if (!list)
            return make(Op::Undefined);
        return make(hw & 0x800 ? Op::Ldm : Op::Stm, 0, n, 0, list);
    }
    case 0xD: return conditional(address, hw);
    // Only 0xE with bit 11 clear gets here, as isWide has claimed the rest.
    default: return make(Op::B, 0, 0, 0, address + 4 + signExtend(uint32_t(hw & 0x7FF) << 1, 12));
    }
}

}  // namespace sim::thumb
