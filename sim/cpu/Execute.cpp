// The executor: a threaded dispatch loop over the decoded instructions, each
// charging its cycle cost (Cycles.h).
#include "cpu/CoreImpl.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace sim {

using thumb::Insn;
using thumb::Op;

namespace {

constexpr uint32_t kExcReturnPrefix = 0xF0000000;
// Backward branches elsewhere before the idle-loop watch moves to their target.
constexpr unsigned kRetarget = 16;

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
    uint32_t r = std::rotr(v, int(n & 31));
    carry = r >> 31;
    return r;
}

// N and Z as one sign-extended result: N is bit 63, Z that the low half is 0
// (every pair can be written so). C and V are 0 or 1.
// Whether each condition holds, by NZCV as a 4-bit number.
constexpr std::array<uint16_t, 15> kConditions = [] {
    std::array<uint16_t, 15> table{};
    for (unsigned cond = 0; cond < 15; ++cond)
        for (unsigned f = 0; f < 16; ++f) {
            bool n = f & 8, z = f & 4, c = f & 2, v = f & 1;
            bool holds[15] = {z, !z, c, !c, n, !n, v, !v, c && !z, !c || z, n == v, n != v, !z && n == v,
                              z || n != v, true};
            table[cond] |= uint16_t(holds[cond]) << f;
        }
    return table;
}();

struct Flags {
    uint64_t nzr;
    uint32_t c, v;
    static Flags of(const CoreState& s) { return {(s.n ? uint64_t(1) << 63 : 0) | !s.z, s.c, s.v}; }
    void store(CoreState& s) const { s.n = n(), s.z = z(), s.c = c, s.v = v; }
    uint32_t n() const { return uint32_t(nzr >> 63); }
    bool holds(unsigned cond) const { return kConditions[cond] >> (n() << 3 | z() << 2 | c << 1 | v) & 1; }
    uint32_t z() const { return uint32_t(nzr) == 0; }
    void nz(uint32_t r) { nzr = uint64_t(int64_t(int32_t(r))); }
    uint32_t add(uint32_t a, uint32_t b, uint32_t carry)
    {
        uint64_t wide = uint64_t(a) + b + carry;
        auto r = uint32_t(wide);
        c = uint32_t(wide >> 32);
        v = ((a ^ r) & (b ^ r)) >> 31;
        nz(r);
        return r;
    }
};

}  // namespace

void CoreImpl::setSp(uint32_t sp)
{
    s.r[13] = sp & ~3u;
    if (s.r[13] < s.lowestSp && !onProcessStack())
        s.lowestSp = s.r[13];
}

// BX, BLX, POP {pc}: bit 0 is the Thumb state; an EXC_RETURN value in handler
// mode returns from the exception, by BX or POP only (`mayReturn`): BLX
// branches to it, and the fetch there faults.
void CoreImpl::branchExchange(uint32_t target, unsigned cost, bool mayReturn)
{
    if (target >= kExcReturnPrefix && s.ipsr && mayReturn) {
        exit = returnFromException(target, cost) ? Exit::ExceptionReturn : Exit::Lockup;
        endCycle = 0;
        return;
    }
    s.r[15] = target & ~1u;
    if (!(target & 1)) {
        s.thumb = 0;
        fault("branch to " + hex(target) + " with bit 0 clear (ARM state, which this core does not have)");
    }
}

