// The core's observer on the bare core: what it is told, at which cycle, and
// that an idle loop spent at once tells it what running the loop would have.
#include "cpu/Core.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using sim::CoreObserver;

// Code and handler must both lie inside the 0x400 bytes of flash that load() builds, and the code
// must end before kHandler or the handler is copied over it.
constexpr uint32_t kCode = 0x200, kHandler = 0x300, kStack = 0x10000800;
// The offset in 0xE7FE is -2 halfwords, counted from the instruction's address plus 4, which leads
// back to the instruction itself.
constexpr uint16_t kBranchToSelf = 0xE7FE, kWfi = 0xBF30;
constexpr int kSysTick = sim::Exceptions::kSysTick, kPendSv = sim::Exceptions::kPendSv;

// Each event as a line: what, and its cycle.
class Log : public CoreObserver {
public:
    std::vector<std::string> lines;

    void instruction(uint32_t pc, uint64_t cycle) override { add(sim::hex(pc), cycle); }
    void exceptionEntry(int n, Entry how, uint64_t cycle) override
    {
        // Indexed by the enumerator's value, so this order must match that of Entry.
        const char* kinds[] = {"taken", "late", "tail-chain"};
        add("entry " + std::to_string(n) + " " + kinds[int(how)], cycle);
    }
    void exceptionReturn(int n, uint64_t cycle) override { add("return " + std::to_string(n), cycle); }
    // The line is stamped with the start, and the end goes into its text.
    void asleep(uint64_t from, uint64_t to) override { add("asleep to " + std::to_string(to), from); }
    void idleRounds(const sim::IdleRounds& r) override { add("idle to " + std::to_string(r.end()), r.start); }

private:
    void add(const std::string& what, uint64_t cycle) { lines.push_back(what + " @" + std::to_string(cycle)); }
};

// What each address ran and took, summed, as a profile would.
class Totals : public CoreObserver {
public:
    struct Count {
        uint64_t runs = 0, cycles = 0;
        // Lets the tests compare whole byPc maps, runs and cycles together.
        bool operator==(const Count&) const = default;
    };
    std::map<uint32_t, Count> byPc;
    uint64_t asleepCycles = 0, idleStretches = 0;

    // An instruction is told when it begins, so its cost is known only at the next event: close()
    // charges the previous one before this one opens.
    void instruction(uint32_t pc, uint64_t cycle) override
    {
        close(cycle);
        ++byPc[pc].runs;
        // The pointer stays good while other addresses are added, because a std::map does not move
        // its elements.
        open_ = &byPc[pc].cycles;
    }
    // Ends the interrupted instruction and opens none, so the cycles of the entry itself are
    // charged to no address.
    void exceptionEntry(int, Entry, uint64_t cycle) override { close(cycle); }
    // Nothing is closed here, so the returning bx lr stays open and is charged the unstacking too,
    // up to the next instruction or tail-chained entry.
    void exceptionReturn(int, uint64_t) override {}
    void asleep(uint64_t from, uint64_t to) override
    {
        close(from);
        asleepCycles += to - from;
        since_ = to;
    }
    void idleRounds(const sim::IdleRounds& r) override
    {
        close(r.start);
        ++idleStretches;
        // Rounds spent at once bring no instruction events, so each address gets its runs and
        // their cycles here, as if they had been told one by one.
        for (size_t i = 0; i < r.pcs.size(); ++i) {
            byPc[r.pcs[i]].runs += r.runs(i);
            byPc[r.pcs[i]].cycles += r.runs(i) * r.cyclesOf(i);
        }
        since_ = r.end();
    }
    // With nothing open it only moves since_ on, so closing twice charges nothing twice. A test
    // calls it at the end to charge the last instruction.
    void close(uint64_t cycle)
    {
        if (open_)
            *open_ += cycle - since_;
        open_ = nullptr;
        since_ = cycle;
    }

private:
    uint64_t* open_ = nullptr;
    uint64_t since_ = 0;
};

// A core with nothing on its bus, code at kCode and one handler for SysTick and PendSV.
struct Bare {
    void load(const std::vector<uint16_t>& code, const std::vector<uint16_t>& handler = {0x2201, 0x4770})
    {
        std::vector<uint8_t> flash(0x400, 0xFF);
        // A vector sits at four times its exception number, 0x38 for PendSV and 0x3C for SysTick,
        // with bit 0 set for Thumb.
        for (int n : {kPendSv, kSysTick}) {
            uint32_t vector = kHandler | 1;
            std::memcpy(&flash[4 * size_t(n)], &vector, 4);
        }
        std::memcpy(&flash[kCode], code.data(), 2 * code.size());
        std::memcpy(&flash[kHandler], handler.data(), 2 * handler.size());
        core_.loadFlash(flash);
        // No reset sequence loads these registers, so they are set by hand; bit 24 of xPSR is the
        // Thumb state, without which a Cortex-M cannot execute.
        core_.setReg(sim::Reg::SP, kStack);
        core_.setReg(sim::Reg::PC, kCode);
        core_.setReg(sim::Reg::XPSR, 1u << 24);
    }

    sim::Clock clock_;
    sim::Diagnostics diag_{clock_};
    sim::Exceptions exceptions_;
    sim::Bus bus_{clock_, diag_};
    sim::Core core_{clock_, bus_, exceptions_, diag_};
};

class BareCore : public ::testing::Test, protected Bare {};

// movs r0, #2; bl f; b .; f: subs r0, #1; bne f; bx lr
const std::vector<uint16_t> kCall = {0x2002, 0xF000, 0xF802, 0xE7FE, 0xBF00, 0x3801, 0xD1FD, 0x4770};

