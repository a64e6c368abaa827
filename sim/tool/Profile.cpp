/*
 * Builds a tree of call stacks while the core runs and adds each stretch of cycles to one node of
 * it. The constructor works out, for each halfword of flash, its function and whether the
 * instruction there calls or returns; step() then needs only table lookups. An event first charges
 * the cycles since the one before to the node in `charged_`, and only then moves the stack, so
 * that order matters in each handler. result() sums the tree into functions, contexts and stacks,
 * which the format functions turn into text.
 */
#include "Profile.h"

#include "cpu/Core.h"
#include "cpu/Thumb.h"

#include <cxxabi.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace sim::tool {

namespace {

constexpr const char* kAnonymous = "(anonymous namespace)::";

}  // namespace

std::string functionName(const std::string& symbol)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free. A name that is not
    // mangled, such as "main", gives a non-zero status and is returned as it is.
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                 std::free);
    if (status != 0 || !plain)
        return symbol;
    std::string name = plain.get();
    // The parameters go: the last bracket that closes at the end, with its match.
    if (size_t close = name.rfind(')'); close != std::string::npos) {
        // Walking back and counting depth finds the bracket that opens the whole list, even when a
        // parameter has brackets itself: "f(void (*)(int)) const" is cut to "f", the trailing
        // "const" going too.
        int depth = 0;
        for (size_t i = close + 1; i-- > 0;) {
            depth += name[i] == ')' ? 1 : name[i] == '(' ? -1 : 0;
            if (depth == 0) {
                name.erase(i);
                break;
            }
        }
    }
    for (size_t at; (at = name.find(kAnonymous)) != std::string::npos;)
        name.erase(at, std::strlen(kAnonymous));
    return name;
}

namespace {

uint16_t halfword(const std::vector<uint8_t>& flash, uint32_t at)
{
    // Little-endian; past the image's bytes it reads 0, so the constructor can decode up to the
    // end of flash whatever the image's length.
    return at + 1 < flash.size() ? uint16_t(flash[at] | flash[at + 1] << 8) : 0;
}

}  // namespace

Profiler::Profiler(const Image& image, const Core& core)
    : image_(image), functionOf_(MemoryMap::kFlashSize / 2, -1), kindOf_(MemoryMap::kFlashSize / 2, Other)
{
    for (const auto& [symbol, s] : image.symbols()) {
        if (!s.function || !s.size)
            continue;
        names_.push_back(functionName(symbol));
        // Where symbols overlap, the one visited last owns the halfwords.
        for (uint32_t a = s.address; a < s.address + s.size && a < MemoryMap::kFlashSize; a += 2)
            functionOf_[a / 2] = int(names_.size() - 1);
    }
    const std::vector<uint8_t>& flash = image.flash();
    // Data and the second halves of wide instructions are decoded too; their kinds do no harm,
    // since step() looks up only addresses that were executed.
    for (uint32_t a = 0; a + 2 <= MemoryMap::kFlashSize; a += 2) {
        thumb::Insn in = thumb::decode(a, halfword(flash, a), halfword(flash, a + 2));
        bool writesPc = (in.op == thumb::Op::MovHi || in.op == thumb::Op::AddHi) && in.a == 15;
        kindOf_[a / 2] = in.op == thumb::Op::Bl    ? WideCall
                         : in.op == thumb::Op::Blx ? Call
                         : in.op == thumb::Op::Bx || writesPc || (in.op == thumb::Op::Pop && in.imm >> 15 & 1)
                             ? Return
                             : Other;
    }
    auto root = [this](const std::string& name) {
        names_.push_back(name);
        nodes_.push_back({-1, int(names_.size() - 1)});
        return int(nodes_.size() - 1);
    };
    threadRoot_ = root("(main line)");
    asleepRoot_ = root("(asleep)");
    contexts_.push_back({threadRoot_, {}});
    // The low bits of XPSR hold the active exception's number, 0 in the main line. A handler's
    // context goes on top of the main line's, so its return has somewhere to go.
    if (int active = int(core.reg(Reg::XPSR) & 0x3F))
        enter(active);
    charged_ = contexts_.back().node;
    since_ = start_ = core.cycles();
}

int Profiler::functionAt(uint32_t pc)
{
    int f = pc < MemoryMap::kFlashSize ? functionOf_[pc / 2] : -1;
    if (f >= 0)
        return f;
    if (unknown_ < 0) {
        names_.push_back("(unknown)");
        unknown_ = int(names_.size() - 1);
    }
    return unknown_;
}

