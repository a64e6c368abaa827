// The five-way joystick: each key pulls its line low while pressed; the lines
// have pull-ups. A press or a release can bounce: the contact then chatters
// for the given time before it settles, opening and closing at random with
// gaps from a microsecond to a millisecond (log-uniform, so that many are
// shorter than an interrupt handler takes to read the line). The chatter comes
// from one seeded generator: the same seed and the same actions give the same
// line changes, and a checkpoint keeps the generator's state.
#pragma once

#include "platform/Clock.h"
#include "platform/State.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sim {

class Joystick {
public:
    enum Key { Centre, Up, Down, Right, Left, kKeys };
    static constexpr uint64_t kDefaultSeed = 1;
    static constexpr double kShortestGap = 1e-6, kLongestGap = 1e-3;   // seconds
    static constexpr double kLongestBounce = 0.1;

    explicit Joystick(Clock& clock, uint64_t seed = kDefaultSeed);

    // Presses or releases `key` now: the contact moves at once and, with
    // bounce, chatters for `bounceSeconds` (0 to 0.1 s) before it settles.
    void press(Key key, double bounceSeconds = 0);
    void release(Key key, double bounceSeconds = 0);
    bool pressed(Key key) const { return keys_[key]->pressed; }
    // Starts the chatter's generator afresh.
    void seed(uint64_t seed) { random_ = seed; }

    // Line level of a key: low while its contact is closed.
    std::function<void(Key key, bool level)> onLine;

    void serialize(Archive& a)
    {
        a(random_);
        for (auto& k : keys_)
            a(k->pressed)(k->pending)(k->event);
    }

private:
    struct KeyState {
        explicit KeyState(std::function<void()> action) : event(std::move(action)) {}
        bool pressed = false;
        std::vector<std::pair<Ticks, bool>> pending;   // line changes still to come
        Clock::Event event;
    };

    void move(Key key, bool press, double bounceSeconds);
    Ticks gap();
    uint64_t next();
    void nextChange(Key key);
    void setLine(Key key, bool level);

    Clock& clock_;
    uint64_t random_;
    std::array<std::unique_ptr<KeyState>, kKeys> keys_;
};

}  // namespace sim
