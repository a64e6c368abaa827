// Exception entry, late arrival, tail-chaining and return, as ARMv6-M does them.
#include "cpu/CoreImpl.h"

namespace sim {

namespace {

constexpr uint32_t kExcReturnHandler = 0xFFFFFFF1;
constexpr uint32_t kExcReturnThread = 0xFFFFFFF9;
constexpr uint32_t kExcReturnThreadPsp = 0xFFFFFFFD;
constexpr uint32_t kStackPadBit = 1u << 9;
constexpr unsigned kFrameWords = 8;
// These are the core's register numbers in ascending stack order. Register 15 holds the next
// instruction's address, so it doubles as the return address.
constexpr unsigned kFrameRegs[7] = {0, 1, 2, 3, 12, 14, 15};   // then xPSR

// The subtraction is unsigned, so an address below RAM wraps to a huge offset and fails the same
// single comparison. The highest offset accepted leaves exactly 32 bytes.
bool frameInRam(uint32_t address)
{
    return address - MemoryMap::kRamBase <= MemoryMap::kRamSize - 4 * kFrameWords;
}

}  // namespace

// The table is read from the start of flash, four bytes per exception: number 3 is at offset 12.
// On failure `pc` is left unwritten and `faultText` is set.
bool CoreImpl::vectorOf(int exception, uint32_t& pc)
{
    uint32_t vector = readLe<4>(flash.data() + 4 * uint32_t(exception));
    if (!(vector & 1)) {
        faultText = "vector " + std::to_string(exception) + " holds " + hex(vector) + ", not a Thumb address";
        return false;
    }
    pc = vector & ~1u;
    return true;
}

// The frame goes on the stack in use; the handler runs on the main stack.
bool CoreImpl::enter(int exception)
{
    uint32_t handler = 0;
    if (!vectorOf(exception, handler))
        return false;
    uint32_t sp = s.r[13];
    // Keeps the frame 8-byte aligned: an SP ending in 0x104 gives a pad of 4 and a frame ending in
    // 0xE0. Bit 9 of the stacked xPSR remembers the pad.
    uint32_t pad = sp & 4;
    uint32_t framePtr = sp - 4 * kFrameWords - pad;
    if (!frameInRam(framePtr)) {
        faultText = "exception " + std::to_string(exception) + " could not push its frame at " + hex(framePtr);
        return false;
    }
    uint32_t frame[kFrameWords];
    for (unsigned i = 0; i < 7; ++i)
        frame[i] = s.r[kFrameRegs[i]];
    frame[7] = xpsr() | (pad ? kStackPadBit : 0);
    uint32_t off = framePtr - kRamBase;
    std::memcpy(ram.data() + off, frame, sizeof frame);
    // The frame is copied without going through `store`, so stale decodings of that RAM must be
    // dropped here.
    if (ramCodeSeen)
        forgetRamCode(off, sizeof frame);
    ++effects;
    // Read before `selectStack` changes CONTROL. The new SP is likewise set first, while the
    // interrupted stack is still the one in use.
    bool fromProcess = onProcessStack();
    setSp(framePtr);
    selectStack(false);
    // The depth must be read before `activate` below: nonzero means a handler was interrupted.
    s.r[14] = exc.depth() ? kExcReturnHandler : fromProcess ? kExcReturnThreadPsp : kExcReturnThread;
    s.r[15] = handler;
    s.thumb = 1;
    s.ipsr = uint32_t(exception);
    s.sleep = Awake;
    s.multipleFrom = kNoMultiple;   // abandoned: it runs again after the return
    exc.activate(exception);
    if (observer)
        observer->exceptionEntry(exception, CoreObserver::Entry::Taken, s.cycles);
    spend(Cycles::kEntry);
    return true;
}

// No registers are stacked and LR is kept, so the later return uses the frame and EXC_RETURN value
// that `enter` left.
bool CoreImpl::arriveLate(int exception)
{
    uint32_t handler = 0;
    if (!vectorOf(exception, handler))
        return false;
    exc.arriveLate(exception);
    s.r[15] = handler;
    s.ipsr = uint32_t(exception);
    ++effects;
    if (observer)
        observer->exceptionEntry(exception, CoreObserver::Entry::LateArrival, s.cycles);
    spend(Cycles::kLateArrival);
    return true;
}

// `cost`: the cycles of the instruction that returns, charged after this.
bool CoreImpl::returnFromException(uint32_t excReturn, unsigned cost)
{
    int exception = exc.active();
    if (excReturn != kExcReturnHandler && excReturn != kExcReturnThread && excReturn != kExcReturnThreadPsp) {
        faultText = "exception return with " + hex(excReturn) + ", not an EXC_RETURN value";
        return false;
    }
    exc.deactivate(exception);
    // The depth now counts only what remains active: zero requires a thread-mode value, anything
    // else the handler one.
    if ((excReturn != kExcReturnHandler) != (exc.depth() == 0)) {
        faultText = "exception return " + hex(excReturn) + " does not match the active exceptions";
        return false;
    }
    ++effects;
    if (observer)
        observer->exceptionReturn(exception, s.cycles + cost);
    // Asked after the deactivation, so the finished handler no longer holds others back. SP is not
    // moved on this path.
    if (int next = exc.next(s.primask); next >= 0) {
        uint32_t handler = 0;
        if (!vectorOf(next, handler))
            return false;
        exc.activate(next);
        s.r[14] = excReturn;   // the frame still stacked is the one it returns to
        s.r[15] = handler;
        s.ipsr = uint32_t(next);
        if (observer)
            observer->exceptionEntry(next, CoreObserver::Entry::TailChain, s.cycles + cost);
        spend(Cycles::kTailChain);
        return true;
    }
    // Must precede reading SP, since the frame lies on the stack being returned to.
    selectStack(excReturn == kExcReturnThreadPsp);
    uint32_t sp = s.r[13];
    if (!frameInRam(sp)) {
        faultText = "exception return with the stack pointer at " + hex(sp);
        return false;
    }
    uint32_t frame[kFrameWords];
    std::memcpy(frame, ram.data() + (sp - kRamBase), sizeof frame);
    for (unsigned i = 0; i < 7; ++i)
        s.r[kFrameRegs[i]] = frame[i];
    s.r[15] &= ~1u;
    setXpsr(frame[7]);   // EPSR.T too: a frame with it clear faults at the next instruction
    // Taken from the active exceptions, overriding the number in the stacked xPSR.
    s.ipsr = uint32_t(exc.active());
    // Undoes the entry's arithmetic: a frame ending in 0xE0 with the pad bit set gives back 0x104.
    s.r[13] = sp + 4 * kFrameWords + ((frame[7] & kStackPadBit) ? 4 : 0);
    if (exc.depth() == 0 && exc.sleepOnExit())
        s.sleep = AfterWfi;
    spend(Cycles::kReturn);
    return true;
}

}  // namespace sim