TEST_F(BareCore, TellsEachInstructionAtTheCycleItBegins)
{
    load(kCall);
    Log log;
    core_.setObserver(&log);
    // The costs are 1 for movs, 4 for bl, 1 for subs, 3 for bne taken and 1 not taken, 3 for bx
    // and 3 for the last branch: 17 in all, so the slice ends with that branch.
    core_.execute(17, {});
    EXPECT_EQ(log.lines, (std::vector<std::string>{"0x00000200 @0", "0x00000202 @1", "0x0000020A @5", "0x0000020C @6",
                                                   "0x0000020A @9", "0x0000020C @10", "0x0000020E @11",
                                                   "0x00000206 @14"}));
    core_.setObserver(nullptr);
    core_.execute(10, {});
    EXPECT_EQ(log.lines.size(), 8u) << "detached, it hears nothing";
}

TEST_F(BareCore, TellsASleepFromItsStartToTheEndOfTheSlice)
{
    load({kWfi, kBranchToSelf});
    Log log;
    core_.setObserver(&log);
    // This slice ends at cycle 1, when WFI goes to sleep; the next one sleeps its whole 50 cycles,
    // to 51, and tells them as one stretch.
    core_.execute(10, {});
    core_.execute(50, {});
    EXPECT_EQ(log.lines, (std::vector<std::string>{"0x00000200 @0", "asleep to 51 @1"}));
}

// The handler: movs r2, #1; bx lr, entered from a branch to itself.
TEST_F(BareCore, TellsEntriesLateArrivalsTailChainsAndReturnsWithTheirCycles)
{
    struct Case {
        const char* name;
        bool late, chained;
        std::vector<std::string> lines;
    };
    // Entry and return take 16 cycles each (3 to 19, 23 to 39) and a tail-chain 6 (23 to 29). A
    // late arrival uses the stacking already done, so it costs nothing more and stays at 19.
    const Case cases[] = {
        {"an entry and its return", false, false,
         {"0x00000200 @0", "entry 15 taken @3", "0x00000300 @19", "0x00000302 @20", "return 15 @23",
          "0x00000200 @39"}},
        {"PendSV arriving late on SysTick's entry", true, false,
         {"0x00000200 @0", "entry 15 taken @3", "entry 14 late @19", "0x00000300 @19", "0x00000302 @20",
          "return 14 @23", "entry 15 tail-chain @23", "0x00000300 @29", "0x00000302 @30", "return 15 @33",
          "0x00000200 @49"}},
        {"SysTick's return tail-chaining into PendSV", false, true,
         {"0x00000200 @0", "entry 15 taken @3", "0x00000300 @19", "0x00000302 @20", "return 15 @23",
          "entry 14 tail-chain @23", "0x00000300 @29", "0x00000302 @30", "return 14 @33", "0x00000200 @49"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh core for each case, so that the cycles start at 0.
        Bare b;
        b.load({kBranchToSelf});
        Log log;
        b.core_.setObserver(&log);
        b.core_.execute(3, {});
        ASSERT_TRUE(b.core_.enter(kSysTick));
        // In both cases PendSV pends after SysTick's entry. Only the late one takes over before
        // the handler's first instruction; otherwise it waits for SysTick's return.
        if (c.late || c.chained)
            b.exceptions_.pend(kPendSv);
        if (c.late)
            ASSERT_TRUE(b.core_.arriveLate(kPendSv));
        // Slices of one cycle stop the run as soon as the expected number of lines is there, and
        // the limit of 100 cycles ends a case that never gets that far.
        while (log.lines.size() < c.lines.size() && b.core_.cycles() < 100)
            b.core_.execute(1, {});
        EXPECT_EQ(log.lines, c.lines);
    }
}

// A loop the core finds idle (movs r1, #3; subs r1, #1; bne; b back), run in
// slices with a SysTick between them: with idle loops spent at once the
// observer is told the same as when they run.
TEST(BareCoreIdle, AnIdleLoopSpentAtOnceTellsWhatRunningItWould)
{
    // One round takes 14 cycles: 1 for movs, 3 for three subs, 7 for bne taken twice and then not,
    // 3 for the branch back.
    const std::vector<uint16_t> loop = {0x2103, 0x3901, 0xD1FD, 0xE7FB};
    Totals totals[2];
    // Both cores outlive the loop, so the second can be checked against the first.
    Bare cores[2];
    for (bool skip : {false, true}) {
        sim::Core& core = cores[skip].core_;
        cores[skip].load(loop);
        core.setIdleLoopSkip(skip);
        Totals& t = totals[skip];
        core.setObserver(&t);
        for (int slice = 0; slice < 40; ++slice) {
            if (slice == 20)
                ASSERT_TRUE(core.enter(kSysTick));
            // 1009 is 72 rounds and one cycle, so slices do not keep to the rounds and the
            // skipping has to cope with a start inside one.
            core.execute(1009, {});
        }
        // Charges the last instruction, which no later event would close.
        t.close(core.cycles());
        ASSERT_EQ(core.cycles(), cores[0].core_.cycles());
    }
    EXPECT_GT(totals[1].idleStretches, 0u) << "the loop was spent at once";
    EXPECT_EQ(totals[0].idleStretches, 0u);
    EXPECT_EQ(totals[0].byPc, totals[1].byPc);
    uint64_t sum = 0;
    for (const auto& [pc, count] : totals[1].byPc)
        sum += count.cycles;
    // The single SysTick entry takes the 16 cycles that no instruction is charged; its return is
    // counted under bx lr.
    EXPECT_EQ(sum + 16, cores[1].core_.cycles()) << "every cycle but the entry's is an instruction's";
}

}  // namespace
