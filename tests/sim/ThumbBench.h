// The bench for instruction cases: our bare core and the Unicorn reference,
// loaded alike from one state, stepped together, and compared after each
// instruction on every register (flags included), every data access and the
// RAM around the stack and the data. Also encoders of the Thumb forms the cases
// use, so that a case is a table row of halfwords.
#pragma once

#include "UnicornReference.h"

#include "cpu/Core.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ref {

using sim::Reg;

inline constexpr uint32_t kCode = 0x200;
inline constexpr uint32_t kData = 0x10000100;   // words that loads find, and stores go to
inline constexpr uint32_t kStack = 0x10000800;
inline constexpr uint32_t kWindow = 0x10000000, kWindowSize = 0x1000;   // RAM compared after each step
inline constexpr uint32_t kThumb = 1u << 24;
inline constexpr uint32_t kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;

// --- encoders of the 16-bit forms the cases use ---------------------------

constexpr uint16_t lowOp(unsigned base, unsigned a, unsigned b, unsigned c) { return uint16_t(base | a << 6 | b << 3 | c); }
// Data processing on low registers: AND, EOR, LSL, LSR, ASR, ADC, SBC, ROR, TST, RSB, CMP, CMN, ORR, MUL, BIC, MVN.
enum Alu : unsigned { And, Eor, Lsl, Lsr, Asr, Adc, Sbc, Ror, Tst, Rsb, Cmp, Cmn, Orr, Mul, Bic, Mvn };
constexpr uint16_t alu(Alu op, unsigned rdn, unsigned rm) { return uint16_t(0x4000 | op << 6 | rm << 3 | rdn); }
constexpr uint16_t addsReg(unsigned d, unsigned n, unsigned m) { return lowOp(0x1800, m, n, d); }
constexpr uint16_t subsReg(unsigned d, unsigned n, unsigned m) { return lowOp(0x1A00, m, n, d); }
constexpr uint16_t lslsImm(unsigned d, unsigned m, unsigned imm) { return lowOp(0x0000, imm, m, d); }
constexpr uint16_t lsrsImm(unsigned d, unsigned m, unsigned imm) { return lowOp(0x0800, imm & 31, m, d); }
constexpr uint16_t asrsImm(unsigned d, unsigned m, unsigned imm) { return lowOp(0x1000, imm & 31, m, d); }
// ADD, CMP, MOV with any registers (high ones included).
constexpr uint16_t hiOp(unsigned base, unsigned dn, unsigned m) { return uint16_t(base | (dn & 8) << 4 | m << 3 | (dn & 7)); }
constexpr uint16_t addHi(unsigned dn, unsigned m) { return hiOp(0x4400, dn, m); }
constexpr uint16_t cmpHi(unsigned n, unsigned m) { return hiOp(0x4500, n, m); }
constexpr uint16_t movHi(unsigned d, unsigned m) { return hiOp(0x4600, d, m); }
constexpr uint16_t bx(unsigned m) { return uint16_t(0x4700 | m << 3); }
constexpr uint16_t blx(unsigned m) { return uint16_t(0x4780 | m << 3); }
constexpr uint16_t bCond(unsigned cond, int halfwords) { return uint16_t(0xD000 | cond << 8 | (halfwords & 0xFF)); }
constexpr uint16_t movsImm(unsigned d, unsigned imm) { return uint16_t(0x2000 | d << 8 | imm); }
constexpr uint16_t ldm(unsigned n, unsigned list) { return uint16_t(0xC800 | n << 8 | list); }
constexpr uint16_t stm(unsigned n, unsigned list) { return uint16_t(0xC000 | n << 8 | list); }
constexpr uint16_t push(unsigned list, bool lr) { return uint16_t(0xB400 | (lr ? 0x100 : 0) | list); }
constexpr uint16_t pop(unsigned list, bool pc) { return uint16_t(0xBC00 | (pc ? 0x100 : 0) | list); }
constexpr uint16_t extend(unsigned op, unsigned d, unsigned m) { return uint16_t(0xB200 | op << 6 | m << 3 | d); }
constexpr uint16_t reverse(unsigned op, unsigned d, unsigned m) { return uint16_t(0xBA00 | op << 6 | m << 3 | d); }
inline constexpr uint16_t kNop = 0xBF00;
inline constexpr uint16_t kBranchToSelf = 0xE7FE;

// --- the bench: one bare core and one reference, loaded alike per case ----------

struct Initial {
    std::vector<std::pair<Reg, uint32_t>> regs;   // over the defaults
    uint32_t flags = 0;                           // NZCV in bits 31-28
};

class Bench {
public:
    Bench()
    {
        reference_.recordAccesses([this](const sim::DataAccess& a) { refAccesses_.push_back(a); });
        core_.setAccessHook([this](const sim::DataAccess& a) { ourAccesses_.push_back(a); });
    }

    // "" when both agree after every one of `steps` instructions, else the first
    // difference. The code goes to `at`, in flash or in RAM.
    std::string run(const std::vector<uint16_t>& code, const Initial& setup, unsigned steps, uint32_t at = kCode)
    {
        start(code, setup, at);
        for (unsigned i = 0; i < steps; ++i)
            if (std::string d = step(); !d.empty())
                return "step " + std::to_string(i + 1) + ": " + d;
        return "";
    }

    // Both cores from the defaults and `setup`, at the first of `code`.
    void start(const std::vector<uint16_t>& code, const Initial& setup, uint32_t at = kCode)
    {
        exceptions_.reset();   // a case that failed in a handler leaves none active for the next
        load(code, at);
        Registers regs{};
        for (unsigned i = 0; i <= 12; ++i)
            regs[i] = 0x01010101u * (i + 1);
        regs[size_t(Reg::SP)] = kStack;
        regs[size_t(Reg::LR)] = 0xFFFFFFFF;
        regs[size_t(Reg::PC)] = at;
        regs[size_t(Reg::XPSR)] = kThumb | setup.flags;
        for (auto [r, v] : setup.regs)
            regs[size_t(r)] = v;
        for (int i = 0; i < kCompared; ++i)
            core_.setReg(Reg(i), regs[size_t(i)]);
        reference_.setRegisters(regs);
    }

