#include "Joystick.h"

#include <stdexcept>
#include <string>

namespace sim {

namespace {

// When the contact changes during a bounce, as fractions of the bounce time:
// it opens and closes again three times, irregularly, then settles.
constexpr double kBounce[] = {0.08, 0.2, 0.35, 0.5, 0.7, 1.0};

}  // namespace

Joystick::Joystick(Clock& clock) : clock_(clock)
{
    for (int k = 0; k < kKeys; ++k)
        keys_[k] = std::make_unique<KeyState>([this, k] { nextChange(Key(k)); });
}

void Joystick::press(Key key, double bounceSeconds) { move(key, true, bounceSeconds); }

void Joystick::release(Key key, double bounceSeconds) { move(key, false, bounceSeconds); }

void Joystick::move(Key key, bool press, double bounceSeconds)
{
    if (!(bounceSeconds >= 0 && bounceSeconds <= 0.1))
        throw std::invalid_argument("Joystick: bounce of " + std::to_string(bounceSeconds) +
                                    " s is outside 0 to 0.1 s");
    KeyState& k = *keys_[key];
    k.pressed = press;
    k.pending.clear();
    clock_.cancel(k.event);
    bool closed = press;
    setLine(key, !closed);
    if (bounceSeconds == 0)
        return;
    Ticks now = clock_.now(), span = Clock::fromSeconds(bounceSeconds);
    for (double at : kBounce) {
        closed = !closed;
        k.pending.push_back({now + Ticks(at * double(span)), !closed});
    }
    k.pending.back().second = !press;   // settled
    clock_.schedule(k.event, k.pending.front().first);
}

void Joystick::nextChange(Key key)
{
    KeyState& k = *keys_[key];
    setLine(key, k.pending.front().second);
    k.pending.erase(k.pending.begin());
    if (!k.pending.empty())
        clock_.schedule(k.event, k.pending.front().first);
}

void Joystick::setLine(Key key, bool level)
{
    if (onLine)
        onLine(key, level);
}

}  // namespace sim
