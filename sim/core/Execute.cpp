// The executor: the dispatch loop and the instructions, each returning its
// cycle cost (see Core.h).
#include "CoreImpl.h"

#include <bit>

namespace sim {

using thumb::Insn;
using thumb::Op;

namespace {

constexpr uint32_t kExcReturnPrefix = 0xF0000000;
constexpr unsigned kBranchCycles = 3, kBlCycles = 4, kLoadStoreCycles = 2, kSystemCycles = 3;
constexpr unsigned kIdleRetarget = 256;   // instructions without coming round before watching elsewhere

}  // namespace

// Runs instructions until the cycle budget is spent or something sets exit. Other methods end the
// slice early by setting endCycle to 0, which the loop sees after the current instruction. The
// last instruction may carry s.cycles past endCycle. A stop at the starting pc returns Breakpoint
// before anything runs, so leaving a breakpoint takes a call without a stop list, as Core::step
// makes.
Exit CoreImpl::run(uint64_t budget, const std::vector<uint32_t>* stopList)
{
    exit = Exit::Slice;
    watchHit = false;
    stops = stopList && !stopList->empty() ? stopList : nullptr;
    sliceTicks = clock.now();
    sliceCycles = s.cycles;
    endCycle = s.cycles + budget;
    inSlice = true;
    // PC has bit 0 clear, so a loop head of 1 is never reached and no round is skipped while
    // accesses are observed.
    watchLoopAt(observed ? 1 : s.r[15]);
    while (s.cycles < endCycle) {
        uint32_t pc = s.r[15];
        if (stops && std::find(stops->begin(), stops->end(), pc) != stops->end()) {
            exit = Exit::Breakpoint;
            break;
        }
        if (pc == loopPc) {
            arriveAtLoopHead();
            if (s.cycles >= endCycle)
                break;
        } else if (++sinceArrival > kIdleRetarget && !observed) {
            watchLoopAt(pc);
        }
        const Insn* in = fetch(pc);
        if (!in)
            break;
        uint32_t cost = execute(*in, pc);
        // ExceptionReturn and Svc are exits of an instruction that was carried out, so those two
        // go on to be counted.
        if (exit != Exit::Slice && exit != Exit::ExceptionReturn && exit != Exit::Svc)
            break;   // not performed: costs nothing
        s.cycles += cost;
        ++s.instructions;
        if (exit != Exit::Slice)
            break;
        if (watchHit) {
            exit = Exit::Watchpoint;
            break;
        }
    }
    inSlice = false;
    // Within the slice the clock may lag behind s.cycles; this brings it level.
    clock.advanceTo(timeOf(s.cycles));
    return exit;
}

inline const Insn* CoreImpl::fetch(uint32_t pc)
{
    if (pc < kFlashSize)
        return &flashCode[pc >> 1];
    return fetchElsewhere(pc);
}

void CoreImpl::watchLoopAt(uint32_t pc)
{
    loopPc = pc;
    sinceArrival = 0;
    snapshotTaken = false;
}

// Skips rounds of an idle loop. If the snapshot and the effects count are the same as on the last
// arrival, further rounds would only repeat, so whole rounds are added to the counters without
// being run. With 1000 cycles left and a round of 7, 142 rounds pass at once, s.cycles grows by
// 994, and the last 6 cycles are executed normally. Otherwise this arrival becomes the one to
// compare with.
void CoreImpl::arriveAtLoopHead()
{
    sinceArrival = 0;
    Snapshot now = snapshot();
    if (snapshotTaken && effects == headEffects && now == atHead) {
        // Not 0, because a performed instruction costs at least one cycle.
        uint64_t period = s.cycles - headCycles;
        uint64_t skipped = (endCycle - s.cycles) / period;
        s.instructions += skipped * (s.instructions - headInstructions);
        s.cycles += skipped * period;
    } else {
        atHead = now;
        snapshotTaken = true;
        headEffects = effects;
    }
    headCycles = s.cycles;
    headInstructions = s.instructions;
}

// After a compare, C set means no borrow, so 0x8 and 0x9 are the unsigned higher and
// lower-or-same. N equal to V means signed greater or equal, which holds even when the subtraction
// overflowed.
bool CoreImpl::condition(unsigned cond) const
{
    switch (cond) {
    case 0x0: return s.z;
    case 0x1: return !s.z;
    case 0x2: return s.c;
    case 0x3: return !s.c;
    case 0x4: return s.n;
    case 0x5: return !s.n;
    case 0x6: return s.v;
    case 0x7: return !s.v;
    case 0x8: return s.c && !s.z;
    case 0x9: return !s.c || s.z;
    case 0xA: return s.n == s.v;
    case 0xB: return s.n != s.v;
    case 0xC: return !s.z && s.n == s.v;
    case 0xD: return s.z || s.n != s.v;
    default: return true;
    }
}

// Also does subtraction, as a + ~b + 1, where a carry out means no borrow. 3 - 5 becomes 3 +
// 0xFFFFFFFA + 1 = 0xFFFFFFFE with C 0 and N 1, while 5 - 3 leaves C 1.
inline uint32_t CoreImpl::addWithCarry(uint32_t a, uint32_t b, uint32_t carry)
{
    uint64_t wide = uint64_t(a) + b + carry;
    auto r = uint32_t(wide);
    s.c = uint32_t(wide >> 32);
    // Overflow is when both operands differ in sign from the result, as in 0x7FFFFFFF + 1 =
    // 0x80000000.
    s.v = ((a ^ r) & (b ^ r)) >> 31;
    setNZ(r);
    return r;
}

// Keeps SP word aligned and records the lowest value it reached, so an instruction that moves SP
// must come through here rather than write r[13].
void CoreImpl::setSp(uint32_t sp)
{
    s.r[13] = sp & ~3u;
    if (s.r[13] < s.lowestSp)
        s.lowestSp = s.r[13];
}

// BX, BLX, POP {pc}: bit 0 is the Thumb state; an EXC_RETURN value in handler
// mode returns from the exception.
void CoreImpl::branchExchange(uint32_t target)
{
    // s.ipsr is nonzero in handler mode; in thread mode such a value is treated as an ordinary
    // address.
    if (target >= kExcReturnPrefix && s.ipsr) {
        if (returnFromException(target))
            exit = Exit::ExceptionReturn;
        else
            exit = Exit::Lockup;
        return;
    }
    s.r[15] = target & ~1u;
    if (!(target & 1)) {
        s.thumb = 0;
        fault("branch to " + hex(target) + " with bit 0 clear (ARM state, which this core does not have)");
    }
}

namespace {

// The shift helpers leave carry alone for a count of 0 and handle 32 and above apart, because C++
// does not define a 32-bit shift by 32 or more. Shifting left by 32 gives 0 with bit 0 as carry;
// by 33 or more, both are 0.
uint32_t shiftLeft(uint32_t v, uint32_t n, uint32_t& carry)
{
    if (n == 0) return v;
    if (n < 32) { carry = (v >> (32 - n)) & 1; return v << n; }
    carry = n == 32 ? v & 1 : 0;
    return 0;
}

uint32_t shiftRight(uint32_t v, uint32_t n, uint32_t& carry)
{
    if (n == 0) return v;
    if (n < 32) { carry = (v >> (n - 1)) & 1; return v >> n; }
    carry = n == 32 ? v >> 31 : 0;
    return 0;
}

uint32_t shiftArithmetic(uint32_t v, uint32_t n, uint32_t& carry)
{
    if (n == 0) return v;
    if (n < 32) { carry = (v >> (n - 1)) & 1; return uint32_t(int32_t(v) >> n); }
    carry = v >> 31;
    return uint32_t(int32_t(v) >> 31);
}

uint32_t rotateRight(uint32_t v, uint32_t n, uint32_t& carry)
{
    if (n == 0) return v;
    // A count of 32 leaves the value as it is but still sets carry from bit 31, unlike a count of
    // 0.
    uint32_t r = std::rotr(v, int(n & 31));
    carry = r >> 31;
    return r;
}

}  // namespace

// Carries out one decoded instruction and returns its cycles. Simple cases leave the switch and
// set PC from next; those that set PC themselves return directly. A failed load or store returns 0
// before a register or PC is changed, so PC still names the instruction that faulted.
uint32_t CoreImpl::execute(const Insn& in, uint32_t pc)
{
    uint32_t* r = s.r.data();
    uint32_t next = pc + 2;
    uint32_t cost = 1;
    auto hi = [&](unsigned m) { return m == 15 ? pc + 4 : r[m]; };
    switch (in.op) {
    case Op::LslImm: { uint32_t v = shiftLeft(r[in.b], in.imm, s.c); r[in.a] = v; setNZ(v); break; }
    case Op::LsrImm: { uint32_t v = shiftRight(r[in.b], in.imm, s.c); r[in.a] = v; setNZ(v); break; }
    case Op::AsrImm: { uint32_t v = shiftArithmetic(r[in.b], in.imm, s.c); r[in.a] = v; setNZ(v); break; }
    case Op::AddReg: r[in.a] = addWithCarry(r[in.b], r[in.c], 0); break;
    case Op::SubReg: r[in.a] = addWithCarry(r[in.b], ~r[in.c], 1); break;
    case Op::AddImm3: r[in.a] = addWithCarry(r[in.b], in.imm, 0); break;
    case Op::SubImm3: r[in.a] = addWithCarry(r[in.b], ~in.imm, 1); break;
    case Op::MovImm: r[in.a] = in.imm; setNZ(in.imm); break;
    case Op::CmpImm: addWithCarry(r[in.a], ~in.imm, 1); break;
    case Op::AddImm8: r[in.a] = addWithCarry(r[in.a], in.imm, 0); break;
    case Op::SubImm8: r[in.a] = addWithCarry(r[in.a], ~in.imm, 1); break;
    case Op::And: r[in.a] &= r[in.b]; setNZ(r[in.a]); break;
    case Op::Eor: r[in.a] ^= r[in.b]; setNZ(r[in.a]); break;
    case Op::LslReg: r[in.a] = shiftLeft(r[in.a], r[in.b] & 0xFF, s.c); setNZ(r[in.a]); break;
    case Op::LsrReg: r[in.a] = shiftRight(r[in.a], r[in.b] & 0xFF, s.c); setNZ(r[in.a]); break;
    case Op::AsrReg: r[in.a] = shiftArithmetic(r[in.a], r[in.b] & 0xFF, s.c); setNZ(r[in.a]); break;
    case Op::Adc: r[in.a] = addWithCarry(r[in.a], r[in.b], s.c); break;
    case Op::Sbc: r[in.a] = addWithCarry(r[in.a], ~r[in.b], s.c); break;
    case Op::Ror: r[in.a] = rotateRight(r[in.a], r[in.b] & 0xFF, s.c); setNZ(r[in.a]); break;
    case Op::Tst: setNZ(r[in.a] & r[in.b]); break;
    // This is 0 - b, worked out as ~b + 1, so C is set only for b = 0.
    case Op::Rsb: r[in.a] = addWithCarry(~r[in.b], 0, 1); break;
    case Op::Cmp: addWithCarry(r[in.a], ~r[in.b], 1); break;
    case Op::Cmn: addWithCarry(r[in.a], r[in.b], 0); break;
    case Op::Orr: r[in.a] |= r[in.b]; setNZ(r[in.a]); break;
    case Op::Mul: r[in.a] *= r[in.b]; setNZ(r[in.a]); break;
    case Op::Bic: r[in.a] &= ~r[in.b]; setNZ(r[in.a]); break;
    case Op::Mvn: r[in.a] = ~r[in.b]; setNZ(r[in.a]); break;
    case Op::AddHi:
    case Op::MovHi: {
        uint32_t v = in.op == Op::AddHi ? hi(in.a) + hi(in.b) : hi(in.b);
        if (in.a == 15) {
            // Writing PC this way drops bit 0 without checking the Thumb state, unlike
            // branchExchange.
            next = v & ~1u;
            cost = kBranchCycles;
        } else if (in.a == 13) {
            setSp(v);
        } else {
            r[in.a] = v;
        }
        break;
    }
    case Op::CmpHi: addWithCarry(hi(in.a), ~hi(in.b), 1); break;
    case Op::Bx:
    case Op::Blx: {
        // Read before LR is written, so BLX LR goes to the old LR.
        uint32_t target = hi(in.b);
        if (in.op == Op::Blx)
            r[14] = (pc + 2) | 1;
        r[15] = next;
        branchExchange(target);
        return kBranchCycles;
    }
    case Op::LdrLit: { uint32_t v; if (!load<4>(in.imm, v)) return 0; r[in.a] = v; cost = kLoadStoreCycles; break; }
    case Op::StrReg: if (!store<4>(r[in.b] + r[in.c], r[in.a])) return 0; cost = kLoadStoreCycles; break;
    case Op::StrhReg: if (!store<2>(r[in.b] + r[in.c], r[in.a])) return 0; cost = kLoadStoreCycles; break;
    case Op::StrbReg: if (!store<1>(r[in.b] + r[in.c], r[in.a])) return 0; cost = kLoadStoreCycles; break;
    case Op::LdrReg: { uint32_t v; if (!load<4>(r[in.b] + r[in.c], v)) return 0; r[in.a] = v; cost = kLoadStoreCycles; break; }
    case Op::LdrhReg: { uint32_t v; if (!load<2>(r[in.b] + r[in.c], v)) return 0; r[in.a] = v; cost = kLoadStoreCycles; break; }
    case Op::LdrbReg: { uint32_t v; if (!load<1>(r[in.b] + r[in.c], v)) return 0; r[in.a] = v; cost = kLoadStoreCycles; break; }
    case Op::LdrsbReg: { uint32_t v; if (!load<1>(r[in.b] + r[in.c], v)) return 0; r[in.a] = uint32_t(int8_t(v)); cost = kLoadStoreCycles; break; }
    case Op::LdrshReg: { uint32_t v; if (!load<2>(r[in.b] + r[in.c], v)) return 0; r[in.a] = uint32_t(int16_t(v)); cost = kLoadStoreCycles; break; }
    case Op::StrImm: if (!store<4>(r[in.b] + in.imm, r[in.a])) return 0; cost = kLoadStoreCycles; break;
    case Op::StrhImm: if (!store<2>(r[in.b] + in.imm, r[in.a])) return 0; cost = kLoadStoreCycles; break;
    case Op::StrbImm: if (!store<1>(r[in.b] + in.imm, r[in.a])) return 0; cost = kLoadStoreCycles; break;
    case Op::LdrImm: { uint32_t v; if (!load<4>(r[in.b] + in.imm, v)) return 0; r[in.a] = v; cost = kLoadStoreCycles; break; }
    case Op::LdrhImm: { uint32_t v; if (!load<2>(r[in.b] + in.imm, v)) return 0; r[in.a] = v; cost = kLoadStoreCycles; break; }
    case Op::LdrbImm: { uint32_t v; if (!load<1>(r[in.b] + in.imm, v)) return 0; r[in.a] = v; cost = kLoadStoreCycles; break; }
    case Op::Adr: r[in.a] = in.imm; break;
    case Op::AddSpImm: r[in.a] = r[13] + in.imm; break;
    case Op::AdjustSp: setSp(r[13] + in.imm); break;
    case Op::Sxth: r[in.a] = uint32_t(int16_t(r[in.b])); break;
    case Op::Sxtb: r[in.a] = uint32_t(int8_t(r[in.b])); break;
    case Op::Uxth: r[in.a] = r[in.b] & 0xFFFF; break;
    case Op::Uxtb: r[in.a] = r[in.b] & 0xFF; break;
    case Op::Rev: r[in.a] = __builtin_bswap32(r[in.b]); break;
    case Op::Rev16: r[in.a] = (r[in.b] & 0xFF00FF00) >> 8 | (r[in.b] & 0x00FF00FF) << 8; break;
    case Op::Revsh: r[in.a] = uint32_t(int16_t(__builtin_bswap16(uint16_t(r[in.b])))); break;
    case Op::Push: case Op::Pop: case Op::Stm: case Op::Ldm: return multiple(in, pc);
    case Op::BCond:
        if (condition(in.a)) {
            next = in.imm;
            cost = kBranchCycles;
        }
        break;
    case Op::B: next = in.imm; cost = kBranchCycles; break;
    // BL is four bytes long. Bit 0 of LR is set so that a later BX LR stays in Thumb state.
    case Op::Bl: r[14] = (pc + 4) | 1; next = in.imm; cost = kBlCycles; break;
    default: return system(in, pc);
    }
    r[15] = next;
    return cost;
}

// PUSH, POP, LDM, STM: 1 + N cycles, POP with PC 4 + N. Loads land in the
// registers only when all of them were made.
uint32_t CoreImpl::multiple(const Insn& in, uint32_t pc)
{
    uint32_t* r = s.r.data();
    uint32_t list = in.imm;
    auto count = uint32_t(std::popcount(list));
    bool push = in.op == Op::Push, pop = in.op == Op::Pop;
    // PUSH starts below SP and stores upwards, so the lowest register gets the lowest address.
    // Three registers with SP at 0x20001000 start at 0x20000FF4.
    uint32_t base = push ? r[13] - 4 * count : r[push || pop ? 13 : in.b];
    uint32_t address = base, loaded[16];
    unsigned k = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if (!(list >> i & 1))
            continue;
        // k counts the transfers already made; loadIo and storeIo add it to the cycle of the
        // access.
        bool ok = push || in.op == Op::Stm ? store<4>(address, r[i], k) : load<4>(address, loaded[i], k);
        // Stores made before the failure stay in memory, but SP and the base register are
        // unchanged.
        if (!ok)
            return 0;
        address += 4;
        ++k;
    }
    r[15] = pc + 2;
    switch (in.op) {
    case Op::Push: setSp(base); break;
    case Op::Stm: r[in.b] = address; break;
    case Op::Ldm:
        for (unsigned i = 0; i < 8; ++i)
            if (list >> i & 1)
                r[i] = loaded[i];
        if (!(list >> in.b & 1))
            r[in.b] = address;
        break;
    default:
        for (unsigned i = 0; i < 8; ++i)
            if (list >> i & 1)
                r[i] = loaded[i];
        // SP moves before the branch, since the loaded PC may be an EXC_RETURN value and an
        // exception return unstacks from SP.
        setSp(address);
        if (list >> 15 & 1) {
            branchExchange(loaded[15]);
            // count includes PC, so POP {r4, pc} costs 4 + 2 - 1 = 5.
            return 4 + count - 1;
        }
        break;
    }
    return 1 + count;
}

