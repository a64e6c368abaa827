/*
 * Draws a random test plan from a seed and a run number. build() walks through a random phase of 6
 * to 16 s and at each step picks a kind from a weighted table, whose maker adds timed scenario
 * lines to the event. Makers share three things: the random stream, the time at which the keys are
 * free again, and a model of what the taps so far should have done. Taps queue up behind one
 * another and may run past the phase's end, while stalls, held Hall lines and faults are cut to
 * end within it.
 */
#include "Generator.h"

#include "Random.h"

#include <algorithm>
#include <cstdio>

namespace sim::campaign {

namespace {

using tool::Key;

constexpr int64_t kShortestPhaseMs = 6000, kLongestPhaseMs = 16000;
constexpr int64_t kDebounceMs = 20;
constexpr int64_t kQuietMarginMs = 5;    // past the debounce time, for the tick's granularity
constexpr int kLowestHalfDegrees = -110, kHighestHalfDegrees = 250;   // -55 to +125 degrees

const std::vector<Key> kAllKeys = {Key::Centre, Key::Up, Key::Down, Key::Right, Key::Left};

class Builder;

struct EventKind {
    const char* name;
    int weight;   // how often it is drawn, against the others
    // The maker gets the event to fill and its start time in ms; pointing to a member is why
    // Builder is declared ahead.
    void (Builder::*make)(Event&, int64_t);
};

const std::vector<EventKind>& kinds();

class Builder {
public:
    Builder(uint64_t seed, uint64_t run) : seed_(seed), run_(run), r_(seed, run) {}

    RunPlan build()
    {
        // Every choice comes from the one stream r_, so an added, removed or moved draw changes
        // all that follow it, and old seeds then give other plans.
        RunPlan plan{seed_, run_, r_.next(), 0, 0, {}};
        end_ = kFirstEventMs + r_.between(kShortestPhaseMs, kLongestPhaseMs);
        int64_t t = kFirstEventMs;
        // About four plans in five open with the table's first kind, so start-stop has to keep
        // that place.
        if (r_.chance(0.8))
            add(t, kinds().front());
        while ((t += r_.between(150, 1500)) < end_)
            add(t, pickKind());
        plan.events = std::move(events_);
        // Queued taps can outlast the random phase, and the recovery must not start before the
        // last of them is over.
        plan.recoveryMs = std::max(end_, keysFree_);
        plan.recoveryHalfDegrees = int(r_.between(kLowestHalfDegrees, kHighestHalfDegrees));
        return plan;
    }

private:
    const EventKind& pickKind();

    // A tap at `at` or once the keys are quiet; the next tap comes `gap` after its last edge.
    Atom tap(int64_t at, Key key, int64_t hold, int64_t bounce, int64_t gap)
    {
        // Asked for at 1000 with the keys free, a tap of hold 100, bounce 2 and gap 30 frees them
        // at 1132. A gap below 25 counts as 25, so that the debouncing sees the release before the
        // next press.
        int64_t t = std::max(at, keysFree_);
        keysFree_ = t + hold + bounce + std::max(gap, kDebounceMs + kQuietMarginMs);
        model_.tap(key);
        std::string text = std::string("tap ") + tool::toString(key) + " hold " + std::to_string(hold) + "ms";
        if (bounce > 0)
            text += " bounce " + std::to_string(bounce) + "ms";
        return {{{t, text}}, key};
    }
    Atom plainTap(int64_t at, Key key) { return tap(at, key, r_.between(30, 250), r_.between(0, 3), r_.between(30, 200)); }
    Atom quickTap(int64_t at, Key key) { return tap(at, key, r_.between(25, 60), r_.between(0, 2), r_.between(25, 50)); }

    void taps(Event& e, int64_t at, Key key, int n)
    {
        // All get the same `at`; tap() itself lines them up one after the other.
        for (int i = 0; i < n; ++i)
            e.atoms.push_back(quickTap(at, key));
    }
    // Taps of up or down that take the set-point to its end.
    void toLimit(Event& e, int64_t at, Key key)
    {
        // Rounded up, so a remainder smaller than a step still gets its tap: 250 left at a step of
        // 100 would take 3. At the end already, one tap is made all the same. The count is fixed
        // before the taps move the model.
        int steps = key == Key::Up ? (KeyModel::kMax - model_.setPoint + KeyModel::kStep - 1) / KeyModel::kStep
                                   : (model_.setPoint + KeyModel::kStep - 1) / KeyModel::kStep;
        taps(e, at, key, std::max(steps, 1));
    }

