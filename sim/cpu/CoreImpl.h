// The core's inside: its state as one plain value, its memories, and the
// executor. Only the core's own files include this.
#pragma once

#include "cpu/Core.h"
#include "cpu/Cycles.h"
#include "cpu/Observer.h"
#include "image/Image.h"
#include "cpu/Thumb.h"

#include <array>
#include <cstring>

namespace sim {

enum Sleep : uint32_t { Awake, AfterWfi, AfterWfe };
constexpr uint64_t kNoMultiple = UINT64_MAX;
constexpr uint32_t kControlSpsel = 2;   // CONTROL's only bit on this core (nPRIV reads 0)

// Everything a checkpoint needs of the core besides its memories.
struct CoreState {
    std::array<uint32_t, 16> r{};   // r[15]: the address of the next instruction
    uint32_t n = 0, z = 0, c = 0, v = 0;   // APSR flags, each 0 or 1
    uint32_t thumb = 1;             // EPSR.T
    uint32_t ipsr = 0;
    uint32_t primask = 0, control = 0;
    uint32_t bankedSp = 0;          // the stack pointer not in use: PSP on the main stack, MSP on the process one
    uint32_t lowestSp = 0;          // of the main stack
    Ticks cycle = 1;                // ticks per core cycle
    uint64_t cycles = 0, instructions = 0;
    uint32_t sleep = Awake;         // or asleep after WFI or WFE
    uint64_t multipleFrom = kNoMultiple;   // the cycle a multiple load or store part-way through began
};

struct CoreImpl {
    static constexpr uint32_t kFlashSize = MemoryMap::kFlashSize, kRamBase = MemoryMap::kRamBase,
                              kRamSize = MemoryMap::kRamSize;

    CoreImpl(Clock& clock, Bus& bus, Exceptions& exceptions, Diagnostics& diagnostics);

    Exit run(uint64_t budget, const std::vector<uint32_t>* stops);
    void sync();
    void checkRestored() const;
    void stopBy(Ticks when);
    Ticks timeOf(uint64_t cycle) const { return sliceTicks + (cycle - sliceCycles) * s.cycle; }

    // --- fetch and decode
    const thumb::Insn* fetch(uint32_t pc);
    const thumb::Insn* fetchElsewhere(uint32_t pc);
    thumb::Insn decodeAt(const uint8_t* code, uint32_t address) const;
    void redecodeFlash(uint32_t from, uint32_t to);
    void forgetRamCode(uint32_t offset, uint32_t size);

    // --- data accesses; false: the access faulted and was not made
    // The common case inline: aligned, in RAM (or flash for loads), nobody watching.
    template <unsigned N> bool fastLoad(uint32_t address, uint32_t& out) const;
    template <unsigned N> bool fastStore(uint32_t address, uint32_t value);
    template <unsigned N> bool load(uint32_t address, uint32_t& out, unsigned k = 0);
    template <unsigned N> bool store(uint32_t address, uint32_t value, unsigned k = 0);
    bool loadIo(uint32_t address, unsigned size, uint32_t& out, unsigned k);
    bool storeIo(uint32_t address, unsigned size, uint32_t value, unsigned k);
    bool misaligned(uint32_t address, unsigned size, bool write);
    void observe(uint32_t address, uint32_t value, unsigned size, bool write);

    // --- execution
    uint32_t multiple(const thumb::Insn& in, uint32_t pc);
    bool interruptedPartWay(uint32_t address, uint32_t bytes, uint32_t& cost);
    uint64_t cycleAt(Ticks when) const;
    uint32_t system(const thumb::Insn& in, uint32_t pc);
    void supervisorCall(uint32_t pc);
    void setSp(uint32_t sp);
    void branchExchange(uint32_t target, unsigned cost, bool mayReturn = true);
    bool onProcessStack() const { return s.control & kControlSpsel; }
    void selectStack(bool process);
    bool asleep();
    uint32_t xpsr() const;
    void setXpsr(uint32_t value);
    uint32_t special(unsigned sysm) const;
    void setSpecial(unsigned sysm, uint32_t value);
    void fault(std::string text);

    // --- exceptions
    bool enter(int exception);
    bool arriveLate(int exception);
    bool returnFromException(uint32_t excReturn, unsigned cost = 0);
    bool vectorOf(int exception, uint32_t& pc);
    void spend(unsigned cycles);

    // --- idle loops
    void arriveAtLoopHead();
    void watchLoopAt(uint32_t pc);

    Clock& clock;
    Bus& bus;
    Exceptions& exc;
    Diagnostics& diag;

    CoreState s;
    std::vector<uint8_t> flash, ram;   // each with 4 bytes of padding past its end
    std::vector<thumb::Insn> flashCode, ramCode;   // one per halfword
    bool ramCodeSeen = false;

    // The slice being run.
    bool inSlice = false;
    Ticks sliceTicks = 0;
    uint64_t sliceCycles = 0, endCycle = 0, accessCycle = 0;
    const std::vector<uint32_t>* stops = nullptr;
    Exit exit = Exit::Slice;
    std::string faultText;

    // Debugging.
    std::vector<Watchpoint> watchpoints;
    std::function<void(const DataAccess&)> hook;
    bool observed = false;   // a hook or watchpoints see the accesses
    bool watchHit = false;
    WatchHit watched;
    bool debugger = false;

