/*
 * Serves the system control registers in front of the shared Exceptions object. ICSR is composed
 * from that object at each read, while SCR and the handler priorities keep a masked copy here and
 * push the decoded setting on at each write. A reset request goes out through the onSystemReset
 * callback.
 */
#include "platform/Scb.h"

namespace sim {

namespace {
constexpr uint32_t kCpuIdCortexM0 = 0x410CC200;
constexpr uint32_t kAircrVectKey = 0x05FA0000;
constexpr uint32_t kSysResetReq = 1u << 2;
constexpr uint32_t kCcrFixed = 0x00000208;   // STKALIGN (bit 9) and UNALIGN_TRP (bit 3) read as one
}

Scb::Scb(Exceptions& exceptions) : Peripheral("SCB"), exc_(exceptions)
{
    define({
        {0x00, readOnly("CPUID", [] { return kCpuIdCortexM0; })},
        {0x04, {"ICSR", [this] { return icsr(); }, [this](uint32_t v) { writeIcsr(v); }}},
        {0x0C, {"AIRCR", [] { return 0xFA050000u; },
                [this](uint32_t v) {
                    // The upper half must hold the key, or the write has no effect: 0x05FA0004
                    // requests a reset, 0x00000004 does not.
                    if ((v & 0xFFFF0000) == kAircrVectKey && (v & kSysResetReq) && onSystemReset)
                        onSystemReset();
                }}},
        {0x10, {"SCR", [this] { return scr_; },
                [this](uint32_t v) {
                    scr_ = v & kScrBits;
                    exc_.setSleepOnExit(scr_ & kSleepOnExit);
                }}},
        {0x14, readOnly("CCR", [] { return kCcrFixed; })},
        {0x1C, {"SHP0", [this] { return shp_[0]; }, [this](uint32_t v) { writeShp(0, v); }}},
        {0x20, {"SHP1", [this] { return shp_[1]; }, [this](uint32_t v) { writeShp(1, v); }}},
        {0x24, readOnly("SHCSR", [this] { return uint32_t(exc_.pending(Exceptions::kSvCall)) << 15; })},
    });
}

uint32_t Scb::icsr() const
{
    // A negative result means that no exception is waiting, which the field at bit 12 shows as 0.
    int pendingNext = exc_.next(false);
    return uint32_t(exc_.active()) | uint32_t(pendingNext < 0 ? 0 : pendingNext) << 12 |
           uint32_t(exc_.pending(Exceptions::kSysTick)) << 26 | uint32_t(exc_.pending(Exceptions::kPendSv)) << 28 |
           uint32_t(exc_.pending(Exceptions::kNmi)) << 31;
}

void Scb::writeIcsr(uint32_t v)
{
    // Clears come before sets, so a write with both bits of a pair leaves the exception pending.
    if (v & (1u << 25)) exc_.unpend(Exceptions::kSysTick);
    if (v & (1u << 26)) exc_.pend(Exceptions::kSysTick);
    if (v & (1u << 27)) exc_.unpend(Exceptions::kPendSv);
    if (v & (1u << 28)) exc_.pend(Exceptions::kPendSv);
    if (v & (1u << 31)) exc_.pend(Exceptions::kNmi);
}

// SHP0 byte 3 is SVCall (11); SHP1 byte 2 PendSV (14), byte 3 SysTick (15).
void Scb::writeShp(int word, uint32_t v)
{
    shp_[word] = v & (word == 0 ? 0xC0000000 : 0xC0C00000);
    if (word == 0) {
        exc_.setPriority(Exceptions::kSvCall, int(shp_[0] >> 30));
    } else {
        // The shift leaves SysTick's bits above PendSV's, hence the mask: 0x80C00000 gives PendSV
        // 3 and SysTick 2.
        exc_.setPriority(Exceptions::kPendSv, int((shp_[1] >> 22) & 3));
        exc_.setPriority(Exceptions::kSysTick, int(shp_[1] >> 30));
    }
}

}  // namespace sim
