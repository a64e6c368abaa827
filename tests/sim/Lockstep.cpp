#include "Lockstep.h"

#include <algorithm>

namespace ref {

namespace {

using sim::hex;
using sim::MemoryMap;

constexpr uint64_t kRamCheckEvery = 1 << 16;   // steps between comparisons of the whole RAM
constexpr uint32_t kIpsrMask = 0x3F;

}  // namespace

Lockstep::Lockstep(sim::Board& board) : board_(board), executed_(MemoryMap::kFlashSize / 2)
{
    for (const sim::Bus::Region& r : board.bus().regions())
        ref_.mapIo(r.base, r.size);
    // The reference's I/O reads return what our core's bus gave for the same access.
    ref_.onIoRead = [this](uint32_t address, unsigned size) -> uint32_t {
        size_t k = refAccesses_.size();
        if (k < ourAccesses_.size() && ourAccesses_[k].address == address && ourAccesses_[k].size == size &&
            !ourAccesses_[k].write)
            return ourAccesses_[k].value;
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
    ref_.forgetCode(MemoryMap::kFlashBase, MemoryMap::kFlashBase + MemoryMap::kFlashSize);
    bytes.resize(MemoryMap::kRamSize);
    board_.readBytes(MemoryMap::kRamBase, bytes.data(), bytes.size());
    ref_.writeMemory(MemoryMap::kRamBase, bytes.data(), bytes.size());
    ref_.setRegisters(ours());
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
    Before b{board_.pc(), board_.reg(Reg::XPSR) & kIpsrMask, {0, 0}, board_.exceptions().depth(),
             board_.instructions()};
    board_.core().readMemory(b.pc, b.code, sizeof b.code);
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

// The reference does what the board's step did: the instruction, the entry of
// the exception the board chose, or nothing when our core faulted.
std::string Lockstep::follow(const Before& b)
{
    uint64_t done = board_.instructions() - b.instructions;
    if (done == 1)
        return followInstruction(b.pc);
    if (done > 1)
        return "our core counted " + std::to_string(done) + " instructions in one step";
    if (board_.exceptions().depth() == b.depth + 1) {
        int exception = int(board_.reg(Reg::XPSR) & kIpsrMask);
        ++counts_.entries;
        ++counts_.entriesOf[exception];
        ref_.enterException(exception, b.depth);
        return "";
    }
    ++counts_.faults;
    faultTexts_.push_back(board_.core().faultText());
    if (!ourAccesses_.empty())
        return "our core faulted (" + board_.core().faultText() + ") but " + accessDifference(ourAccesses_, {});
    return "";
}

std::string Lockstep::followInstruction(uint32_t pc)
{
    ++counts_.instructions;
    if (pc < MemoryMap::kFlashSize)
        executed_[pc / 2] = true;
    UnicornReference::Step r = ref_.step();
    if (r == UnicornReference::Step::Fault)
        return ref_.faultText() + ", where our core executed the instruction";
    if (r == UnicornReference::Step::ExceptionReturn) {
        ref_.returnFromException();
        ++counts_.returns;
    }
    if (std::string d = compareAccesses(); !d.empty())
        return d;
    return ioMismatch_;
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