int Profiler::child(int parent, int function)
{
    // Parent in the upper 32 bits, function in the lower. The index stored is that of the node
    // about to be appended, so a parent's index is always lower than its child's; result() relies
    // on this.
    uint64_t key = uint64_t(uint32_t(parent)) << 32 | uint32_t(function);
    auto [it, fresh] = children_.try_emplace(key, int(nodes_.size()));
    if (fresh)
        nodes_.push_back({parent, function});
    return it->second;
}

int Profiler::handlerNode(int exception)
{
    // Each exception has one root, named after handler and number, with the handler's function as
    // a node below it. The function can then be tallied under its own name, apart from the
    // context.
    auto [it, fresh] = handlerRoots_.try_emplace(exception, 0);
    int handler = functionAt(image_.handlerAddress(exception));
    if (fresh) {
        names_.push_back(names_[size_t(handler)] + " (exception " + std::to_string(exception) + ")");
        nodes_.push_back({-1, int(names_.size() - 1)});
        it->second = int(nodes_.size() - 1);
    }
    return child(it->second, handler);
}

void Profiler::enter(int exception)
{
    Context fresh{handlerNode(exception), {}};
    if (contexts_.size() < kDeepest)
        contexts_.push_back(std::move(fresh));
    else
        contexts_.back() = std::move(fresh);
}

void Profiler::charge(uint64_t cycle)
{
    // `since_` never moves back, so an event with an earlier or equal cycle adds nothing and no
    // cycle is charged twice.
    if (cycle > since_) {
        nodes_[size_t(charged_)].self += cycle - since_;
        since_ = cycle;
    }
}

// The stack moves with the instruction at `pc`, after the context's last one.
void Profiler::step(uint32_t pc)
{
    // `last` and `lastPc` belong to the context: if an exception comes between a BL and the
    // callee's first instruction, the call is still recorded when the interrupted context goes on.
    Context& c = contexts_.back();
    int function = functionAt(pc);
    if (c.last == Call || c.last == WideCall) {
        // BL takes 4 bytes and BLX 2, so a BL at 0x100 returns to 0x104.
        uint32_t returnTo = c.lastPc + (c.last == WideCall ? 4 : 2);
        if (c.frames.size() < kDeepest) {
            c.frames.push_back({c.node, returnTo});
            c.node = child(c.node, function);
        }
    } else if (c.last == Return) {
        // The innermost match is taken, so a recursion with the same return address in several
        // frames unwinds one level at a time. Frames above the match are dropped with it.
        for (size_t k = c.frames.size(); k-- > 0;)
            if (c.frames[k].returnTo == pc) {
                c.node = c.frames[k].caller;
                c.frames.resize(k);
                break;
            }
    }
    // The replacement becomes a sibling: when b is tail-called from a, "main;a" turns into
    // "main;b". A root is never replaced but gets a child, which is how the main line's first
    // function enters the tree.
    if (const Node& top = nodes_[size_t(c.node)]; top.function != function)
        c.node = child(top.parent < 0 ? c.node : top.parent, function);
    c.last = pc < MemoryMap::kFlashSize ? kindOf_[pc / 2] : Other;
    c.lastPc = pc;
}

void Profiler::instruction(uint32_t pc, uint64_t cycle)
{
    charge(cycle);
    step(pc);
    charged_ = contexts_.back().node;
}

void Profiler::exceptionEntry(int exception, Entry how, uint64_t cycle)
{
    charge(cycle);
    // A late arrival takes the place of the exception whose entry was under way, so that one's
    // context is replaced, not nested under. The main line's context at the bottom must stay.
    if (how == Entry::LateArrival && contexts_.size() > 1)
        contexts_.back() = {handlerNode(exception), {}};
    else
        enter(exception);
    charged_ = contexts_.back().node;
}

// The unstacking is still the handler's: `charged_` stays until the next event.
void Profiler::exceptionReturn(int, uint64_t cycle)
{
    charge(cycle);
    // A profile begun inside nested handlers knows only the active one, so a further return can
    // find just the main line's context; it then starts again with an empty stack.
    if (contexts_.size() > 1)
        contexts_.pop_back();
    else
        contexts_.back() = {threadRoot_, {}};
}

void Profiler::asleep(uint64_t from, uint64_t to)
{
    charge(from);
    charged_ = asleepRoot_;
    charge(to);
}

// One whole round walked gives each instruction its stack; the rounds spent
// multiply its cycles; then the walk goes on to where the core landed.
void Profiler::idleRounds(const IdleRounds& r)
{
    charge(r.start);
    size_t n = r.pcs.size();
    for (size_t k = 0; k < n; ++k) {
        size_t i = (r.from + k) % n;
        step(r.pcs[i]);
        // These cycles bypass charge(), so `since_` has to be moved to the end of the rounds
        // below, or the next event would charge them again.
        nodes_[size_t(contexts_.back().node)].self += r.runs(i) * r.cyclesOf(i);
    }
    for (size_t i = r.from; i != r.to; i = (i + 1) % n)
        step(r.pcs[i]);
    charged_ = contexts_.back().node;
    since_ = std::max(since_, r.end());
}