    // Idle loops. A loop head (the target of a backward branch) that comes
    // round with the registers it had at one of its last few arrivals, with
    // nothing stored, no I/O touched and no state changed in between, repeats
    // the same path until an exception or the host changes memory, which
    // happen only between slices. (A few arrivals, because a loop over a table
    // comes round once per entry.) One such round is then recorded instruction
    // by instruction, and from then on the time up to the end of a slice is
    // spent at once: whole rounds, then the recorded state at the instruction
    // where the slice ends, exactly where running it would have got.
    //
    // A round's path depends only on the registers at its head and the words
    // it loads, so it stays good across exceptions and stores for as long as
    // the RAM it reads holds what it read while recorded (its code in flash,
    // which the host alone changes). Thread mode and handler mode each keep
    // their own watch, so that loops in handlers do not move the main line's.
    struct Snapshot {
        std::array<uint32_t, 16> r;
        uint32_t psr;
        bool operator==(const Snapshot&) const = default;
    };
    struct Arrival {
        Snapshot at;
        uint64_t effects;
    };
    static constexpr size_t kLongestRound = 4096;   // instructions
    struct Round {
        Snapshot head{};
        uint64_t effects = 0, startCycles = 0;
        uint64_t period = 0;
        std::vector<Snapshot> states;     // before each instruction of the round
        std::vector<uint32_t> offsets;    // its cycle, counted from the head
        std::vector<uint32_t> pcs;        // the address of each instruction, filled when first told
        size_t longest = kLongestRound;   // instructions recorded at most
        bool recording = false, ready = false;
        size_t landedAt = 0;    // where the last replay left the core
    };
    static constexpr unsigned kArrivals = 8;
    struct Watch {
        uint32_t loopPc = 1;   // odd: no loop watched
        unsigned misses = 0, arrivals = 0;
        // A loop that keeps coming round changed is looked at less and less often
        // (only when it is found is anything skipped: exactness does not depend on it).
        unsigned useless = 0, quiet = 0;
        std::array<Arrival, kArrivals> arrived{};
        Round round;
        void moveTo(uint32_t pc);
    };
    Snapshot snapshot() const
    {
        return {s.r, s.n | s.z << 1 | s.c << 2 | s.v << 3 | s.primask << 4 | s.thumb << 5 | s.ipsr << 8 |
                         s.control << 16};
    }
    void restore(const Snapshot& at);
    void forgetLoops();
    void watchThisMode();
    void resumeIdleLoop();
    bool stillGood(Round& r);
    void replay(size_t at);
    void tellIdle(size_t at, uint64_t rounds, size_t next);
    [[gnu::noinline]] void tellInstruction() const;
    [[gnu::noinline]] Exit sleepThrough();
    void record();
    bool stopInRound() const;
    bool idleSkip = true;
    std::array<Watch, 2> watches;   // thread mode's, handler mode's
    Watch* watch = &watches[0];     // the mode's the core is in
    // The stops of the slice: those in flash replace their instruction's
    // decoding with Op::Stop; others (in RAM) are looked for at each instruction.
    std::vector<uint32_t> lastStops, placedStops;
    bool slowStops = false;   // every instruction passes the slow dispatch: stops in RAM, or an observer
    void placeStops();
    bool slowDispatch = false;   // stops to look for or a round to record
    uint64_t effects = 0;   // stores, I/O accesses and changes of state outside the registers

    // Last, so that nothing the dispatch reads moves for them.
    CoreObserver* observer = nullptr;
};

template <unsigned N> inline uint32_t readLe(const uint8_t* p)
{
    if constexpr (N == 4) { uint32_t v; std::memcpy(&v, p, 4); return v; }
    else if constexpr (N == 2) { uint16_t v; std::memcpy(&v, p, 2); return v; }
    else return *p;
}

template <unsigned N> inline bool CoreImpl::fastLoad(uint32_t address, uint32_t& out) const
{
    if ((address & (N - 1)) || observed)
        return false;
    if (uint32_t off = address - kRamBase; off < kRamSize) {
        out = readLe<N>(ram.data() + off);
        return true;
    }
    if (address < kFlashSize) {
        out = readLe<N>(flash.data() + address);
        return true;
    }
    return false;
}

template <unsigned N> inline bool CoreImpl::fastStore(uint32_t address, uint32_t value)
{
    uint32_t off = address - kRamBase;
    if ((address & (N - 1)) || observed || off >= kRamSize)
        return false;
    std::memcpy(ram.data() + off, &value, N);
    ++effects;
    if (ramCodeSeen)
        forgetRamCode(off, N);
    return true;
}

template <unsigned N> inline bool CoreImpl::load(uint32_t address, uint32_t& out, unsigned k)
{
    if (address & (N - 1))
        return misaligned(address, N, false);
    if (uint32_t off = address - kRamBase; off < kRamSize)
        out = readLe<N>(ram.data() + off);
    else if (address < kFlashSize)
        out = readLe<N>(flash.data() + address);
    else
        return loadIo(address, N, out, k);
    if (observed)
        observe(address, out, N, false);
    return true;
}

template <unsigned N> inline bool CoreImpl::store(uint32_t address, uint32_t value, unsigned k)
{
    if (address & (N - 1))
        return misaligned(address, N, true);
    if constexpr (N < 4)
        value &= (1u << 8 * N) - 1;
    uint32_t off = address - kRamBase;
    if (off >= kRamSize)
        return storeIo(address, N, value, k);
    std::memcpy(ram.data() + off, &value, N);
    ++effects;
    if (ramCodeSeen)
        forgetRamCode(off, N);
    if (observed)
        observe(address, value, N, true);
    return true;
}

}  // namespace sim