Exit CoreImpl::run(uint64_t budget, const std::vector<uint32_t>* stopList)
{
    // In the order of thumb::Op.
    static const void* const kHandlers[] = {
        &&Decode, &&LslImm, &&LsrImm, &&AsrImm, &&AddReg, &&SubReg, &&AddImm3, &&SubImm3,
        &&MovImm, &&CmpImm, &&AddImm8, &&SubImm8,
        &&And, &&Eor, &&LslReg, &&LsrReg, &&AsrReg, &&Adc, &&Sbc, &&Ror, &&Tst, &&Rsb, &&Cmp, &&Cmn, &&Orr, &&Mul,
        &&Bic, &&Mvn,
        &&AddHi, &&CmpHi, &&MovHi, &&Bx, &&Blx,
        &&LdrLit,
        &&StrReg, &&StrhReg, &&StrbReg, &&LdrsbReg, &&LdrReg, &&LdrhReg, &&LdrbReg, &&LdrshReg,
        &&StrImm, &&LdrImm, &&StrbImm, &&LdrbImm, &&StrhImm, &&LdrhImm,
        &&Adr, &&AddSpImm, &&AdjustSp,
        &&Sxth, &&Sxtb, &&Uxth, &&Uxtb, &&Rev, &&Rev16, &&Revsh,
        &&Multiple, &&Multiple, &&Multiple, &&Multiple,
        &&System, &&System, &&System, &&System, &&System, &&System,
        &&BEq, &&BNe, &&BCs, &&BCc, &&BMi, &&BPl, &&BVs, &&BVc, &&BHi, &&BLs, &&BGe, &&BLt, &&BGt, &&BLe,
        &&B, &&System, &&System,
        &&Bl, &&System, &&System, &&System,
        &&System, &&Stop, &&CmpImmBranch, &&CmpBranch,
    };
    static_assert(std::size(kHandlers) == size_t(Op::CmpBranch) + 1);
    Flags f{};

    exit = Exit::Slice;
    watchHit = false;
    stops = stopList && !stopList->empty() ? stopList : nullptr;
    if (stops ? *stops != lastStops : !lastStops.empty()) {
        lastStops = stops ? *stops : std::vector<uint32_t>{};
        placeStops();
        forgetLoops();   // what was seen running did not look for these stops
    }
    watchThisMode();
    slowDispatch = slowStops || watch->round.recording;
    sliceTicks = clock.now();
    sliceCycles = s.cycles;
    endCycle = s.cycles + budget;
    inSlice = true;
    if (asleep())
        return sleepThrough();
    resumeIdleLoop();

    // The PC, the flags, the cycle and the instruction count live in locals while the
    // loop runs; anything out of line sees them through `s` (SYNC) and may
    // change them (RELOAD).
    uint32_t* r = s.r.data();
    uint32_t pc = r[15];
    uint64_t cycles = s.cycles, count = s.instructions;
    f = Flags::of(s);
    const Insn* in = nullptr;
    const Insn* const flashInsns = flashCode.data();   // the host changes flash only between slices
    uint32_t cost = 0, v = 0;

#define SYNC() (r[15] = pc, s.cycles = cycles, s.instructions = count, f.store(s))
#define RELOAD() (pc = r[15], cycles = s.cycles, count = s.instructions, f = Flags::of(s))
#define DONE(n) do { cycles += (n); ++count; DISPATCH(); } while (0)
#define STEP(n) do { pc += 2; DONE(n); } while (0)
#define TAKEN(n, target) do { uint32_t from_ = pc; pc = (target); cycles += (n); ++count; \
        if (pc == watch->loopPc) { if (watch->quiet) --watch->quiet; else { SYNC(); arriveAtLoopHead(); RELOAD(); } } \
        else if (pc <= from_ && ++watch->misses > kRetarget && !observed && idleSkip) watchLoopAt(pc); \
        DISPATCH(); } while (0)
#define LOAD(n, address, value) do { uint32_t a_ = (address); \
        if (!fastLoad<n>(a_, v)) { SYNC(); bool ok_ = load<n>(a_, v); RELOAD(); if (!ok_) goto done; } \
        r[in->a] = (value); STEP(Cycles::kLoadStore); } while (0)
#define STORE(n, address) do { uint32_t a_ = (address); \
        if (!fastStore<n>(a_, r[in->a])) { SYNC(); bool ok_ = store<n>(a_, r[in->a]); RELOAD(); if (!ok_) goto done; } \
        STEP(Cycles::kLoadStore); } while (0)
#define BRANCH_IF(cond) do { if (cond) TAKEN(Cycles::kBranchTaken, in->imm); STEP(Cycles::kBranchNotTaken); } while (0)

