/*
 * Holds the core's memories, decoded code, registers and time within a slice, behind the public
 * Core class, which forwards to CoreImpl. Flash is decoded ahead and RAM on first execution, so
 * whatever changes code bytes must also call redecodeFlash or forgetRamCode. Peripheral accesses
 * go through loadIo and storeIo, which note the cycle of the access so that sync can bring the
 * clock up to it. Faults, watchpoints and stopBy end a slice early by lowering endCycle.
 */
#include "cpu/CoreImpl.h"

#include <algorithm>

namespace sim {

using thumb::Insn;
using thumb::Op;

namespace {

constexpr uint32_t kFlagN = 1u << 31, kFlagZ = 1u << 30, kFlagC = 1u << 29, kFlagV = 1u << 28;
constexpr uint32_t kThumbBit = 1u << 24, kIpsrMask = 0x3F;
// decodeAt reads two halfwords even at the last one of a memory; the padding keeps that read
// inside the vector.
constexpr size_t kPadding = 4;

// MRS/MSR register numbers (SYSm).
enum Sysm : unsigned { Apsr = 0, Iapsr = 1, Eapsr = 2, Xpsr = 3, Ipsr = 5, Epsr = 6, Iepsr = 7, Msp = 8, Psp = 9,
                       Primask = 16, Control = 20 };

}  // namespace

CoreImpl::CoreImpl(Clock& c, Bus& b, Exceptions& e, Diagnostics& d)
    : clock(c), bus(b), exc(e), diag(d), flash(kFlashSize + kPadding, 0xFF), ram(kRamSize + kPadding, 0),
      flashCode(kFlashSize / 2), ramCode(kRamSize / 2)
{
    redecodeFlash(0, kFlashSize);
}

Insn CoreImpl::decodeAt(const uint8_t* code, uint32_t address) const
{
    return thumb::decode(address, uint16_t(readLe<2>(code)), uint16_t(readLe<2>(code + 2)));
}

// Decodes the range again in three passes whose order matters: plain decoding, then stops, which
// overwrite the decoded op, then fusing, which looks at the following entry and must see the
// stops. For a write at 0x100, decoding starts at 0xFE and fusing at 0xFC, since a compare there
// may be fused with a branch at 0xFE.
void CoreImpl::redecodeFlash(uint32_t from, uint32_t to)
{
    from = from >= 2 ? (from - 2) & ~1u : 0;   // a 32-bit instruction just before may cover `from`
    to = std::min(to, kFlashSize);
    for (uint32_t a = from; a < to; a += 2)
        flashCode[a / 2] = decodeAt(flash.data() + a, a);
    for (uint32_t a : placedStops)
        flashCode[a / 2].op = Op::Stop;
    // A compare fuses with the branch after it, but not with a stop.
    for (uint32_t a = from >= 2 ? from - 2 : 0; a < to && a + 2 < kFlashSize; a += 2) {
        Insn& in = flashCode[a / 2];
        // An entry fused earlier is decoded afresh, as the branch it took in may have changed or
        // become a stop.
        if (in.op == Op::CmpImmBranch || in.op == Op::CmpBranch)
            in = decodeAt(flash.data() + a, a);
        if (in.op != Op::Stop)
            thumb::fuse(in, flashCode[a / 2 + 1]);
    }
}

// Puts the stops of lastStops into the decoded flash. A stop outside flash or at an odd address
// has no entry there and sets slowStops instead, as does an observer.
void CoreImpl::placeStops()
{
    std::vector<uint32_t> old = std::move(placedStops);
    placedStops.clear();
    slowStops = observer != nullptr;
    for (uint32_t a : lastStops) {
        if (a < kFlashSize && !(a & 1))
            placedStops.push_back(a);
        else
            slowStops = true;
    }
    // Old places are decoded again to remove stops no longer wanted, new ones to put theirs in.
    // placedStops must be complete first, since redecodeFlash reads it.
    for (const auto* list : {&old, &placedStops})
        for (uint32_t a : *list)
            redecodeFlash(a, a + 2);
}

void CoreImpl::forgetRamCode(uint32_t offset, uint32_t size)
{
    // The halfword before may start a 32-bit instruction that reaches into the range. For offset
    // 0x10 and size 4, entries 7 to 10 are dropped, covering bytes 0x0E to 0x15.
    uint32_t first = offset >= 2 ? (offset - 2) / 2 : 0, last = std::min(offset + size, kRamSize) / 2;
    for (uint32_t i = first; i <= last && i < kRamSize / 2; ++i)
        ramCode[i].op = Op::Decode;
}

// Code in RAM is decoded when first run and again after a store to it; the
// call trap and EXC_RETURN values are taken apart from real fetches.
const Insn* CoreImpl::fetchElsewhere(uint32_t pc)
{
    // An address below kRamBase wraps to a large offset, so one comparison checks both ends.
    if (uint32_t off = pc - kRamBase; off < kRamSize) {
        Insn& in = ramCode[off / 2];
        if (in.op == Op::Decode) {
            in = decodeAt(ram.data() + off, pc);
            ramCodeSeen = true;
        }
        return &in;
    }
    if (pc == Core::kCallTrap) {
        exit = Exit::CallReturn;
        return nullptr;
    }
    fault(std::string("instruction fetch from ") + (bus.isIo(pc) ? "peripheral" : "unmapped") + " address " + hex(pc));
    return nullptr;
}

bool CoreImpl::misaligned(uint32_t address, unsigned size, bool write)
{
    fault("unaligned " + std::to_string(size) + "-byte " + (write ? "write to " : "read of ") + hex(address) +
          " at pc " + hex(s.r[15]));
    return false;
}

bool CoreImpl::loadIo(uint32_t address, unsigned size, uint32_t& out, unsigned k)
{
    if (!bus.isIo(address)) {
        fault("read of unmapped address " + hex(address) + " (" + std::to_string(size) + " bytes) at pc " + hex(s.r[15]));
        return false;
    }
    // A peripheral read may change the device or give another value next time, so it counts as an
    // effect and its loop is not taken for idle.
    ++effects;
    // Set before the bus call, because the constructor hooks sync into the bus and sync reads
    // accessCycle. k places the transfer within a multiple: with s.cycles at 500, the third one (k
    // = 2) falls at cycle 503.
    accessCycle = s.cycles + 1 + k;
    out = bus.read(address, size);
    if (observed)
        observe(address, out, size, false);
    return true;
}

bool CoreImpl::storeIo(uint32_t address, unsigned size, uint32_t value, unsigned k)
{
    // Flash is tested first so that a write to it is reported as read-only and not as unmapped.
    if (address < kFlashSize || !bus.isIo(address)) {
        fault(std::string(address < kFlashSize ? "write to read-only" : "write to unmapped") + " address " +
              hex(address) + " (" + std::to_string(size) + " bytes) at pc " + hex(s.r[15]));
        return false;
    }
    ++effects;
    accessCycle = s.cycles + 1 + k;
    bus.write(address, value, size);
    if (observed)
        observe(address, value, size, true);
    return true;
}

void CoreImpl::observe(uint32_t address, uint32_t value, unsigned size, bool write)
{
    if (hook)
        hook({address, value, uint8_t(size), write});
    for (const Watchpoint& w : watchpoints) {
        bool kind = w.kind == Watchpoint::Access || (w.kind == Watchpoint::Write) == write;
        // The ranges overlap if they share a byte: a 4-byte access at 0x20000000 hits a one-byte
        // watch at 0x20000003 but not one at 0x20000004.
        if (!kind || address + size <= w.address || address >= w.address + w.length)
            continue;
        endCycle = 0;
        // Several watchpoints may match in one slice; the first is the one reported.
        if (!watchHit)
            watched = {address, std::string(write ? "write of " : "read of ") + hex(value) + " at " + hex(address) +
                                    " (" + std::to_string(size) + " bytes) by pc " + hex(s.r[15])};
        watchHit = true;
    }
}

// Ends the slice with Exit::Fault. The first fault keeps its text; a further one before the next
// run changes nothing but endCycle.
void CoreImpl::fault(std::string text)
{
    endCycle = 0;
    if (exit == Exit::Fault)
        return;
    exit = Exit::Fault;
    faultText = std::move(text);
}

uint32_t CoreImpl::xpsr() const
{
    return (s.n ? kFlagN : 0) | (s.z ? kFlagZ : 0) | (s.c ? kFlagC : 0) | (s.v ? kFlagV : 0) |
           (s.thumb ? kThumbBit : 0) | s.ipsr;
}

void CoreImpl::setXpsr(uint32_t value)
{
    s.n = value >> 31 & 1;
    s.z = value >> 30 & 1;
    s.c = value >> 29 & 1;
    s.v = value >> 28 & 1;
    s.thumb = value >> 24 & 1;
    s.ipsr = value & kIpsrMask;
}

uint32_t CoreImpl::special(unsigned sysm) const
{
    uint32_t flags = xpsr() & 0xF0000000;
    switch (sysm) {
    case Apsr: case Eapsr: return flags;
    case Iapsr: case Xpsr: case Iepsr: return flags | s.ipsr;   // EPSR reads as 0
    case Ipsr: return s.ipsr;
    case Epsr: return 0;
    // r[13] is the stack pointer in use and bankedSp the other one, so which of them is MSP
    // depends on onProcessStack.
    case Msp: return onProcessStack() ? s.bankedSp : s.r[13];
    case Psp: return onProcessStack() ? s.r[13] : s.bankedSp;
    case Primask: return s.primask;
    case Control: return s.control;
    default: return 0;
    }
}

void CoreImpl::setSpecial(unsigned sysm, uint32_t value)
{
    switch (sysm) {
    // Only the four flag bits are taken from value; the Thumb bit and IPSR stay as they are.
    // Writes to IPSR, EPSR and IEPSR reach the default and do nothing.
    case Apsr: case Iapsr: case Eapsr: case Xpsr: setXpsr((value & 0xF0000000) | (xpsr() & ~0xF0000000u)); break;
    case Msp:
        if (onProcessStack())
            s.bankedSp = value & ~3u;
        else
            setSp(value);
        break;
    case Psp:
        if (onProcessStack())
            s.r[13] = value & ~3u;
        else
            s.bankedSp = value & ~3u;
        break;
    case Primask:
        s.primask = value & 1;
        // Ends the slice so that an exception held back by PRIMASK can be taken.
        if (!s.primask)
            endCycle = 0;
        break;
    case Control:   // SPSEL: handler mode always runs on the main stack
        if (!s.ipsr)
            selectStack(value & kControlSpsel);
        break;
    default: break;
    }
}

// CONTROL.SPSEL: SP becomes the other stack pointer, which keeps its value.
void CoreImpl::selectStack(bool process)
{
    // Swaps only on a change, since selecting the stack already in use would otherwise exchange
    // the two pointers.
    if (process != onProcessStack())
        std::swap(s.r[13], s.bankedSp);
    s.control = process ? kControlSpsel : 0;
}

// Brings the clock up to the access being made, so a peripheral sees the time of its own access
// rather than an earlier one. Outside a slice accessCycle belongs to an old access and must not
// move the clock.
void CoreImpl::sync()
{
    if (inSlice)
        clock.advanceTo(timeOf(accessCycle));
}

// The first cycle of the slice at or after `when`.
uint64_t CoreImpl::cycleAt(Ticks when) const
{
    // Rounds up to whole cycles. With 8 ticks to a cycle and a slice begun at tick 100, tick 117
    // gives (17 + 7) / 8 = 3 cycles, which end at tick 124.
    return when <= sliceTicks ? sliceCycles : sliceCycles + (when - sliceTicks + s.cycle - 1) / s.cycle;
}

void CoreImpl::stopBy(Ticks when)
{
    // A call can shorten the slice but not lengthen it, so deadlines may be given in any order.
    if (inSlice)
        endCycle = std::min(endCycle, cycleAt(when));
}

// Within a slice only the count moves, and the clock is brought up from it later; outside one the
// clock has to be advanced here.
void CoreImpl::spend(unsigned cycles)
{
    if (!inSlice)
        clock.advanceTo(clock.now() + cycles * s.cycle);
    s.cycles += cycles;
}

// --- the public face -----------------------------------------------------

Core::Core(Clock& clock, Bus& bus, Exceptions& exceptions, Diagnostics& diagnostics)
    : impl_(std::make_unique<CoreImpl>(clock, bus, exceptions, diagnostics))
{
    bus.beforeAccess = [this] { impl_->sync(); };
}

Core::~Core() = default;

void Core::loadFlash(const std::vector<uint8_t>& flash)
{
    std::fill(impl_->flash.begin(), impl_->flash.end(), 0xFF);
    // A shorter image is followed by bytes of 0xFF; a longer one is cut off at kFlashSize.
    std::copy_n(flash.begin(), std::min<size_t>(flash.size(), MemoryMap::kFlashSize), impl_->flash.begin());
    impl_->redecodeFlash(0, MemoryMap::kFlashSize);
    ++impl_->effects;
    impl_->forgetLoops();   // rounds last only while their code does
}

void Core::clearRam()
{
    std::fill(impl_->ram.begin(), impl_->ram.end(), 0);
    impl_->forgetRamCode(0, MemoryMap::kRamSize);
    ++impl_->effects;
}

void Core::setCycle(Ticks cycle)
{
    CoreImpl& c = *impl_;
    if (c.inSlice) {
        // The time already spent stays; the slice's end, counted in cycles of
        // the old clock, is worked out again by the board.
        c.sliceTicks = c.timeOf(c.accessCycle);
        c.sliceCycles = c.accessCycle;
        c.endCycle = 0;
    }
    // Changed last, so that the time already spent is worked out with the old cycle length.
    c.s.cycle = cycle;
}

Ticks Core::cycle() const { return impl_->s.cycle; }

Exit Core::execute(uint64_t budget, const std::vector<uint32_t>& stops) { return impl_->run(budget, &stops); }

// A performed instruction costs at least one cycle, so a budget of 1 admits just one. No stop list
// is given, so a step can leave an address that has a stop.
Exit Core::step() { return impl_->run(1, nullptr); }

void Core::syncClock() { impl_->sync(); }

// Takes effect after the current instruction. Between slices it does nothing, since run sets
// endCycle anew.
void Core::stopSoon() { impl_->endCycle = 0; }

void Core::stopBy(Ticks when) { impl_->stopBy(when); }

bool Core::enter(int exception) { return impl_->enter(exception); }

bool Core::arriveLate(int exception) { return impl_->arriveLate(exception); }

bool Core::returnFromException(uint32_t excReturn) { return impl_->returnFromException(excReturn); }

const std::string& Core::faultText() const { return impl_->faultText; }

uint32_t Core::reg(Reg r) const
{
    const CoreState& s = impl_->s;
    switch (r) {
    case Reg::XPSR: return impl_->xpsr();
    case Reg::PRIMASK: return s.primask;
    case Reg::CONTROL: return s.control;
    case Reg::MSP: return impl_->special(Msp);
    case Reg::PSP: return impl_->special(Psp);
    default: return s.r[size_t(r)];
    }
}

void Core::setReg(Reg r, uint32_t value)
{
    CoreState& s = impl_->s;
    switch (r) {
    case Reg::XPSR: impl_->setXpsr(value); break;
    case Reg::PRIMASK: s.primask = value & 1; break;
    case Reg::CONTROL: impl_->selectStack(value & kControlSpsel); break;
    case Reg::SP: s.r[13] = value & ~3u; break;
    case Reg::MSP: impl_->setSpecial(Msp, value); break;
    case Reg::PSP: impl_->setSpecial(Psp, value); break;
    case Reg::PC:   // the host moves the core on: what it was waiting in is left
        s.r[15] = value & ~1u;
        s.sleep = Awake;
        s.multipleFrom = kNoMultiple;
        break;
    default: s.r[size_t(r)] = value; break;
    }
}

bool Core::readMemory(uint32_t address, void* out, size_t size) const
{
    const CoreImpl& c = *impl_;
    // The whole range must lie in one memory. Comparing size with the room left avoids the
    // overflow that address + size could have. When the result is false, out is untouched.
    if (address < MemoryMap::kFlashSize && size <= MemoryMap::kFlashSize - address) {
        std::memcpy(out, c.flash.data() + address, size);
        return true;
    }
    if (uint32_t off = address - MemoryMap::kRamBase; off < MemoryMap::kRamSize && size <= MemoryMap::kRamSize - off) {
        std::memcpy(out, c.ram.data() + off, size);
        return true;
    }
    return false;
}

// Host writes: RAM, and flash (tests patch it), both decoded again where written.
bool Core::writeMemory(uint32_t address, const void* data, size_t size)
{
    CoreImpl& c = *impl_;
    ++c.effects;
    if (address < MemoryMap::kFlashSize && size <= MemoryMap::kFlashSize - address) {
        std::memcpy(c.flash.data() + address, data, size);
        c.redecodeFlash(address, address + uint32_t(size));
        c.forgetLoops();
        return true;
    }
    if (uint32_t off = address - MemoryMap::kRamBase; off < MemoryMap::kRamSize && size <= MemoryMap::kRamSize - off) {
        std::memcpy(c.ram.data() + off, data, size);
        c.forgetRamCode(off, uint32_t(size));
        return true;
    }
    return false;
}

uint64_t Core::instructions() const { return impl_->s.instructions; }
uint64_t Core::cycles() const { return impl_->s.cycles; }
uint32_t Core::lowestSp() const { return impl_->s.lowestSp; }
void Core::resetStackWatch()
{
    impl_->s.lowestSp = impl_->special(Msp);
    impl_->forgetLoops();   // a replayed round does not lower it: its stack was seen when it ran
}
bool Core::asleep() const { return impl_->s.sleep != Awake; }
bool Core::waiting() const { return impl_->s.sleep != Awake || impl_->s.multipleFrom != kNoMultiple; }

void Core::setWatchpoints(std::vector<Watchpoint> watchpoints)
{
    impl_->watchpoints = std::move(watchpoints);
    // The accesses test this one flag, so it is worked out from both the hook and the watchpoints
    // whenever either changes.
    impl_->observed = impl_->hook || !impl_->watchpoints.empty();
    impl_->forgetLoops();   // a watched access must not be spent with an idle round
}

void Core::setIdleLoopSkip(bool on)
{
    impl_->idleSkip = on;
    impl_->forgetLoops();
}

const WatchHit& Core::watchHit() const { return impl_->watched; }
void Core::setDebuggerAttached(bool attached) { impl_->debugger = attached; }

void Core::setObserver(CoreObserver* observer)
{
    impl_->observer = observer;
    // placeStops reads observer to set slowStops, which slowDispatch then uses, so these steps
    // keep this order.
    impl_->placeStops();
    impl_->slowDispatch = impl_->slowStops || impl_->watch->round.recording;
}

void Core::setAccessHook(std::function<void(const DataAccess&)> hook)
{
    impl_->hook = std::move(hook);
    impl_->observed = impl_->hook || !impl_->watchpoints.empty();
    impl_->forgetLoops();
}

// The restored memories and state are ones this core can run from.
void CoreImpl::checkRestored() const
{
    if (ram.size() != kRamSize + kPadding || flash.size() != kFlashSize + kPadding)
        Archive::refuse("a core with " + std::to_string(ram.size() - kPadding) + " bytes of RAM and " +
                        std::to_string(flash.size() - kPadding) + " of flash, not " + std::to_string(kRamSize) +
                        " and " + std::to_string(kFlashSize));
    // Flags are used as numbers: addWithCarry adds C and condition compares N with V, so a value
    // above 1 would give wrong results.
    for (uint32_t bit : {s.n, s.z, s.c, s.v, s.thumb, s.primask})
        if (bit > 1)
            Archive::refuse("a core flag of " + std::to_string(bit));
    if (s.ipsr >= uint32_t(Exceptions::kCount))
        Archive::refuse("exception number " + std::to_string(s.ipsr) + " in IPSR, past the " +
                        std::to_string(Exceptions::kCount) + " of the vector table");
    if (s.control & ~kControlSpsel || (s.control && s.ipsr))
        Archive::refuse("CONTROL " + hex(s.control) + " in " + (s.ipsr ? "handler" : "thread") + " mode");
    if (s.sleep > AfterWfe)
        Archive::refuse("a core sleep state of " + std::to_string(s.sleep));
    if (s.multipleFrom != kNoMultiple && s.multipleFrom > s.cycles)
        Archive::refuse("a multiple begun at cycle " + std::to_string(s.multipleFrom) + ", after the core's " +
                        std::to_string(s.cycles));
    // cycleAt divides by the cycle length.
    if (s.cycle == 0)
        Archive::refuse("a core cycle of 0 ticks");
}

// The state is a plain value; the decoded code is worked out again from the memories.
void Core::serialize(Archive& a)
{
    CoreImpl& c = *impl_;
    a(c.s)(c.ram)(c.flash);
    if (a.loading()) {
        // Comes first, because redecodeFlash indexes the memory up to its full size without
        // checking the size restored.
        c.checkRestored();
        c.redecodeFlash(0, MemoryMap::kFlashSize);
        c.forgetRamCode(0, MemoryMap::kRamSize);
        c.forgetLoops();
    }
}

}  // namespace sim
