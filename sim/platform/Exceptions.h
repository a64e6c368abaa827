// The core's exception state: pending, enabled and active exceptions, their
// priorities, and the choice of which one the core takes next (ARMv6-M rules).
//
// Exception numbers as in the vector table: 2 NMI, 3 HardFault, 11 SVCall,
// 14 PendSV, 15 SysTick, 16 + n interrupt n. Interrupt lines are level-sensitive:
// a line still high when its handler returns pends it again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace sim {

class Exceptions {
public:
    static constexpr int kCount = 48;
    static constexpr int kNmi = 2, kHardFault = 3, kSvCall = 11, kPendSv = 14, kSysTick = 15, kFirstIrq = 16;
    static constexpr int kThreadPriority = 4;   // below the four configurable levels

    void reset();

    void pend(int n);
    void unpend(int n);
    bool pending(int n) const { return pending_[n]; }
    void setLine(int irq, bool high);   // a peripheral's interrupt output

    void setEnabled(int irq, bool on);
    bool enabled(int irq) const { return enabled_[kFirstIrq + irq]; }
    void setPriority(int n, int level) { priority_[n] = level & 3; }
    int priority(int n) const;

    // The exception the core takes now, or -1.
    int next(bool primask) const;
    // Something is pending that only PRIMASK holds back.
    bool heldByPrimask() const;
    int executionPriority(bool primask) const;

    void activate(int n);
    void deactivate(int n);
    // Late arrival: `n` takes the place of the exception being entered, which
    // stays pending.
    void arriveLate(int n);
    int active() const { return active_.empty() ? 0 : active_.back(); }
    size_t depth() const { return active_.size(); }
    bool isActive(int n) const;

    // The event register WFE waits for: set by SEV and by an exception
    // becoming pending; `takeEvent` reads and clears it.
    void setEvent() { event_ = true; }
    bool takeEvent() { return std::exchange(event_, false); }

    // SCR.SLEEPONEXIT, which the SCB holds: a return to thread mode sleeps.
    void setSleepOnExit(bool on) { sleepOnExit_ = on; }
    bool sleepOnExit() const { return sleepOnExit_; }

    void serialize(class Archive& a);

    // Called whenever an exception may have become takeable.
    std::function<void()> onChange;

private:
    void changed() { if (onChange) onChange(); }
    void updateCandidate(int n);

    // Pending and enabled exceptions as bits: the core asks for the next one at
    // every slice, and mostly none is pending.
    uint64_t candidates_ = 0;

    std::array<bool, kCount> pending_{};
    std::array<bool, kCount> enabled_{};
    std::array<bool, kCount> line_{};
    std::array<int, kCount> priority_{};
    std::vector<int> active_;
    bool event_ = false;
    bool sleepOnExit_ = false;
};

}  // namespace sim