    void keyStorm(Event& e, int64_t at)
    {
        // The hold is drawn on top of the bounce, so the key stays down for at least 1 ms after
        // it.
        for (int n = int(r_.between(3, 10)); n > 0; --n) {
            int64_t bounce = r_.between(0, 5);
            e.atoms.push_back(tap(at, r_.pick(kAllKeys), bounce + r_.between(1, 40), bounce, r_.between(25, 40)));
        }
    }

    void shortTap(Event& e, int64_t at)
    {
        // The bounce stays below the hold; a hold of 1 ms has none.
        int64_t hold = r_.between(1, 6);
        e.atoms.push_back(tap(at, r_.pick(kAllKeys), hold, r_.between(0, hold - 1), r_.between(25, 100)));
    }

    // Lines that switch something on at `at` and off again before the random phase ends.
    Atom onOff(int64_t at, const std::string& on, const std::string& off, int64_t longest)
    {
        // Needs `at` before end_, else the off line would not come after the on line. With the end
        // at 10000, a fault from 9800 meant to last 500 ms is ended at 10000.
        int64_t until = std::min(at + r_.between(50, longest), end_);
        return {{{at, on}, {until, off}}, std::nullopt};
    }

    // Milliseconds of a fault with a duration of its own, over before the random phase ends.
    int64_t lasting(int64_t at, int64_t ms) const { return std::max<int64_t>(1, std::min(ms, end_ - at)); }

    std::string load()
    {
        // Six in ten loads are light, up to 3 mNm, and the rest reach up to 60. Whole tenths print
        // exactly: 305 becomes "load 30.5".
        int tenths = r_.chance(0.6) ? int(r_.between(0, 30)) : int(r_.between(30, 600));   // mNm: up to a stall
        char text[32];
        std::snprintf(text, sizeof text, "load %d.%d", tenths / 10, tenths % 10);
        return text;
    }

    std::string temperature() { return "temperature " + degrees(int(r_.between(kLowestHalfDegrees, kHighestHalfDegrees))); }

    void startStop(Event& e, int64_t at) { e.atoms.push_back(plainTap(at, r_.chance(0.5) ? Key::Centre : Key::Left)); }
    void setPoint(Event& e, int64_t at) { taps(e, at, r_.chance(0.5) ? Key::Up : Key::Down, int(r_.between(1, 8))); }
    void toLimit(Event& e, int64_t at) { toLimit(e, at, r_.chance(0.5) ? Key::Up : Key::Down); }
    void fullSpeedReversal(Event& e, int64_t at)
    {
        // The model decides whether a start is needed, as the centre key would stop a motor that
        // already runs.
        if (!model_.enabled)
            e.atoms.push_back(plainTap(at, Key::Centre));
        toLimit(e, at, Key::Up);
        e.atoms.push_back(plainTap(keysFree_ + r_.between(2000, 5000), Key::Right));   // once near full speed
    }
    void reverse(Event& e, int64_t at) { e.atoms.push_back(plainTap(at, Key::Right)); }
    void loadStep(Event& e, int64_t at) { e.atoms.push_back({{{at, load()}}, std::nullopt}); }
    void stall(Event& e, int64_t at) { e.atoms.push_back(onOff(at, "stall", "free", 3000)); }
    void temperatureStep(Event& e, int64_t at) { e.atoms.push_back({{{at, temperature()}}, std::nullopt}); }
    // While the rotor turns (started first, when the model says it stands) or during the ramp.
    void startedStall(Event& e, int64_t at)
    {
        int64_t stallAt = at;
        if (!model_.enabled) {
            e.atoms.push_back(plainTap(at, Key::Centre));
            stallAt = keysFree_ + r_.between(100, 2500);   // in the ramp, or just after the hand-over
        }
        // A start that had to wait for the keys can push the stall past the end; the event then
        // keeps its start tap alone, and onOff() gets no time beyond end_.
        if (stallAt < end_)
            e.atoms.push_back(onOff(stallAt, "stall", "free", 3000));
    }
    void hallHeld(Event& e, int64_t at)
    {
        std::string line = std::string("hall ") + char('a' + r_.between(0, 2));
        e.atoms.push_back(onOff(at, line + (r_.chance(0.5) ? " high" : " low"), line + " free", 4000));
    }
    // A pattern of no sector: short (0.1 to 0.5 ms, about what the firmware
    // takes for a glitch) or lasting (a fault).
    void hallPattern(Event& e, int64_t at)
    {
        std::string pattern = std::string("hall pattern ") + (r_.chance(0.5) ? "0" : "7") + " for ";
        std::string length = r_.chance(0.5) ? "0." + std::to_string(r_.between(1, 5)) + "ms"
                                            : std::to_string(lasting(at, r_.between(20, 2000))) + "ms";
        e.atoms.push_back({{{at, pattern + length}}, std::nullopt});
    }
    void hallPulses(Event& e, int64_t at)
    {
        static const char* const kRates[] = {"50kHz", "100kHz", "200kHz"};
        std::string text = std::string("hall ") + char('a' + r_.between(0, 2)) + " pulses " + kRates[r_.between(0, 2)] +
                           " 1us for " + std::to_string(lasting(at, r_.between(10, 100))) + "ms";
        e.atoms.push_back({{{at, text}}, std::nullopt});
    }
    void fault(Event& e, int64_t at)
    {
        std::string name = r_.pick(kFaults);
        e.atoms.push_back(onOff(at, "fault " + name + " on", "fault " + name + " off", 4000));
    }

