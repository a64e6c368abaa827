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

std::string Lockstep::where(uint32_t pc, uint16_t first, uint16_t second) const
{
    std::string fn = board_.image().functionAt(pc).value_or("?");
    return "at " + hex(pc) + " in " + fn + " (" + halfwordText(first, second) + "), step " +
           std::to_string(counts_.instructions + counts_.entries + counts_.faults) + ", " +
           sim::exceptionName(int(board_.reg(Reg::XPSR) & kIpsrMask)) + ": ";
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
    uint32_t pc = board_.pc();
    uint16_t code[2] = {0, 0};
    board_.core().readMemory(pc, code, sizeof code);
    ourAccesses_.clear();
    refAccesses_.clear();
    ioMismatch_.clear();
    size_t depth = board_.exceptions().depth();
    uint64_t before = board_.instructions();

    sim::Stop stop = board_.step();
    if (stop.reason != sim::Stop::Step)
        return where(pc, code[0], code[1]) + "the board stopped: " + sim::toString(stop.reason) + " " + stop.text;
    uint64_t done = board_.instructions() - before;
    if (done == 1) {
        ++counts_.instructions;
        if (pc < MemoryMap::kFlashSize)
            executed_[pc / 2] = true;
        UnicornReference::Step r = ref_.step();
        if (r == UnicornReference::Step::Fault)
            return where(pc, code[0], code[1]) + ref_.faultText() + ", where our core executed the instruction";
        if (r == UnicornReference::Step::ExceptionReturn) {
            ref_.returnFromException();
            ++counts_.returns;
        }
        if (std::string d = compareAccesses(); !d.empty())
            return where(pc, code[0], code[1]) + d;
        if (!ioMismatch_.empty())
            return where(pc, code[0], code[1]) + ioMismatch_;
    } else if (done == 0 && board_.exceptions().depth() == depth + 1) {
        int exception = int(board_.reg(Reg::XPSR) & kIpsrMask);
        ++counts_.entries;
        ++counts_.entriesOf[exception];
        ref_.enterException(exception, depth);
    } else if (done == 0) {
        ++counts_.faults;
        faultTexts_.push_back(board_.core().faultText());
        if (!ourAccesses_.empty())
            return where(pc, code[0], code[1]) + "our core faulted (" + board_.core().faultText() + ") but " +
                   accessDifference(ourAccesses_, {});
    } else {
        return where(pc, code[0], code[1]) + "our core counted " + std::to_string(done) + " instructions in one step";
    }
    if (std::string d = differences(ours(), ref_.registers()); !d.empty())
        return where(pc, code[0], code[1]) + d;
    return "";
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
