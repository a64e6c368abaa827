// The five-way joystick: each key pulls its line low while pressed; the lines
// have pull-ups. A press or a release can bounce: the contact then chatters
// for the given time before it settles.
#pragma once

#include "core/Clock.h"
#include "core/State.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace sim {

class Joystick {
public:
    enum Key { Centre, Up, Down, Right, Left, kKeys };

    explicit Joystick(Clock& clock);

    // Presses or releases `key` now; with bounce, the contact chatters for
    // `bounceSeconds` (0 to 0.1 s) before it settles.
    void press(Key key, double bounceSeconds = 0);
    void release(Key key, double bounceSeconds = 0);
    bool pressed(Key key) const { return keys_[key]->pressed; }

    // Line level of a key: low while its contact is closed.
    std::function<void(Key key, bool level)> onLine;

    void serialize(Archive& a)
    {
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
    void nextChange(Key key);
    void setLine(Key key, bool level);

    Clock& clock_;
    std::array<std::unique_ptr<KeyState>, kKeys> keys_;
};

}  // namespace sim
