// System control block: CPUID, ICSR (pend/clear of PendSV, SysTick, NMI), AIRCR
// (system reset request), SCR, CCR and the system handler priorities SHP0-1.
#pragma once

#include "platform/Exceptions.h"
#include "platform/Peripheral.h"

#include <array>
#include <functional>

namespace sim {

class Scb : public Peripheral {
public:
    explicit Scb(Exceptions& exceptions);
    std::function<void()> onSystemReset;

    void serialize(Archive& a) override
    {
        a(shp_)(scr_);
        exc_.setSleepOnExit(scr_ & kSleepOnExit);
    }

private:
    static constexpr uint32_t kSleepOnExit = 1u << 1, kScrBits = 0x16;   // SLEEPONEXIT, SLEEPDEEP, SEVONPEND

    uint32_t icsr() const;
    void writeIcsr(uint32_t v);
    void writeShp(int word, uint32_t v);

    Exceptions& exc_;
    std::array<uint32_t, 2> shp_{};
    uint32_t scr_ = 0;
};

}  // namespace sim