ProfileResult Profiler::result(uint64_t cycle)
{
    charge(cycle);
    ProfileResult p;
    p.cycles = since_ - start_;
    std::vector<uint64_t> total(nodes_.size());
    // Going backwards, a node's total is complete before it is added to its parent's: a leaf with
    // 5 cycles under a node with 10 of its own gives that node 15, and its root 15.
    for (size_t i = nodes_.size(); i-- > 0;) {
        total[i] += nodes_[i].self;
        if (nodes_[i].parent >= 0)
            total[size_t(nodes_[i].parent)] += total[i];
    }
    std::vector<ProfileFunction> byFunction(names_.size());
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const Node& node = nodes_[i];
        ProfileFunction& f = byFunction[size_t(node.function)];
        f.self += node.self;
        bool outermost = true;   // a recursion counts its total once
        for (int up = node.parent; up >= 0 && outermost; up = nodes_[size_t(up)].parent)
            outermost = nodes_[size_t(up)].function != node.function;
        if (node.parent < 0) {
            p.contexts.push_back({names_[size_t(node.function)], total[i], total[i]});
            // A root counts only its own cycles as a function; those below it appear in its
            // context's row.
            f.total += node.self;
        } else if (outermost) {
            f.total += total[i];
        }
        if (node.self == 0)
            continue;
        std::string stack = names_[size_t(node.function)];
        // The climb stops short of the root, so a stack starts with a function, not with the
        // context's name.
        for (int up = node.parent; up >= 0 && nodes_[size_t(up)].parent >= 0; up = nodes_[size_t(up)].parent)
            stack = names_[size_t(nodes_[size_t(up)].function)] + ";" + stack;
        p.stacks.push_back({stack, node.self});
    }
    for (size_t f = 0; f < names_.size(); ++f)
        if (byFunction[f].total) {
            byFunction[f].name = names_[f];
            p.functions.push_back(byFunction[f]);
        }
    auto most = [](const ProfileFunction& a, const ProfileFunction& b) {
        // Ties go to the larger total, then to the name, which keeps the order the same from run
        // to run.
        return a.self != b.self ? a.self > b.self : a.total != b.total ? a.total > b.total : a.name < b.name;
    };
    std::stable_sort(p.functions.begin(), p.functions.end(), most);
    std::stable_sort(p.contexts.begin(), p.contexts.end(), most);
    std::erase_if(p.contexts, [](const ProfileFunction& c) { return c.total == 0; });
    std::sort(p.stacks.begin(), p.stacks.end());
    return p;
}

namespace {

std::string row(uint64_t cycles, uint64_t all, double seconds)
{
    char text[96];
    // 250 cycles of 1000 in 0.5 s give 25.00% and 500 cycles/s; with no cycles or no time the
    // figure is 0.
    std::snprintf(text, sizeof text, "%14" PRIu64 " %6.2f%% %12.0f", cycles, all ? 100.0 * double(cycles) / double(all) : 0.0,
                  seconds > 0 ? double(cycles) / seconds : 0.0);
    return text;
}

}  // namespace

std::string formatProfile(const ProfileResult& p, double seconds)
{
    char head[160];
    std::snprintf(head, sizeof head, "profile: %" PRIu64 " core cycles in %.3f s simulated\n\n", p.cycles, seconds);
    std::string text = head;
    text += "where the core's time goes\n        cycles  share     cycles/s  context\n";
    for (const ProfileFunction& c : p.contexts)
        text += row(c.total, p.cycles, seconds) + "  " + c.name + "\n";
    text += "\nfunctions by their own cycles (self); total: with their callees\n"
            "          self  share     cycles/s           total  share  function\n";
    for (const ProfileFunction& f : p.functions) {
        char total[48];
        // A callee's cycles are also in its callers' totals, so this column's shares can add up to
        // more than 100%.
        std::snprintf(total, sizeof total, " %15" PRIu64 " %6.2f%%", f.total,
                      p.cycles ? 100.0 * double(f.total) / double(p.cycles) : 0.0);
        text += row(f.self, p.cycles, seconds) + total + "  " + f.name + "\n";
    }
    text += row(p.cycles, p.cycles, seconds) + "  all (the sum of self)\n";
    return text;
}

std::string formatFolded(const ProfileResult& p)
{
    std::string text;
    for (const auto& [stack, cycles] : p.stacks)
        text += stack + " " + std::to_string(cycles) + "\n";
    return text;
}

}  // namespace sim::tool
