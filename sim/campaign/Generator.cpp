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

struct Weighted {
    const char* kind;
    int weight;
};
const Weighted kWeights[] = {
    {"start-stop", 3}, {"set-point", 2}, {"to-limit", 1}, {"full-speed-reversal", 1}, {"reverse", 1},
    {"key-storm", 1},  {"short-tap", 1}, {"load", 2},     {"stall", 1},               {"temperature", 2},
    {"fault", 4},
};

class Builder {
public:
    Builder(uint64_t seed, uint64_t run) : r_(seed, run) {}

    RunPlan build(uint64_t seed, uint64_t run)
    {
        RunPlan plan{seed, run, r_.next(), 0, 0, {}};
        end_ = kFirstEventMs + r_.between(kShortestPhaseMs, kLongestPhaseMs);
        int64_t t = kFirstEventMs;
        if (r_.chance(0.8))
            add(t, "start-stop");
        while ((t += r_.between(150, 1500)) < end_)
            add(t, pickKind());
        plan.events = std::move(events_);
        plan.recoveryMs = std::max(end_, keysFree_);
        plan.recoveryHalfDegrees = int(r_.between(kLowestHalfDegrees, kHighestHalfDegrees));
        return plan;
    }

private:
    const char* pickKind()
    {
        int total = 0;
        for (const Weighted& w : kWeights)
            total += w.weight;
        int64_t n = r_.between(0, total - 1);
        for (const Weighted& w : kWeights)
            if ((n -= w.weight) < 0)
                return w.kind;
        return kWeights[0].kind;
    }

    // A tap at `at` or once the keys are quiet; the next tap comes `gap` after its last edge.
    Atom tap(int64_t at, Key key, int64_t hold, int64_t bounce, int64_t gap)
    {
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
        for (int i = 0; i < n; ++i)
            e.atoms.push_back(quickTap(at, key));
    }
    // Taps of up or down that take the set-point to its end.
    void toLimit(Event& e, int64_t at, Key key)
    {
        int steps = key == Key::Up ? (KeyModel::kMax - model_.setPoint + KeyModel::kStep - 1) / KeyModel::kStep
                                   : (model_.setPoint + KeyModel::kStep - 1) / KeyModel::kStep;
        taps(e, at, key, std::max(steps, 1));
    }

    void keyStorm(Event& e, int64_t at)
    {
        for (int n = int(r_.between(3, 10)); n > 0; --n) {
            int64_t bounce = r_.between(0, 5);
            e.atoms.push_back(tap(at, r_.pick(kAllKeys), bounce + r_.between(1, 40), bounce, r_.between(25, 40)));
        }
    }

    void shortTap(Event& e, int64_t at)
    {
        int64_t hold = r_.between(1, 6);
        e.atoms.push_back(tap(at, r_.pick(kAllKeys), hold, r_.between(0, hold - 1), r_.between(25, 100)));
    }

    // Lines that switch something on at `at` and off again before the random phase ends.
    Atom onOff(int64_t at, const std::string& on, const std::string& off, int64_t longest)
    {
        int64_t until = std::min(at + r_.between(50, longest), end_);
        return {{{at, on}, {until, off}}, std::nullopt};
    }

    std::string load()
    {
        int tenths = r_.chance(0.6) ? int(r_.between(0, 30)) : int(r_.between(30, 600));   // mNm: up to a stall
        char text[32];
        std::snprintf(text, sizeof text, "load %d.%d", tenths / 10, tenths % 10);
        return text;
    }

    std::string temperature() { return "temperature " + degrees(int(r_.between(kLowestHalfDegrees, kHighestHalfDegrees))); }

    void add(int64_t at, const std::string& kind)
    {
        Event e{kind, {}, events_.size()};
        if (kind == "start-stop")
            e.atoms.push_back(plainTap(at, r_.chance(0.5) ? Key::Centre : Key::Left));
        else if (kind == "set-point")
            taps(e, at, r_.chance(0.5) ? Key::Up : Key::Down, int(r_.between(1, 8)));
        else if (kind == "to-limit")
            toLimit(e, at, r_.chance(0.5) ? Key::Up : Key::Down);
        else if (kind == "full-speed-reversal") {
            if (!model_.enabled)
                e.atoms.push_back(plainTap(at, Key::Centre));
            toLimit(e, at, Key::Up);
            e.atoms.push_back(plainTap(keysFree_ + r_.between(2000, 5000), Key::Right));   // once near full speed
        } else if (kind == "reverse")
            e.atoms.push_back(plainTap(at, Key::Right));
        else if (kind == "key-storm")
            keyStorm(e, at);
        else if (kind == "short-tap")
            shortTap(e, at);
        else if (kind == "load")
            e.atoms.push_back({{{at, load()}}, std::nullopt});
        else if (kind == "stall")
            e.atoms.push_back(onOff(at, "stall", "free", 3000));
        else if (kind == "temperature")
            e.atoms.push_back({{{at, temperature()}}, std::nullopt});
        else {
            std::string name = r_.pick(std::vector<std::string>(std::begin(tool::kFaultNames), std::end(tool::kFaultNames)));
            e.atoms.push_back(onOff(at, "fault " + name + " on", "fault " + name + " off", 4000));
        }
        events_.push_back(std::move(e));
    }

    Random r_;
    KeyModel model_;
    int64_t end_ = 0;
    int64_t keysFree_ = kFirstEventMs;
    std::vector<Event> events_;
};

}  // namespace

RunPlan generate(uint64_t seed, uint64_t run) { return Builder(seed, run).build(seed, run); }

}  // namespace sim::campaign