    uint32_t reg(Reg r) const { return core_.reg(r); }

    // Places a handler for `exception` in flash (its vector included).
    void handler(int exception, uint32_t address, const std::vector<uint16_t>& code)
    {
        uint32_t vector = address | 1;
        for (auto [at, bytes, size] : {std::tuple{4 * uint32_t(exception), static_cast<const void*>(&vector), size_t(4)},
                                       std::tuple{address, static_cast<const void*>(code.data()), code.size() * 2}}) {
            core_.writeMemory(at, bytes, size);
            reference_.writeMemory(at, bytes, size);
        }
        reference_.forgetCode(address, address + uint32_t(code.size() * 2));
    }

    // Both cores take `exception` now; "" when they agree on the result.
    std::string enter(int exception)
    {
        size_t depth = exceptions_.depth();
        if (!core_.enter(exception))
            return "our core could not enter exception " + std::to_string(exception) + ": " + core_.faultText();
        reference_.enterException(exception, depth);
        return compareState("entry of exception " + std::to_string(exception) + ": ");
    }

    // One instruction on both (an exception return included); "" when they agree.
    std::string step()
    {
        ourAccesses_.clear();
        refAccesses_.clear();
        uint32_t pc = core_.pc();
        std::string at = where(pc);
        sim::Exit exit = core_.step();
        if (exit != sim::Exit::Slice && exit != sim::Exit::ExceptionReturn)
            return at + "our core did not execute it (exit " + std::to_string(int(exit)) + ") " + core_.faultText();
        UnicornReference::Step r = reference_.step();
        if (r == UnicornReference::Step::ExceptionReturn)
            reference_.returnFromException();
        if (r == UnicornReference::Step::Fault)
            return at + "the reference did not execute it: " + reference_.faultText();
        if ((exit == sim::Exit::ExceptionReturn) != (r == UnicornReference::Step::ExceptionReturn))
            return at + (r == UnicornReference::Step::ExceptionReturn ? "only the reference" : "only our core") +
                   " returned from the exception";
        if (std::string d = accessDifference(ourAccesses_, refAccesses_); !d.empty())
            return at + d;
        return compareState(at);
    }

    // Both refuse the instruction at PC and leave every register as it was; "" when so.
    std::string refuse()
    {
        Registers before = ours();
        std::string at = where(core_.pc());
        if (sim::Exit exit = core_.step(); exit != sim::Exit::Fault)
            return at + "our core executed it (exit " + std::to_string(int(exit)) + ")";
        if (reference_.step() != UnicornReference::Step::Fault)
            return at + "the reference executed it";
        if (std::string d = differences(ours(), before); !d.empty())
            return at + "our core's fault changed " + d;
        return "";
    }

private:
    std::string where(uint32_t pc) const
    {
        uint16_t code[2] = {};
        core_.readMemory(pc, code, sizeof code);
        return "at " + sim::hex(pc) + " (" + halfwordText(code[0], code[1]) + "): ";
    }

    Registers ours() const
    {
        Registers values{};
        for (int i = 0; i < kCompared; ++i)
            values[size_t(i)] = core_.reg(Reg(i));
        return values;
    }

    std::string compareState(const std::string& at)
    {
        if (std::string d = differences(ours(), reference_.registers()); !d.empty())
            return at + d;
        if (std::string d = compareRam(); !d.empty())
            return at + d;
        return "";
    }

    // The RAM pattern first, then the code (which may lie in RAM).
    void load(const std::vector<uint16_t>& code, uint32_t at)
    {
        std::vector<uint32_t> ram(kWindowSize / 4);
        for (uint32_t i = 0; i < ram.size(); ++i)
            ram[i] = (kWindow + 4 * i) ^ 0xA5C3F00F;
        core_.writeMemory(kWindow, ram.data(), kWindowSize);
        reference_.writeMemory(kWindow, ram.data(), kWindowSize);
        std::vector<uint16_t> padded(code);
        padded.resize(kCodeHalfwords, kNop);
        core_.writeMemory(at, padded.data(), padded.size() * 2);
        reference_.writeMemory(at, padded.data(), padded.size() * 2);
        reference_.forgetCode(at, at + kCodeHalfwords * 2);
    }

    std::string compareRam()
    {
        std::vector<uint8_t> ours(kWindowSize);
        core_.readMemory(kWindow, ours.data(), kWindowSize);
        return reference_.memoryDifference(kWindow, ours.data(), kWindowSize);
    }

    static constexpr uint32_t kCodeHalfwords = 64;

    sim::Clock clock_;
    sim::Diagnostics diag_{clock_};
    sim::Exceptions exceptions_;
    sim::Bus bus_{clock_, diag_};
    sim::Core core_{clock_, bus_, exceptions_, diag_};
    UnicornReference reference_;
    std::vector<sim::DataAccess> ourAccesses_, refAccesses_;
};

inline std::string hexes(const std::vector<uint16_t>& code)
{
    std::string text;
    for (size_t i = 0; i < code.size(); ++i) {
        std::string insn = halfwordText(code[i], i + 1 < code.size() ? code[i + 1] : 0);
        i += insn.size() > 4;
        text += (text.empty() ? "" : ", ") + insn;
    }
    return text;
}

// Operands at the edges of carry and signed overflow.
inline constexpr uint32_t kEdges[] = {0, 1, 2, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};

}  // namespace ref