// Each handler ends in a copy of the dispatch, so that each has an indirect
// jump of its own to predict.
#define DISPATCH() do { \
        if (cycles >= endCycle) goto done; \
        if (slowDispatch || pc >= kFlashSize) [[unlikely]] goto slow; \
        in = &flashInsns[pc >> 1]; \
        goto *kHandlers[size_t(in->op)]; } while (0)

    if (!s.thumb) [[unlikely]] {   // only an exception return or a register write leaves it so
        fault("execution at " + hex(pc) + " with EPSR.T clear (invalid state)");
        goto done;
    }
    DISPATCH();
slow:
    if (stops && std::find(stops->begin(), stops->end(), pc) != stops->end()) {
        exit = Exit::Breakpoint;
        goto done;
    }
    if (watch->round.recording) {
        SYNC();
        record();
    }
    if (pc < kFlashSize) {
        in = &flashInsns[pc >> 1];
    } else {
        SYNC();
        in = fetchElsewhere(pc);
        if (!in)
            goto done;
    }
    if (observer) [[unlikely]] {
        SYNC();
        tellInstruction();
    }
    goto *kHandlers[size_t(in->op)];

LslImm: v = shiftLeft(r[in->b], in->imm, f.c); r[in->a] = v; f.nz(v); STEP(Cycles::kAlu);
LsrImm: v = shiftRight(r[in->b], in->imm, f.c); r[in->a] = v; f.nz(v); STEP(Cycles::kAlu);
AsrImm: v = shiftArithmetic(r[in->b], in->imm, f.c); r[in->a] = v; f.nz(v); STEP(Cycles::kAlu);
AddReg: r[in->a] = f.add(r[in->b], r[in->c], 0); STEP(Cycles::kAlu);
SubReg: r[in->a] = f.add(r[in->b], ~r[in->c], 1); STEP(Cycles::kAlu);
AddImm3: r[in->a] = f.add(r[in->b], in->imm, 0); STEP(Cycles::kAlu);
SubImm3: r[in->a] = f.add(r[in->b], ~in->imm, 1); STEP(Cycles::kAlu);
MovImm: r[in->a] = in->imm; f.nz(in->imm); STEP(Cycles::kAlu);
CmpImm: f.add(r[in->a], ~in->imm, 1); STEP(Cycles::kAlu);
AddImm8: r[in->a] = f.add(r[in->a], in->imm, 0); STEP(Cycles::kAlu);
SubImm8: r[in->a] = f.add(r[in->a], ~in->imm, 1); STEP(Cycles::kAlu);
And: r[in->a] &= r[in->b]; f.nz(r[in->a]); STEP(Cycles::kAlu);
Eor: r[in->a] ^= r[in->b]; f.nz(r[in->a]); STEP(Cycles::kAlu);
LslReg: r[in->a] = shiftLeft(r[in->a], r[in->b] & 0xFF, f.c); f.nz(r[in->a]); STEP(Cycles::kAlu);
LsrReg: r[in->a] = shiftRight(r[in->a], r[in->b] & 0xFF, f.c); f.nz(r[in->a]); STEP(Cycles::kAlu);
AsrReg: r[in->a] = shiftArithmetic(r[in->a], r[in->b] & 0xFF, f.c); f.nz(r[in->a]); STEP(Cycles::kAlu);
Adc: r[in->a] = f.add(r[in->a], r[in->b], f.c); STEP(Cycles::kAlu);
Sbc: r[in->a] = f.add(r[in->a], ~r[in->b], f.c); STEP(Cycles::kAlu);
Ror: r[in->a] = rotateRight(r[in->a], r[in->b] & 0xFF, f.c); f.nz(r[in->a]); STEP(Cycles::kAlu);
Tst: f.nz(r[in->a] & r[in->b]); STEP(Cycles::kAlu);
Rsb: r[in->a] = f.add(~r[in->b], 0, 1); STEP(Cycles::kAlu);
Cmp: f.add(r[in->a], ~r[in->b], 1); STEP(Cycles::kAlu);
Cmn: f.add(r[in->a], r[in->b], 0); STEP(Cycles::kAlu);
Orr: r[in->a] |= r[in->b]; f.nz(r[in->a]); STEP(Cycles::kAlu);
Mul: r[in->a] *= r[in->b]; f.nz(r[in->a]); STEP(Cycles::kAlu);
Bic: r[in->a] &= ~r[in->b]; f.nz(r[in->a]); STEP(Cycles::kAlu);
Mvn: r[in->a] = ~r[in->b]; f.nz(r[in->a]); STEP(Cycles::kAlu);