// Status registers, hints, breakpoints and the rest that change more than registers.
uint32_t CoreImpl::system(const Insn& in, uint32_t pc)
{
    uint32_t* r = s.r.data();
    uint32_t cost = 1;
    // Counted as an effect, so arriveAtLoopHead does not skip a round that ran one of these.
    ++effects;
    switch (in.op) {
    case Op::Cps:
        s.primask = in.imm;
        if (!s.primask)
            endCycle = 0;   // what PRIMASK held back may be taken now
        break;
    case Op::Nop: break;
    // An exception that can be taken now, or that only PRIMASK holds back, wakes the core at once,
    // and WFI then costs one cycle.
    case Op::Wfi:
        // Sleeps until something happens, which is at the end of the slice at the earliest.
        if (exc.next(s.primask) < 0 && !exc.heldByPrimask() && endCycle > s.cycles + 1)
            cost = uint32_t(std::min<uint64_t>(endCycle - s.cycles, UINT32_MAX));
        break;
    case Op::Msr:
        setSpecial(in.imm, r[in.b]);
        cost = kSystemCycles;
        // MSR, MRS and the barriers are four bytes long; the shared step at the end adds the other
        // two.
        pc += 2;
        break;
    case Op::Mrs:
        r[in.a] = special(in.imm);
        cost = kSystemCycles;
        pc += 2;
        break;
    case Op::Barrier: cost = kSystemCycles; pc += 2; break;
    case Op::Svc: exit = Exit::Svc; break;
    case Op::Bkpt:
        if (debugger) {
            exit = Exit::Bkpt;
            return 0;
        }
        fault("breakpoint instruction at " + hex(pc) + " with no debugger attached");
        return 0;
    case Op::Udf: fault("undefined instruction (UDF) at " + hex(pc)); return 0;
    case Op::Decode: fault("instruction at " + hex(pc) + " could not be decoded"); return 0;
    default: {
        uint16_t hw = uint16_t(pc < kFlashSize ? readLe<2>(flash.data() + pc) : readLe<2>(ram.data() + (pc - kRamBase)));
        fault("undefined instruction " + hex(hw).substr(6) + " at " + hex(pc));
        return 0;
    }
    }
    r[15] = pc + 2;
    return cost;
}

}  // namespace sim
