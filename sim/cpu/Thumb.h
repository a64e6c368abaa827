// Thumb decoding for ARMv6-M: each instruction, decoded once, becomes an
// operation and its fields, with PC-relative addresses and branch targets
// already worked out for its address.
#pragma once

#include <cstdint>

namespace sim::thumb {

enum class Op : uint8_t {
    Decode,   // not decoded yet (code in RAM)
    LslImm, LsrImm, AsrImm, AddReg, SubReg, AddImm3, SubImm3,
    MovImm, CmpImm, AddImm8, SubImm8,
    And, Eor, LslReg, LsrReg, AsrReg, Adc, Sbc, Ror, Tst, Rsb, Cmp, Cmn, Orr, Mul, Bic, Mvn,
    AddHi, CmpHi, MovHi, Bx, Blx,
    LdrLit,
    StrReg, StrhReg, StrbReg, LdrsbReg, LdrReg, LdrhReg, LdrbReg, LdrshReg,
    StrImm, LdrImm, StrbImm, LdrbImm, StrhImm, LdrhImm,
    Adr, AddSpImm, AdjustSp,
    Sxth, Sxtb, Uxth, Uxtb, Rev, Rev16, Revsh,
    Push, Pop, Stm, Ldm,
    Cps, Bkpt, Nop, Wfi, Wfe, Sev,
    BEq, BNe, BCs, BCc, BMi, BPl, BVs, BVc, BHi, BLs, BGe, BLt, BGt, BLe,   // B<cond>, in condition order
    B, Svc, Udf,
    Bl, Msr, Mrs, Barrier,
    Undefined,
    Stop,   // not an instruction: where the core is to stop (the instruction is decoded again when the stop goes)
    // A CMP and the B<cond> after it, run by one dispatch: a = Rn, b = the
    // immediate or Rm, c = the condition, imm = the target. The B<cond> keeps
    // its own decoding at its address.
    CmpImmBranch, CmpBranch,
};


// a, b, c: register numbers (d/t, n, m) or small fields; imm: immediate,
// offset, register list, or an absolute address.
struct Insn {
    Op op = Op::Decode;
    uint8_t a = 0, b = 0, c = 0;
    uint32_t imm = 0;
};

bool isWide(uint16_t first);   // the first halfword of a 32-bit encoding
// `second` is read only when `first` starts a 32-bit encoding.
Insn decode(uint32_t address, uint16_t first, uint16_t second);
// Fuses `cmp` with the conditional branch `next` after it, if they are that.
bool fuse(Insn& cmp, const Insn& next);

}  // namespace sim::thumb