// Register 15 reads as the instruction's address + 4 here.
AddHi:
MovHi:
    v = in->b == 15 ? pc + 4 : r[in->b];
    if (in->op == Op::AddHi)
        v += in->a == 15 ? pc + 4 : r[in->a];
    if (in->a == 15)
        TAKEN(Cycles::kBranchTaken, v & ~1u);
    if (in->a == 13)
        setSp(v);
    else
        r[in->a] = v;
    STEP(Cycles::kAlu);
CmpHi: f.add(in->a == 15 ? pc + 4 : r[in->a], ~(in->b == 15 ? pc + 4 : r[in->b]), 1); STEP(Cycles::kAlu);
Bx:
Blx:
    v = in->b == 15 ? pc + 4 : r[in->b];
    if (in->op == Op::Blx)
        r[14] = (pc + 2) | 1;
    SYNC();
    branchExchange(v, Cycles::kBx, in->op == Op::Bx);
    RELOAD();
    if (exit == Exit::Fault) {
        cycles += Cycles::kBx;
        ++count;
        goto done;
    }
    TAKEN(Cycles::kBx, pc);

LdrLit: LOAD(4, in->imm, v);
StrReg: STORE(4, r[in->b] + r[in->c]);
StrhReg: STORE(2, r[in->b] + r[in->c]);
StrbReg: STORE(1, r[in->b] + r[in->c]);
LdrReg: LOAD(4, r[in->b] + r[in->c], v);
LdrhReg: LOAD(2, r[in->b] + r[in->c], v);
LdrbReg: LOAD(1, r[in->b] + r[in->c], v);
LdrsbReg: LOAD(1, r[in->b] + r[in->c], uint32_t(int8_t(v)));
LdrshReg: LOAD(2, r[in->b] + r[in->c], uint32_t(int16_t(v)));
StrImm: STORE(4, r[in->b] + in->imm);
StrhImm: STORE(2, r[in->b] + in->imm);
StrbImm: STORE(1, r[in->b] + in->imm);
LdrImm: LOAD(4, r[in->b] + in->imm, v);
LdrhImm: LOAD(2, r[in->b] + in->imm, v);
LdrbImm: LOAD(1, r[in->b] + in->imm, v);
Adr: r[in->a] = in->imm; STEP(Cycles::kAlu);
AddSpImm: r[in->a] = r[13] + in->imm; STEP(Cycles::kAlu);
AdjustSp: setSp(r[13] + in->imm); STEP(Cycles::kAlu);
Sxth: r[in->a] = uint32_t(int16_t(r[in->b])); STEP(Cycles::kAlu);
Sxtb: r[in->a] = uint32_t(int8_t(r[in->b])); STEP(Cycles::kAlu);
Uxth: r[in->a] = r[in->b] & 0xFFFF; STEP(Cycles::kAlu);
Uxtb: r[in->a] = r[in->b] & 0xFF; STEP(Cycles::kAlu);
Rev: r[in->a] = __builtin_bswap32(r[in->b]); STEP(Cycles::kAlu);
Rev16: r[in->a] = (r[in->b] & 0xFF00FF00) >> 8 | (r[in->b] & 0x00FF00FF) << 8; STEP(Cycles::kAlu);
Revsh: r[in->a] = uint32_t(int16_t(__builtin_bswap16(uint16_t(r[in->b])))); STEP(Cycles::kAlu);

Multiple:
    if (watch->round.recording) {   // an interrupt may abandon it part-way: no round holds one
        watch->round.recording = false;
        slowDispatch = slowStops;
    }
    SYNC();
    cost = multiple(*in, pc);
    RELOAD();
    if (!cost)
        goto done;
    if (in->op == Op::Pop && (in->imm >> 15 & 1)) {
        if (exit == Exit::Fault) {
            cycles += cost;
            ++count;
            goto done;
        }
        TAKEN(cost, pc);
    }
    DONE(cost);

