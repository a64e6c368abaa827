// Idle loops found, recorded and spent at once (see CoreImpl.h).
#include "cpu/CoreImpl.h"

#include <algorithm>

namespace sim {

namespace {

constexpr unsigned kPatience = 16, kQuietest = 256;   // arrivals

}  // namespace

void CoreImpl::restore(const Snapshot& at)
{
    s.r = at.r;
    s.n = at.psr & 1;
    s.z = at.psr >> 1 & 1;
    s.c = at.psr >> 2 & 1;
    s.v = at.psr >> 3 & 1;
}

void CoreImpl::watchLoopAt(uint32_t pc)
{
    loopPc = pc;
    misses = 0;
    arrivals = 0;
    useless = quiet = 0;
    round.recording = round.ready = false;
    slowDispatch = slowStops;
}

void CoreImpl::forgetLoops() { watchLoopAt(1); }

void CoreImpl::arriveAtLoopHead()
{
    misses = 0;
    if (arrivals && arrived[0].effects != effects)
        arrivals = 0;   // the counter only grows: older arrivals can never match again
    Snapshot now = snapshot();
    if (round.recording && (round.effects != effects || round.states.size() > kLongestRound)) {
        round.recording = false;
        slowDispatch = slowStops;
    }
    if (round.recording && now == round.head) {
        round.period = s.cycles - round.startCycles;
        round.recording = false;
        round.ready = !stopInRound();
        slowDispatch = slowStops;
    }
    if (round.ready && round.effects == effects && now == round.head) {
        useless = 0;
        replay(0);
        return;
    }
    bool seen = std::any_of(arrived.begin(), arrived.begin() + std::min(arrivals, kArrivals),
                            [&](const Arrival& a) { return a.at == now; });
    if (seen && !round.recording) {
        round.head = now;
        round.effects = effects;
        round.startCycles = s.cycles;
        round.startInstructions = s.instructions;
        round.states.clear();
        round.offsets.clear();
        roundPcs.clear();
        round.recording = true;
        round.ready = false;
        slowDispatch = true;
        useless = 0;
        return;
    }
    arrived[arrivals++ % kArrivals] = {now, s.cycles, effects};
    if (!round.recording && ++useless > kPatience)
        quiet = std::min(useless - kPatience, kQuietest);
}

void CoreImpl::record()
{
    if (round.states.size() > kLongestRound) {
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
    return std::any_of(round.states.begin(), round.states.end(), [this](const Snapshot& at) {
        return std::find(stops->begin(), stops->end(), at.r[15]) != stops->end();
    });
}

// The core stands at instruction `at` of the recorded round: moves it to the
// first instruction boundary at or past the end of the slice.
void CoreImpl::replay(size_t at)
{
    if (s.cycles >= endCycle)
        return;
    uint64_t head = s.cycles - round.offsets[at];
    uint64_t ahead = endCycle - head;
    uint64_t rounds = ahead / round.period, rest = ahead % round.period;
    size_t next = size_t(std::lower_bound(round.offsets.begin(), round.offsets.end(), rest) - round.offsets.begin());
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
    round.landedCycles = s.cycles;
    round.landedAt = next;
}

void CoreImpl::tellIdle(size_t at, uint64_t rounds, size_t next)
{
    if (roundPcs.empty())   // once a round
        for (const Snapshot& before : round.states)
            roundPcs.push_back(before.r[15]);
    observer->idleRounds({roundPcs, round.offsets, round.period, s.cycles, at, next, rounds});
}

// A slice that starts where the last replay left the core, nothing changed
// since, goes on replaying.
void CoreImpl::resumeIdleLoop()
{
    if (!round.ready || round.landedCycles != s.cycles || round.effects != effects)
        return;
    if (snapshot() == round.states[round.landedAt])
        replay(round.landedAt);
}

}  // namespace sim
