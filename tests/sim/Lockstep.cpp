/*
 * Steps a board and a Unicorn reference through the same program and reports the first point where
 * they differ. For each step, stepOnce notes the state beforehand and lets the board go first;
 * follow then has the reference repeat the instruction or the exception entry, or stay where it
 * is. The board has to lead, because the reference's I/O reads are answered from the accesses it
 * just recorded. An empty string means agreement; anything else ends the run. The active
 * exceptions, the pending SVC and fault, and the cycles of an unfinished multiple carry over
 * between steps until sync sets them anew.
 */
#include "Lockstep.h"

#include <algorithm>
#include <bit>

namespace ref {

namespace {

using sim::hex;
using sim::MemoryMap;

constexpr uint64_t kRamCheckEvery = 1 << 16;   // steps between comparisons of the whole RAM
constexpr uint32_t kIpsrMask = 0x3F;

// What the rules read of the board: ICSR's pend bits, the system handler
// priorities, the interrupts' set-enable, set-pending and priority registers.
constexpr uint32_t kIcsr = 0xE000ED04, kShp0 = 0xE000ED1C, kShp1 = 0xE000ED20;
constexpr uint32_t kIser = 0xE000E100, kIspr = 0xE000E200, kIpr = 0xE000E400;
constexpr uint32_t kNmiPending = 1u << 31, kPendSvPending = 1u << 28, kSysTickPending = 1u << 26;
constexpr int kNmi = 2, kHardFault = 3, kSvCall = 11, kPendSv = 14, kSysTick = 15, kFirstIrq = 16;
// One below the least urgent configurable priority, 3, so that in thread mode an exception of any
// priority pre-empts.
constexpr int kThreadLevel = 4;

// The Cortex-M0's published cycles per instruction class (the harness's own
// table): 1 for most, loads and stores 2, a taken branch 3 (not taken 1), BL 4,
// BX/BLX 3, ADD or MOV to PC 3, PUSH/POP/LDM/STM 1 + N, POP with PC 4 + N,
// MRS, MSR and the barriers 4. And around exceptions: an entry 16, the
// unstacking of a return 16, a tail-chain 6, a late arrival nothing more.
constexpr unsigned kEntry = 16, kUnstack = 16, kTailChain = 6;

unsigned instructionCycles(uint16_t first, uint16_t second, bool taken)
{
    auto n = [&](unsigned list) { return unsigned(std::popcount(list)); };
    if ((first & 0xF800) == 0xF000 && (second & 0xD000) == 0xD000)
        return 4;                                                   // BL
    if (first == 0xF3BF || first == 0xF3EF || (first & 0xFFF0) == 0xF380)
        return 4;                                                   // barriers, MRS, MSR
    if ((first & 0xFF00) == 0x4700)
        return 3;                                                   // BX, BLX
    // Bit 7 with bits 2-0 is the destination, 15 being PC; the middle test leaves out CMP, which
    // writes no register. MOV PC, R0 is 0x4687 and passes all three.
    if ((first & 0xFC00) == 0x4400 && (first & 0x0300) != 0x0100 && (first & 0x87) == 0x87)
        return 3;                                                   // ADD or MOV to PC
    if ((first & 0xF800) == 0x4800 || (first >= 0x5000 && first < 0xA000))
        return 2;                                                   // loads and stores
    if ((first & 0xFE00) == 0xB400)
        return 1 + n(first & 0x1FF);                                // PUSH (LR as bit 8)
    // POP {R4, PC} is 0xBD10: bit 8 stands for PC and one register is left in the list, so 4 + 1 =
    // 5 cycles.
    if ((first & 0xFE00) == 0xBC00)
        return first & 0x100 ? 4 + n(first & 0xFF) : 1 + n(first & 0xFF);   // POP
    if ((first & 0xF000) == 0xC000)
        return 1 + n(first & 0xFF);                                 // LDM, STM
    // Conditions 14 and 15 are not branches: 15 is SVC, which falls through to 1 cycle, its
    // exception entry being a step of its own.
    if ((first & 0xF000) == 0xD000 && (first & 0x0E00) != 0x0E00)
        return taken ? 3 : 1;                                       // B<cond>
    if ((first & 0xF800) == 0xE000)
        return 3;                                                   // B
    return 1;
}

// The first mask ignores bits 11 and 8, so one test takes PUSH and POP, with or without LR or PC:
// 0xB510 and 0xBD10 both give 0xB400. The second takes LDM and STM.
bool isMultiple(uint16_t first) { return (first & 0xF600) == 0xB400 || (first & 0xF000) == 0xC000; }

}  // namespace

Lockstep::Lockstep(sim::Board& board) : board_(board), executed_(MemoryMap::kFlashSize / 2)
{
    for (const sim::Bus::Region& r : board.bus().regions())
        ref_.mapIo(r.base, r.size);
    // The reference's I/O reads return what our core's bus gave for the same access.
    ref_.onIoRead = [this](uint32_t address, unsigned size) -> uint32_t {
        // The read under way is not yet in refAccesses_, so the number recorded so far is the
        // index of the access of ours that it must match.
        size_t k = refAccesses_.size();
        if (k < ourAccesses_.size() && ourAccesses_[k].address == address && ourAccesses_[k].size == size &&
            !ourAccesses_[k].write)
            return ourAccesses_[k].value;
        // Keeps the first mismatch of the step; followInstruction reports it once the reference
        // has finished the instruction.
        if (ioMismatch_.empty())
            ioMismatch_ = "the reference reads " + std::to_string(size) + " bytes of I/O at " + hex(address) +
                          " where our core made no such access";
        return 0;
    };
    ref_.recordAccesses([this](const sim::DataAccess& a) { refAccesses_.push_back(a); });
    sync();
}

void Lockstep::sync()
{
    std::vector<uint8_t> bytes(MemoryMap::kFlashSize);
    board_.readBytes(MemoryMap::kFlashBase, bytes.data(), bytes.size());
    ref_.writeMemory(MemoryMap::kFlashBase, bytes.data(), bytes.size());
    // Unicorn keeps translated code, so without this it could go on running instructions from
    // before the flash was rewritten.
    ref_.forgetCode(MemoryMap::kFlashBase, MemoryMap::kFlashBase + MemoryMap::kFlashSize);
    bytes.resize(MemoryMap::kRamSize);
    board_.readBytes(MemoryMap::kRamBase, bytes.data(), bytes.size());
    ref_.writeMemory(MemoryMap::kRamBase, bytes.data(), bytes.size());
    ref_.setRegisters(ours());
    active_.clear();
    int current = int(board_.reg(Reg::XPSR) & kIpsrMask);
    for (int n = kNmi; n < sim::Exceptions::kCount; ++n)
        if (n != current && board_.exceptions().isActive(n))
            active_.push_back(n);
    // The running exception goes last, because due leaves out the last one on a return and
    // followInstruction pops it.
    if (current)
        active_.push_back(current);
    svcPending_ = faultPending_ = false;
    partCycles_ = 0;
}

int Lockstep::priority(int exception) const
{
    switch (exception) {
    case kNmi: return -2;
    case kHardFault: return -1;
    case kSvCall: return int(board_.read32(kShp0) >> 30);
    case kPendSv: return int(board_.read32(kShp1) >> 22 & 3);
    case kSysTick: return int(board_.read32(kShp1) >> 30);
    default: {
        unsigned irq = unsigned(exception - kFirstIrq);
        // Four interrupts share a word, each with its priority in the top two bits of its byte.
        // IRQ 5 is byte 1 of the second word: shift 8 * 1 + 6 = 14.
        return int(board_.read32(kIpr + 4 * (irq / 4)) >> (8 * (irq % 4) + 6) & 3);
    }
    }
}

// Lower levels pre-empt; PRIMASK masks every configurable level; among pending
// exceptions of one level the lower number goes first.
int Lockstep::due(bool primask, bool returning) const
{
    int level = kThreadLevel;
    // With `returning`, the last entry is skipped, so that the handler being left no longer holds
    // back what may follow it.
    for (size_t i = 0; i + (returning ? 1 : 0) < active_.size(); ++i)
        level = std::min(level, priority(active_[i]));
    // At level 0 only the negative priorities still pass the strict comparison below: NMI and
    // HardFault.
    if (primask)
        level = std::min(level, 0);
    uint32_t icsr = board_.read32(kIcsr);
    // Shifted so that a bit's position is its exception number. IRQ 31 becomes bit 47, hence the
    // 64 bits.
    uint64_t pending = uint64_t(board_.read32(kIspr) & board_.read32(kIser)) << kFirstIrq;
    pending |= uint64_t(bool(icsr & kNmiPending)) << kNmi | uint64_t(faultPending_) << kHardFault |
               uint64_t(svcPending_) << kSvCall | uint64_t(bool(icsr & kPendSvPending)) << kPendSv |
               uint64_t(bool(icsr & kSysTickPending)) << kSysTick;
    int best = -1, bestLevel = level;
    // Takes the set bits from the lowest up, and the strict comparison keeps the first of equals:
    // SysTick (15) goes before IRQ 0 (16) at the same priority.
    for (; pending; pending &= pending - 1) {
        int n = std::countr_zero(pending);
        if (int p = priority(n); p < bestLevel) {
            best = n;
            bestLevel = p;
        }
    }
    return best;
}

Registers Lockstep::ours() const
{
    Registers r{};
    for (int i = 0; i < kCompared; ++i)
        r[size_t(i)] = board_.reg(Reg(i));
    return r;
}

std::string Lockstep::where(const Before& b) const
{
    // The step number adds up over all runs and leaves out steps spent asleep or part-way through
    // a multiple.
    return "at " + hex(b.pc) + " in " + board_.image().functionAt(b.pc).value_or("?") + " (" +
           halfwordText(b.code[0], b.code[1]) + "), step " +
           std::to_string(counts_.instructions + counts_.entries + counts_.faults) + ", " +
           sim::exceptionName(int(b.ipsr)) + ": ";
}

std::string Lockstep::compareAccesses()
{
    if (std::string d = accessDifference(ourAccesses_, refAccesses_); !d.empty())
        return d;
    for (const sim::DataAccess& a : ourAccesses_)
        if (board_.bus().isIo(a.address))
            ++(a.write ? counts_.ioWrites : counts_.ioReads);
    return "";
}

std::string Lockstep::stepOnce()
{
    bool primask = ref_.reg(Reg::PRIMASK) & 1;
    // All of this must be taken before the board moves, since due reads its live pending and
    // priority registers. PRIMASK does not keep an exception from waking WFI, hence the second due
    // without it.
    Before b{board_.pc(), board_.reg(Reg::XPSR) & kIpsrMask, {0, 0}, board_.exceptions().depth(),
             board_.instructions(), board_.cycles(), due(primask, false), due(false, false),
             active_.empty() ? -1 : due(primask, true)};
    board_.core().readMemory(b.pc, b.code, sizeof b.code);
    // Cleared right before the step, so that the lists hold this step's accesses alone.
    ourAccesses_.clear();
    refAccesses_.clear();
    ioMismatch_.clear();
    sim::Stop stop = board_.step();
    std::string d = stop.reason == sim::Stop::Step
                        ? follow(b)
                        : std::string("the board stopped: ") + sim::toString(stop.reason) + " " + stop.text;
    if (d.empty())
        d = differences(ours(), ref_.registers());
    return d.empty() ? d : where(b) + d;
}

// The reference does what the board's step did, where the rules give the
// same: the instruction, the entry of the exception due, or nothing when our
// core faulted, sleeps or stopped part-way through a multiple.
std::string Lockstep::follow(const Before& b)
{
    uint64_t done = board_.instructions() - b.instructions;
    bool entered = board_.exceptions().depth() == b.depth + 1;
    // What was due before the step has to be entered in that step, before any further instruction
    // completes.
    if (b.due >= 0 && (done || !entered))
        return "our core went on with " + sim::exceptionName(b.due) + " due";
    if (done == 1)
        return followInstruction(b);
    if (done > 1)
        return "our core counted " + std::to_string(done) + " instructions in one step";
    if (entered)
        return checkEntry(b);
    if (board_.core().waiting()) {
        // A multiple stopped part-way: the reference stays put and the cycles are kept, for
        // checkCycles to add when it completes or checkEntry to drop when an exception cuts it
        // off.
        if (!board_.core().asleep() && isMultiple(b.code[0])) {
            partCycles_ += board_.cycles() - b.cycles;
            return "";
        }
        ++counts_.asleep;
        return b.dueUnmasked < 0 ? "" : "our core sleeps with " + sim::exceptionName(b.dueUnmasked) + " due";
    }
    ++counts_.faults;
    // Makes HardFault due at the next step, where the board has to enter it.
    faultPending_ = true;
    faultTexts_.push_back(board_.core().faultText());
    if (!ourAccesses_.empty())
        return "our core faulted (" + board_.core().faultText() + ") but " + accessDifference(ourAccesses_, {});
    return "";
}

// The board's entry against the rules: the exception due, or a more urgent one
// that came while it was being stacked (late arrival, on the same frame).
std::string Lockstep::checkEntry(const Before& b)
{
    int exception = int(board_.reg(Reg::XPSR) & kIpsrMask);
    if (b.due < 0)
        return "our core entered " + sim::exceptionName(exception) + " where the rules take none";
    bool late = exception != b.due;
    // Only a strictly more urgent exception may take over an entry already begun.
    if (late && priority(exception) >= priority(b.due))
        return "our core entered " + sim::exceptionName(exception) + " where the rules take " +
               sim::exceptionName(b.due);
    ++counts_.entries;
    ++counts_.entriesOf[exception];
    counts_.nested += b.depth > 0;
    counts_.lateArrivals += late;
    counts_.abandoned += partCycles_ > 0;
    // The multiple starts over after the handler, so its later run is charged in full without
    // these cycles.
    partCycles_ = 0;
    ref_.enterException(b.due, b.depth);
    if (late)
        ref_.arriveLate(exception);
    active_.push_back(exception);
    // Goes by the exception entered, not the one due: if NMI arrives late on the entry of an SVC,
    // the SVC stays pending and comes due again.
    if (exception == kSvCall)
        svcPending_ = false;
    if (exception == kHardFault)
        faultPending_ = false;
    uint64_t cycles = board_.cycles() - b.cycles;
    return cycles == kEntry ? "" : "the entry took " + std::to_string(cycles) + " cycles, not " + std::to_string(kEntry);
}

std::string Lockstep::checkCycles(const Before& b, bool returned, bool tailChained)
{
    bool taken = ref_.reg(Reg::PC) != b.pc + 2;
    // A BX LR that leaves a handler costs 3 + 16 = 19 cycles, or 3 + 6 = 9 when it tail-chains
    // into the next.
    uint64_t expected = instructionCycles(b.code[0], b.code[1], taken) + (tailChained ? kTailChain : returned ? kUnstack : 0);
    uint64_t cycles = board_.cycles() - b.cycles + partCycles_;
    partCycles_ = 0;
    return cycles == expected ? ""
                              : "the instruction took " + std::to_string(cycles) + " cycles, its class " +
                                    std::to_string(expected);
}

std::string Lockstep::followInstruction(const Before& b)
{
    ++counts_.instructions;
    if (b.pc < MemoryMap::kFlashSize)
        executed_[b.pc / 2] = true;
    bool primask = ref_.reg(Reg::PRIMASK) & 1;
    UnicornReference::Step r = ref_.step();
    if (r == UnicornReference::Step::Fault)
        return ref_.faultText() + ", where our core executed the instruction";
    bool returned = r == UnicornReference::Step::ExceptionReturn, tailChained = returned && b.returnTo >= 0;
    if (r == UnicornReference::Step::Svc) {
        ++counts_.svcs;
        int level = primask ? 0 : kThreadLevel;
        // Works out the level the SVC runs at. Under PRIMASK, or inside a handler at least as
        // urgent as SVCall, it cannot be taken and becomes a HardFault; from thread mode, 4
        // against at most 3, it is pended. Either is entered at the next step.
        for (int n : active_)
            level = std::min(level, priority(n));
        (level <= priority(kSvCall) ? faultPending_ : svcPending_) = true;   // SVC escalates, or is taken
    }
    if (returned) {
        // The finished handler must go before the chained one is added, to keep the running
        // exception last.
        active_.pop_back();
        if (tailChained) {
            ref_.tailChain(b.returnTo);
            active_.push_back(b.returnTo);
            ++counts_.tailChains;
            if (b.returnTo == kSvCall)
                svcPending_ = false;
        } else {
            ref_.returnFromException();
        }
        ++counts_.returns;
    }
    if (std::string d = compareAccesses(); !d.empty())
        return d;
    if (!ioMismatch_.empty())
        return ioMismatch_;
    return checkCycles(b, returned, tailChained);
}

std::string Lockstep::run(uint64_t steps)
{
    board_.core().setAccessHook([this](const sim::DataAccess& a) { ourAccesses_.push_back(a); });
    std::string divergence;
    for (uint64_t i = 0; i < steps && divergence.empty(); ++i) {
        divergence = stepOnce();
        if (divergence.empty() && (i + 1) % kRamCheckEvery == 0)
            divergence = compareRam();
    }
    board_.core().setAccessHook(nullptr);
    // Catches what was written since the last periodic check. Entries do not compare their
    // accesses, so a wrongly stacked frame shows up in the RAM. After a divergence it is skipped,
    // to report the first difference.
    return divergence.empty() ? compareRam() : divergence;
}

size_t Lockstep::distinctAddresses() const { return size_t(std::count(executed_.begin(), executed_.end(), true)); }

std::string Lockstep::compareRam()
{
    std::vector<uint8_t> ours(MemoryMap::kRamSize);
    board_.core().readMemory(MemoryMap::kRamBase, ours.data(), ours.size());
    return ref_.memoryDifference(MemoryMap::kRamBase, ours.data(), ours.size());
}

}  // namespace ref