BEq: BRANCH_IF(f.z());
BNe: BRANCH_IF(!f.z());
BCs: BRANCH_IF(f.c);
BCc: BRANCH_IF(!f.c);
BMi: BRANCH_IF(f.n());
BPl: BRANCH_IF(!f.n());
BVs: BRANCH_IF(f.v);
BVc: BRANCH_IF(!f.v);
BHi: BRANCH_IF(f.c && !f.z());
BLs: BRANCH_IF(!f.c || f.z());
BGe: BRANCH_IF(f.n() == f.v);
BLt: BRANCH_IF(f.n() != f.v);
BGt: BRANCH_IF(!f.z() && f.n() == f.v);
BLe: BRANCH_IF(f.z() || f.n() != f.v);
B: TAKEN(Cycles::kBranchTaken, in->imm);

// The compare, then its branch as if dispatched: unless the slice ends
// between them or each instruction must be seen (stops, a round recorded).
CmpImmBranch:
    f.add(r[in->a], ~uint32_t(in->b), 1);
    goto compared;
CmpBranch:
    f.add(r[in->a], ~r[in->b], 1);
compared:
    pc += 2;
    ++count;
    if (++cycles >= endCycle || slowDispatch) [[unlikely]]
        DISPATCH();
    BRANCH_IF(f.holds(in->c));
Bl: r[14] = (pc + 4) | 1; TAKEN(Cycles::kBl, in->imm);

Stop:
    exit = Exit::Breakpoint;
    goto done;

Decode:
System:
    SYNC();
    cost = system(*in, pc);
    RELOAD();
    if (!cost)
        goto done;
    DONE(cost);

#undef SYNC
#undef DISPATCH
#undef RELOAD
#undef DONE
#undef STEP
#undef TAKEN
#undef LOAD
#undef STORE
#undef BRANCH_IF

done:
    r[15] = pc;
    s.cycles = cycles;
    s.instructions = count;
    f.store(s);
    inSlice = false;
    if (watchHit && exit == Exit::Slice)
        exit = Exit::Watchpoint;
    clock.advanceTo(timeOf(s.cycles));
    return exit;
}

// Out of line, as is sleepThrough: the dispatch loop keeps its registers and
// its short way in for the common case.
void CoreImpl::tellInstruction() const
{
    if (s.multipleFrom == kNoMultiple)   // begun before, and told then
        observer->instruction(s.r[15], s.cycles);
}

// A sleeping core spends the slice at once.
Exit CoreImpl::sleepThrough()
{
    if (observer && endCycle > s.cycles)
        observer->asleep(s.cycles, endCycle);
    s.cycles = std::max(s.cycles, endCycle);
    inSlice = false;
    clock.advanceTo(timeOf(s.cycles));
    return exit;
}

// Asleep after WFI or WFE (or a return that sleeps on exit): false once what
// it waits for has come.
bool CoreImpl::asleep()
{
    if (s.sleep == AfterWfi ? exc.next(false) >= 0 : s.sleep == Awake || exc.takeEvent())
        s.sleep = Awake;
    return s.sleep != Awake;
}

// A multiple on memory with an event inside its cycles stops at the event,
// begun: the board then takes an exception (abandoning it) or runs it on; it
// costs its full cycles counted from its first start. `cost` becomes what is
// left of them, never 0. An event within its last cycle is seen at the cycle
// it ends on, when it is done: not inside it.
bool CoreImpl::interruptedPartWay(uint32_t address, uint32_t bytes, uint32_t& cost)
{
    uint64_t start = s.multipleFrom == kNoMultiple ? s.cycles : s.multipleFrom;
    // The slice ends at the next event at the latest: one ending before it has none inside.
    bool memory = address - kRamBase <= kRamSize - bytes || address <= kFlashSize - bytes;
    if (memory && start + cost >= endCycle && clock.nextEvent() < timeOf(start + cost) &&
        cycleAt(clock.nextEvent()) < start + cost) {
        s.multipleFrom = start;
        s.cycles = std::max(s.cycles, cycleAt(clock.nextEvent()));
        endCycle = 0;
        return true;
    }
    s.multipleFrom = kNoMultiple;
    cost = uint32_t(start + cost - s.cycles);
    return false;
}

