// Idle loops found, recorded and spent at once (see CoreImpl.h).
#include "cpu/CoreImpl.h"

#include <algorithm>

namespace sim {

using thumb::Op;

namespace {

constexpr unsigned kPatience = 16, kQuietest = 256;   // arrivals

// The loads a round may hold, by their operation: bytes, sign-extended, address.
enum LoadAddress : uint8_t { ByRegister, ByOffset, Literal };
struct LoadKind {
    uint8_t size;   // 0: not a load
    bool signedValue;
    LoadAddress by;
};
constexpr auto kLoads = [] {
    std::array<LoadKind, size_t(Op::CmpBranch) + 1> kinds{};
    kinds[size_t(Op::LdrReg)] = {4, false, ByRegister};
    kinds[size_t(Op::LdrhReg)] = {2, false, ByRegister};
    kinds[size_t(Op::LdrbReg)] = {1, false, ByRegister};
    kinds[size_t(Op::LdrshReg)] = {2, true, ByRegister};
    kinds[size_t(Op::LdrsbReg)] = {1, true, ByRegister};
    kinds[size_t(Op::LdrImm)] = {4, false, ByOffset};
    kinds[size_t(Op::LdrhImm)] = {2, false, ByOffset};
    kinds[size_t(Op::LdrbImm)] = {1, false, ByOffset};
    kinds[size_t(Op::LdrLit)] = {4, false, Literal};
    return kinds;
}();

// The first of the ascending `offsets` not below `cycle` (their count if none
// is): std::lower_bound without a branch to mispredict at each halving.
size_t firstAtOrAfter(const std::vector<uint32_t>& offsets, uint64_t cycle)
{
    const uint32_t* first = offsets.data();
    for (size_t n = offsets.size(); n > 1; n -= n / 2)
        first = first[n / 2 - 1] < cycle ? first + n / 2 : first;
    return size_t(first - offsets.data()) + (*first < cycle);
}

}  // namespace

void CoreImpl::restore(const Snapshot& at)
{
    s.r = at.r;
    s.n = at.psr & 1;
    s.z = at.psr >> 1 & 1;
    s.c = at.psr >> 2 & 1;
    s.v = at.psr >> 3 & 1;
}

// Its rounds' memories are kept for the next one.
void CoreImpl::Watch::moveTo(uint32_t pc)
{
    loopPc = pc;
    misses = arrivals = useless = quiet = 0;
    round.recording = round.ready = false;
}

void CoreImpl::watchLoopAt(uint32_t pc)
{
    watch->moveTo(pc);
    slowDispatch = slowStops;
}

void CoreImpl::forgetLoops()
{
    for (Watch& w : watches)
        w.moveTo(1);
    slowDispatch = slowStops;
}

// The watch follows the mode the core is in (which changes between slices).
void CoreImpl::watchThisMode() { watch = &watches[s.ipsr != 0]; }

void CoreImpl::arriveAtLoopHead()
{
    Watch& w = *watch;
    Round& round = w.round;
    w.misses = 0;
    if (w.arrivals && w.arrived[0].effects != effects)
        w.arrivals = 0;   // the counter only grows: older arrivals can never match again
    Snapshot now = snapshot();
    if (round.recording && (round.effects != effects || round.states.size() > round.longest)) {
        round.recording = false;
        slowDispatch = slowStops;
    }
    if (round.recording && now == round.head) {
        round.period = s.cycles - round.startCycles;
        round.recording = false;
        round.ready = !stopInRound();
        slowDispatch = slowStops;
    }
    if (round.ready && now == round.head && stillGood(round)) {
        w.useless = 0;
        replay(0);
        return;
    }
    bool seen = std::any_of(w.arrived.begin(), w.arrived.begin() + std::min(w.arrivals, kArrivals),
                            [&](const Arrival& a) { return a.at == now; });
    // A loop found idle before is recorded again from its second arrival after
    // a change (the first may be where an exception left it part-way), for no
    // longer than its last round; once, and then as any other.
    bool again = round.ready && w.arrivals > 0;
    if ((seen || again) && !round.recording) {
        round.longest = seen ? kLongestRound : round.states.size();
        round.head = now;
        round.effects = effects;
        round.startCycles = s.cycles;
        round.states.clear();
        round.offsets.clear();
        round.pcs.clear();
        round.recording = true;
        round.ready = false;
        round.landedAt = 0;   // no replay of this one yet
        slowDispatch = true;
        w.useless = 0;
        return;
    }
    w.arrived[w.arrivals++ % kArrivals] = {now, effects};
    if (!round.recording && ++w.useless > kPatience)
        w.quiet = std::min(w.useless - kPatience, kQuietest);
}

void CoreImpl::record()
{
    Round& round = watch->round;
    if (round.states.size() > round.longest) {
        round.recording = false;
        slowDispatch = slowStops;
        return;
    }
    round.states.push_back(snapshot());
    round.offsets.push_back(uint32_t(s.cycles - round.startCycles));
}

bool CoreImpl::stopInRound() const
{
    if (!stops)
        return false;
    return std::any_of(watch->round.states.begin(), watch->round.states.end(), [this](const Snapshot& at) {
        return std::find(stops->begin(), stops->end(), at.r[15]) != stops->end();
    });
}

// Nothing changed since the round was recorded or last found good, or its
// code is in flash and each of its loads from RAM would read what the round's
// register received (in the state after it). A round stores nothing and
// touches no I/O; flash changes only with the host, which forgets every round.
bool CoreImpl::stillGood(Round& r)
{
    if (r.effects == effects)
        return true;
    for (size_t i = 0; i < r.states.size(); ++i) {
        const Snapshot& at = r.states[i];
        if (at.r[15] >= kFlashSize)
            return false;   // code in RAM may have been stored over
        const thumb::Insn& in = flashCode[at.r[15] / 2];
        const LoadKind& load = kLoads[size_t(in.op)];
        if (!load.size)
            continue;
        uint32_t address = load.by == ByRegister ? at.r[in.b] + at.r[in.c] : load.by == ByOffset ? at.r[in.b] + in.imm
                                                                                                 : in.imm;
        uint32_t off = address - kRamBase;
        if (off >= kRamSize)
            continue;   // flash
        const uint8_t* p = ram.data() + off;
        uint32_t v = load.size == 4 ? readLe<4>(p) : load.size == 2 ? readLe<2>(p) : readLe<1>(p);
        if (load.signedValue)
            v = load.size == 2 ? uint32_t(int16_t(v)) : uint32_t(int8_t(v));
        if (v != (i + 1 < r.states.size() ? r.states[i + 1] : r.head).r[in.a])
            return false;
    }
    r.effects = effects;
    return true;
}

// The core stands at instruction `at` of the recorded round: moves it to the
// first instruction boundary at or past the end of the slice.
void CoreImpl::replay(size_t at)
{
    Round& round = watch->round;
    if (s.cycles >= endCycle)
        return;
    uint64_t head = s.cycles - round.offsets[at];
    uint64_t ahead = endCycle - head;
    uint64_t rounds = ahead / round.period, rest = ahead % round.period;
    size_t next = firstAtOrAfter(round.offsets, rest);
    if (next == round.offsets.size()) {
        ++rounds;
        next = 0;
    }
    uint64_t count = round.states.size();
    if (observer)
        tellIdle(at, rounds, next);
    restore(round.states[next]);
    s.cycles = head + rounds * round.period + round.offsets[next];
    s.instructions += rounds * count + next - at;
    round.landedAt = next;
}

void CoreImpl::tellIdle(size_t at, uint64_t rounds, size_t next)
{
    Round& round = watch->round;
    if (round.pcs.empty())   // once a round
        for (const Snapshot& before : round.states)
            round.pcs.push_back(before.r[15]);
    observer->idleRounds({round.pcs, round.offsets, round.period, s.cycles, at, next, rounds});
}

// A slice that starts in the state where the last replay left the core (an
// exception taken there and returned from, or nothing at all in between) goes
// on replaying while the round is still good.
void CoreImpl::resumeIdleLoop()
{
    Round& round = watch->round;
    if (!round.ready || s.multipleFrom != kNoMultiple || !(snapshot() == round.states[round.landedAt]))
        return;
    if (stillGood(round))
        replay(round.landedAt);
}

}  // namespace sim
