// --profile: the core's cycles by function, exact, from what the core tells
// its observer. Each cycle goes to one call stack: the stack of the context
// it runs in (the main line, or the exception whose handler runs) with the
// function of the instruction at its top.
//
// Stacks follow BL and BLX (a call: the caller is remembered with the return
// address) and BX, POP {pc} and a write of the PC (a return when it lands on a
// remembered return address, unwinding to it; else a jump). An instruction
// in another function than the top of its stack replaces the top: a tail
// call, or code reached by a jump. Each exception entry begins a stack of its
// own, its handler at the bottom, and its return goes back to the one it
// interrupted; the entry's and the unstacking's cycles are the handler's.
// Stacks run no deeper than kDeepest calls (a call past it is taken as a
// jump). Cycles asleep go to "(asleep)".
#pragma once

#include "cpu/Observer.h"
#include "image/Image.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace sim {
class Core;
}

namespace sim::tool {

// "commutation::commutate" for _ZN11commutation9commutateEhm; a C name as it is.
std::string functionName(const std::string& symbol);

struct ProfileFunction {
    std::string name;
    uint64_t self = 0, total = 0;   // total: with its callees
};

struct ProfileResult {
    uint64_t cycles = 0;                        // all the profile saw
    std::vector<ProfileFunction> functions;     // by self cycles, the most first
    std::vector<ProfileFunction> contexts;      // the main line, each exception, (asleep): self is total
    std::vector<std::pair<std::string, uint64_t>> stacks;   // "main;vBLDC_Supervise" and its self cycles
};

class Profiler : public CoreObserver {
public:
    static constexpr size_t kDeepest = 64;

    // From the core's present cycle, in the context it is in.
    Profiler(const Image& image, const Core& core);

    void instruction(uint32_t pc, uint64_t cycle) override;
    void exceptionEntry(int exception, Entry how, uint64_t cycle) override;
    void exceptionReturn(int exception, uint64_t cycle) override;
    void asleep(uint64_t from, uint64_t to) override;
    void idleRounds(const IdleRounds& spent) override;

    // Everything up to `cycle` (the core's count at the end).
    ProfileResult result(uint64_t cycle);

private:
    enum Kind : uint8_t { Other, Call, WideCall, Return };
    struct Node {
        int parent, function;
        uint64_t self = 0;
    };
    struct Frame {
        int caller;
        uint32_t returnTo;
    };
    struct Context {
        int node;
        std::vector<Frame> frames;
        Kind last = Other;   // of the instruction run last in this context
        uint32_t lastPc = 0;
    };

    int child(int parent, int function);
    int functionAt(uint32_t pc);   // "(unknown)" outside every function
    int handlerNode(int exception);
    void charge(uint64_t cycle);
    void step(uint32_t pc);
    void enter(int exception);

    const Image& image_;
    std::vector<std::string> names_;   // of functions, then of the contexts
    std::vector<int> functionOf_;      // per halfword of flash; -1: none
    std::vector<Kind> kindOf_;         // per halfword of flash
    std::vector<Node> nodes_;
    std::unordered_map<uint64_t, int> children_;
    std::unordered_map<int, int> handlerRoots_;
    int threadRoot_ = 0, asleepRoot_ = 0, unknown_ = -1;
    std::vector<Context> contexts_;
    int charged_ = 0;        // the node the cycles since `since_` go to
    uint64_t since_ = 0, start_ = 0;
};

// profile.txt: the contexts, then every function with cycles, each with its
// share of the core's time and its cycles per simulated second.
std::string formatProfile(const ProfileResult& profile, double seconds);
// profile.folded: one stack a line, "frame;frame;frame cycles".
std::string formatFolded(const ProfileResult& profile);

}  // namespace sim::tool