    void add(int64_t at, const EventKind& kind)
    {
        // The last value is the event's place in the plan, 0 for the first, taken before it is
        // added.
        Event e{kind.name, {}, events_.size()};
        (this->*kind.make)(e, at);
        events_.push_back(std::move(e));
    }

    friend const std::vector<EventKind>& kinds();
    inline static const std::vector<std::string> kFaults{std::begin(tool::kFaultNames), std::end(tool::kFaultNames)};

    uint64_t seed_, run_;
    Random r_;
    KeyModel model_;
    int64_t end_ = 0;
    int64_t keysFree_ = kFirstEventMs;
    std::vector<Event> events_;
};

// Defined after the class because the table points to its private makers, which is also why it is
// a friend. The weights add up to 24, so a fault is drawn 4 times in 24.
const std::vector<EventKind>& kinds()
{
    static const std::vector<EventKind> table = {
        {"start-stop", 3, &Builder::startStop},
        {"set-point", 2, &Builder::setPoint},
        {"to-limit", 1, &Builder::toLimit},
        {"full-speed-reversal", 1, &Builder::fullSpeedReversal},
        {"reverse", 1, &Builder::reverse},
        {"key-storm", 1, &Builder::keyStorm},
        {"short-tap", 1, &Builder::shortTap},
        {"load", 2, &Builder::loadStep},
        {"stall", 1, &Builder::stall},
        {"started-stall", 1, &Builder::startedStall},
        {"hall-held", 2, &Builder::hallHeld},
        {"hall-pattern", 1, &Builder::hallPattern},
        {"hall-pulses", 1, &Builder::hallPulses},
        {"temperature", 2, &Builder::temperatureStep},
        {"fault", 4, &Builder::fault},
    };
    return table;
}

const EventKind& Builder::pickKind()
{
    int total = 0;
    for (const EventKind& k : kinds())
        total += k.weight;
    // A draw of 4 goes to 1 after start-stop's 3 and to -1 after set-point's 2, so set-point is
    // picked.
    int64_t n = r_.between(0, total - 1);
    for (const EventKind& k : kinds())
        if ((n -= k.weight) < 0)
            return k;
    // Not reached, since the draw is below the total; it gives every path a return value.
    return kinds().front();
}

}  // namespace

std::vector<std::string> eventKinds()
{
    std::vector<std::string> names;
    for (const EventKind& k : kinds())
        names.push_back(k.name);
    return names;
}

// A new Builder for each plan, because build() moves its events out and leaves the key times and
// the model used up.
RunPlan generate(uint64_t seed, uint64_t run) { return Builder(seed, run).build(); }

}  // namespace sim::campaign
