/*
 * Works out the level of each line from its sensor, its hold, the forced pattern and its pulse
 * train. Each setter and clock event stores its change and then calls update(), the one place that
 * ranks these inputs and calls onLine. The inputs are kept apart, so when one ends the line falls
 * back to what the others give at that moment.
 */
#include "HallLines.h"

#include <stdexcept>
#include <string>

namespace sim {

HallLines::HallLines(Clock& clock) : clock_(clock), patternEnd_([this] { endPattern(); })
{
    for (int line = 0; line < 3; ++line)
        trainEvent_[line] = std::make_unique<Clock::Event>([this, line] { pulseEdge(line); });
}

void HallLines::sense(int line, bool level)
{
    true_[line] = level;
    update(line);
}

void HallLines::hold(int line, Hold hold)
{
    hold_[line] = hold;
    update(line);
}

void HallLines::force(int pattern, double seconds)
{
    if (pattern < 0 || pattern > 7)
        throw std::invalid_argument("HallLines: pattern " + std::to_string(pattern) + " is not 0 to 7");
    pattern_ = pattern;
    clock_.schedule(patternEnd_, clock_.now() + Clock::fromSeconds(seconds));
    for (int line = 0; line < 3; ++line)
        update(line);
}

void HallLines::endPattern()
{
    pattern_ = -1;
    for (int line = 0; line < 3; ++line)
        update(line);
}

void HallLines::pulse(int line, double rate, double width, double seconds)
{
    Train t;
    // A rate of 0 or less gives period 0, which the check below refuses for whatever width. It
    // throws before train_ is touched, so a running train goes on.
    t.period = rate > 0 ? Clock::fromSeconds(1.0 / rate) : 0;
    t.width = Clock::fromSeconds(width);
    if (t.width == 0 || t.width >= t.period)
        throw std::invalid_argument("HallLines: a pulse of " + std::to_string(width) + " s at " +
                                    std::to_string(rate) + " Hz is not shorter than its period");
    t.next = clock_.now();
    t.until = t.next + Clock::fromSeconds(seconds);
    train_[line] = t;
    // An edge left over from the old train would flip inPulse of the new one at the wrong time.
    clock_.cancel(*trainEvent_[line]);
    // With `seconds` at 0 no pulse starts, and update() ends the inversion if the old train was in
    // a pulse. This stops a train.
    if (t.next < t.until)
        pulseEdge(line);
    else
        update(line);
}

// A pulse starts at `next` and ends `width` later; the train stops at `until`.
void HallLines::pulseEdge(int line)
{
    Train& t = train_[line];
    // Serves both edges. `next` stays at the pulse's start until the pulse ends, so starts keep to
    // a fixed grid. From 0 with period 1000, width 200 and until 1500, the edges fall at 0, 200,
    // 1000 and 1200; a pulse that has begun keeps its full width.
    t.inPulse = !t.inPulse;
    if (t.inPulse) {
        clock_.schedule(*trainEvent_[line], t.next + t.width);
    } else {
        t.next += t.period;
        if (t.next < t.until)
            clock_.schedule(*trainEvent_[line], t.next);
    }
    update(line);
}

void HallLines::update(int line)
{
    // Pattern 5 gives A high, B low and C high. In the last case `!=` inverts the sensor's level
    // during a pulse.
    bool level = pattern_ >= 0        ? (pattern_ >> line & 1) != 0
                 : hold_[line] != Free ? hold_[line] == High
                                       : true_[line] != train_[line].inPulse;
    if (level == out_[line])
        return;
    // Stored before the call, so that a callback asking level() gets the new value.
    out_[line] = level;
    if (onLine)
        onLine(line, level);
}

std::vector<std::string> HallLines::faults() const
{
    std::vector<std::string> on;
    if (pattern_ >= 0)
        on.push_back("hall pattern " + std::to_string(pattern_));
    for (int line = 0; line < 3; ++line) {
        std::string name = std::string("hall-") + char('a' + line);
        if (hold_[line] != Free)
            on.push_back(name + (hold_[line] == High ? " high" : " low"));
        // The event stays armed under a hold or a forced pattern, so a train they mask is listed
        // too.
        if (trainEvent_[line]->armed())
            on.push_back(name + " pulses");
    }
    return on;
}

void HallLines::serialize(Archive& a)
{
    a(true_)(out_)(pattern_)(patternEnd_);
    for (int line = 0; line < 3; ++line) {
        a.index(hold_[line], 3);
        Train& t = train_[line];
        a(t.period)(t.width)(t.until)(t.next)(t.inPulse)(*trainEvent_[line]);
    }
    if (a.loading() && (pattern_ < -1 || pattern_ > 7))
        Archive::refuse("a forced Hall pattern of " + std::to_string(pattern_));
}

}  // namespace sim
