// A timeline in the Trace Event JSON format, written as it comes: an object
// with a `traceEvents` array of one event a line, then `otherData`. Each
// track is a thread of one process, named by a metadata event; spans are
// complete events ("X", written at their end), moments instant events ("i").
// Times are microseconds of simulated time from reset, written with every
// digit a double holds, so that ts times 720 gives the board's tick again.
//
// At most `limit` events are written; the first one past it ends the
// timeline with a "trace cut" event, and otherData says it was cut.
#pragma once

#include "platform/Clock.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace sim::tool {

class TraceEvents {
public:
    using Args = nlohmann::ordered_json;

    TraceEvents(std::ostream& out, size_t limit);

    // A new track, shown in the order the tracks were made; its id.
    int track(const std::string& name);
    void span(int track, Ticks from, Ticks to, const std::string& name, const Args& args = Args::object());
    void instant(int track, Ticks at, const std::string& name, const Args& args = Args::object());
    // Ends the array; `other` goes into otherData with the event counts.
    void finish(Args other = Args::object());

    size_t events() const { return events_; }
    size_t limit() const { return limit_; }
    bool cut() const { return cut_; }
    // Once, with the time of the first event that is not written.
    std::function<void(Ticks at)> onCut;

    static double micros(Ticks t) { return double(t) / (Clock::kTicksPerSecond / 1'000'000); }

private:
    bool admit(Ticks at);
    void event(const char* phase, int track, Ticks at, const Ticks* duration, const std::string& name, const Args& args);
    void write(const Args& event);

    std::ostream& out_;
    size_t limit_, events_ = 0;
    int tracks_ = 0;
    bool cut_ = false, first_ = true, finished_ = false;
};

}  // namespace sim::tool
