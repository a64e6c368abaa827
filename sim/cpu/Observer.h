// What a core tells whoever watches it run (a profile, coverage, a trace):
// each instruction about to run, each exception entry and return, each sleep
// and each stretch of an idle loop spent at once, with its exact core cycle.
// Only an attached observer is told (`Core::setObserver`): it sends the core
// down its slow dispatch path, which a core with none never takes for it.
//
// Cycles are the core's own count (`Core::cycles`). Between two events the
// core spends its cycles in what the first one began: an instruction's cost
// runs until the next event, an entry's until its handler's first
// instruction, a sleep until its end. An instruction stopped part-way (a
// multiple that an event fell inside of) is told once, when it begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

// Whole rounds of a recorded idle loop spent without running them: what the
// instructions would have been told had they run. The core stood before
// instruction `from` of the round (told nothing yet) at cycle `start`, and
// ends before instruction `to`, `rounds` rounds later, at `end()`.
struct IdleRounds {
    std::span<const uint32_t> pcs;       // the round, from its head
    std::span<const uint32_t> offsets;   // the cycle each begins at, counted from the head
    uint64_t period = 0;                 // a round's cycles
    uint64_t start = 0;
    size_t from = 0, to = 0;
    uint64_t rounds = 0;

    // The times instruction `i` of the round ran, and the cycles each run took.
    uint64_t runs(size_t i) const { return rounds + (i < to) - (i < from); }
    uint64_t cyclesOf(size_t i) const { return (i + 1 < offsets.size() ? offsets[i + 1] : period) - offsets[i]; }
    uint64_t end() const { return start - offsets[from] + rounds * period + offsets[to]; }
};

class CoreObserver {
public:
    enum class Entry : uint8_t {
        Taken,        // a frame stacked (or, with one already stacking, see LateArrival)
        LateArrival,  // replaces the exception whose entry is under way, on its frame
        TailChain,    // from a return, with no unstacking
    };

    virtual ~CoreObserver() = default;
    virtual void instruction(uint32_t pc, uint64_t cycle) = 0;
    // The entry begins at `cycle`; its handler's first instruction follows.
    virtual void exceptionEntry(int exception, Entry how, uint64_t cycle) = 0;
    // `exception`'s unstacking begins at `cycle`, once the instruction that
    // returns (told before) has taken its cycles; a tail-chain's entry begins
    // at the same cycle.
    virtual void exceptionReturn(int exception, uint64_t cycle) = 0;
    // Asleep (WFI, WFE, sleep on exit) from `from` to `to`.
    virtual void asleep(uint64_t from, uint64_t to) = 0;
    virtual void idleRounds(const IdleRounds& spent) = 0;
};

// Several observers on one core (a profile and a trace), each told in turn.
class CoreObservers : public CoreObserver {
public:
    void add(CoreObserver* o) { list_.push_back(o); }
    void remove(CoreObserver* o) { std::erase(list_, o); }
    // What the core is to tell: none, the one, or all of them through this.
    CoreObserver* toTell() { return list_.empty() ? nullptr : list_.size() == 1 ? list_[0] : this; }

    void instruction(uint32_t pc, uint64_t cycle) override
    {
        for (CoreObserver* o : list_)
            o->instruction(pc, cycle);
    }
    void exceptionEntry(int exception, Entry how, uint64_t cycle) override
    {
        for (CoreObserver* o : list_)
            o->exceptionEntry(exception, how, cycle);
    }
    void exceptionReturn(int exception, uint64_t cycle) override
    {
        for (CoreObserver* o : list_)
            o->exceptionReturn(exception, cycle);
    }
    void asleep(uint64_t from, uint64_t to) override
    {
        for (CoreObserver* o : list_)
            o->asleep(from, to);
    }
    void idleRounds(const IdleRounds& spent) override
    {
        for (CoreObserver* o : list_)
            o->idleRounds(spent);
    }

private:
    std::vector<CoreObserver*> list_;
};

}  // namespace sim
