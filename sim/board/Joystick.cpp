/*
 * Turns a press or release into a list of timed line changes and plays it back. move() sets the
 * line at once and draws the whole chatter in advance; nextChange() then applies one entry per
 * clock event and arms the next. The keys share one generator, so the order of actions on
 * different keys affects the chatter of each.
 */
#include "Joystick.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace sim {

Joystick::Joystick(Clock& clock, uint64_t seed) : clock_(clock), random_(seed)
{
    for (int k = 0; k < kKeys; ++k)
        keys_[k] = std::make_unique<KeyState>([this, k] { nextChange(Key(k)); });
}

void Joystick::press(Key key, double bounceSeconds) { move(key, true, bounceSeconds); }

void Joystick::release(Key key, double bounceSeconds) { move(key, false, bounceSeconds); }

// SplitMix64: a whole generator in one word, so that a checkpoint holds it.
uint64_t Joystick::next()
{
    uint64_t z = (random_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// A time the contact stays open or closed while it chatters, log-uniform.
Ticks Joystick::gap()
{
    // The top 53 bits fit a double exactly, giving u from 0 to just below 1; u = 0.5 gives a gap
    // of about 32 microseconds. The minimum of one tick keeps the loop in move() advancing.
    double u = double(next() >> 11) / double(uint64_t(1) << 53);
    return std::max<Ticks>(1, Clock::fromSeconds(kShortestGap * std::pow(kLongestGap / kShortestGap, u)));
}

void Joystick::move(Key key, bool press, double bounceSeconds)
{
    // Written as a negation so that NaN is refused too.
    if (!(bounceSeconds >= 0 && bounceSeconds <= kLongestBounce))
        throw std::invalid_argument("Joystick: bounce of " + std::to_string(bounceSeconds) +
                                    " s is outside 0 to 0.1 s");
    KeyState& k = *keys_[key];
    k.pressed = press;
    // A new action drops what is left of the last chatter, which would otherwise move the line
    // after it.
    k.pending.clear();
    clock_.cancel(k.event);
    setLine(key, !press);
    if (bounceSeconds == 0)
        return;
    const Ticks now = clock_.now(), settled = now + Clock::fromSeconds(bounceSeconds);
    bool closed = press;
    for (Ticks t = now + gap(); t < settled; t += gap()) {
        closed = !closed;
        k.pending.push_back({t, !closed});
    }
    // An odd number of changes leaves the contact in the wrong state, so one more at `settled`
    // puts it right; after an even number it has already settled.
    if (closed != press)
        k.pending.push_back({settled, !press});
    if (!k.pending.empty())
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