// PUSH, POP, LDM, STM: 1 + N cycles, POP with PC 4 + N. Loads land in the
// registers only when all of them were made. 0: faulted, not performed, or
// stopped part-way.
uint32_t CoreImpl::multiple(const Insn& in, uint32_t pc)
{
    uint32_t* r = s.r.data();
    uint32_t list = in.imm;
    auto count = uint32_t(std::popcount(list));
    bool push = in.op == Op::Push, pop = in.op == Op::Pop;
    uint32_t base = push ? r[13] - 4 * count : r[push || pop ? 13 : in.b];
    uint32_t cost = pop && (list >> 15 & 1) ? Cycles::kPopPc + count - 1 : Cycles::kMultiple + count;
    if (interruptedPartWay(base, 4 * count, cost))
        return 0;
    uint32_t address = base, loaded[16];
    unsigned k = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if (!(list >> i & 1))
            continue;
        bool ok = push || in.op == Op::Stm ? store<4>(address, r[i], k) : load<4>(address, loaded[i], k);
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
        setSp(address);
        if (list >> 15 & 1)
            branchExchange(loaded[15], cost);
        break;
    }
    return cost;
}

// SVC is taken at once or not at all: with PRIMASK set, or at a priority as
// urgent as SVCall's, it escalates to HardFault (PC after it, as SVCall's
// return address would be).
void CoreImpl::supervisorCall(uint32_t pc)
{
    if (exc.executionPriority(s.primask) > exc.priority(Exceptions::kSvCall)) {
        exit = Exit::Svc;
        endCycle = 0;
        return;
    }
    fault("SVC at " + hex(pc) + " escalated to HardFault: " +
          (s.primask ? std::string("PRIMASK is set") : "executed in " + std::to_string(exc.active()) +
                                                          " at a priority as urgent as SVCall's"));
}

// Status registers, hints, SVC, breakpoints and what is undefined: the
// instructions that change more than registers. 0: not performed.
uint32_t CoreImpl::system(const Insn& in, uint32_t pc)
{
    uint32_t* r = s.r.data();
    uint32_t cost = Cycles::kHint;
    ++effects;
    switch (in.op) {
    case Op::Cps:
        s.primask = in.imm;
        if (!s.primask)
            endCycle = 0;   // what PRIMASK held back may be taken now
        break;
    case Op::Nop: break;
    case Op::Wfi:
        s.sleep = AfterWfi;
        endCycle = 0;
        break;
    case Op::Wfe:
        if (!exc.takeEvent()) {
            s.sleep = AfterWfe;
            endCycle = 0;
        }
        break;
    case Op::Sev: exc.setEvent(); break;
    case Op::Msr:
        setSpecial(in.imm, r[in.b]);
        cost = Cycles::kSystem;
        pc += 2;
        break;
    case Op::Mrs:
        r[in.a] = special(in.imm);
        cost = Cycles::kSystem;
        pc += 2;
        break;
    case Op::Barrier: cost = Cycles::kSystem; pc += 2; break;
    case Op::Svc:
        supervisorCall(pc);
        cost = Cycles::kSvc;
        break;
    case Op::Bkpt:
        if (debugger) {
            exit = Exit::Bkpt;
            return 0;
        }
        fault("breakpoint instruction at " + hex(pc) + " with no debugger attached");
        return 0;
    case Op::Udf: fault("undefined instruction (UDF) at " + hex(pc)); return 0;
    default: {
        const uint8_t* code = pc < kFlashSize ? flash.data() + pc : ram.data() + (pc - kRamBase);
        char text[64];
        std::snprintf(text, sizeof text, "undefined instruction 0x%04X at ", unsigned(readLe<2>(code)));
        fault(text + hex(pc));
        return 0;
    }
    }
    r[15] = pc + 2;
    return cost;
}

}  // namespace sim
