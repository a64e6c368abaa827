/*
 * Streams a timeline as JSON text straight to the output: the constructor opens the array, tracks
 * and events append to it, finish() closes it. Spans and instants pass through admit(), which
 * counts them against the limit, while metadata goes out uncounted. event() and write() share
 * first_, so that a comma precedes every element but the first.
 */
#include "TraceEvents.h"

#include <charconv>

namespace sim::tool {

namespace {

constexpr int kProcess = 1;

// The shortest text that reads back as the same double.
std::string number(double v)
{
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room.
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

}  // namespace

TraceEvents::TraceEvents(std::ostream& out, size_t limit) : out_(out), limit_(limit)
{
    out_ << "{\"displayTimeUnit\": \"ns\", \"traceEvents\": [\n";
    write({{"ph", "M"}, {"pid", kProcess}, {"tid", 0}, {"name", "process_name"}, {"args", {{"name", "rotorsim"}}}});
}

int TraceEvents::track(const std::string& name)
{
    // Ids start at 1, as tid 0 carries the process name and the cut mark.
    int tid = ++tracks_;
    if (cut_)
        return tid;   // nothing goes on it any more
    write({{"ph", "M"}, {"pid", kProcess}, {"tid", tid}, {"name", "thread_name"}, {"args", {{"name", name}}}});
    write({{"ph", "M"}, {"pid", kProcess}, {"tid", tid}, {"name", "thread_sort_index"}, {"args", {{"sort_index", tid}}}});
    return tid;
}

// Written by hand rather than built as a JSON value: a whole run's trace holds
// hundreds of thousands of events, and building each costs more than running it.
void TraceEvents::event(const char* phase, int track, Ticks at, const Ticks* duration, const std::string& name,
                        const Args& args)
{
    // `phase` brings its own quotes and may carry a further member, as instant() does for the
    // scope.
    out_ << (first_ ? "" : ",\n") << "{\"ph\":" << phase << ",\"pid\":" << kProcess << ",\"tid\":" << track
         << ",\"ts\":" << number(micros(at));
    if (duration)
        out_ << ",\"dur\":" << number(micros(*duration));
    out_ << ",\"name\":" << Args(name).dump() << ",\"args\":" << args.dump() << "}";
    first_ = false;
}

void TraceEvents::span(int track, Ticks from, Ticks to, const std::string& name, const Args& args)
{
    Ticks duration = to - from;
    if (admit(from))
        event("\"X\"", track, from, &duration, name, args);
}

void TraceEvents::instant(int track, Ticks at, const std::string& name, const Args& args)
{
    if (admit(at))
        event("\"i\",\"s\":\"t\"", track, at, nullptr, name, args);
}

bool TraceEvents::admit(Ticks at)
{
    if (cut_ || finished_)
        return false;
    if (events_ < limit_) {
        ++events_;
        return true;
    }
    // Set before the mark and the callback, so both come once. With a limit of 3 the fourth event
    // ends up here, and the mark itself is not counted in events_.
    cut_ = true;
    write({{"ph", "i"}, {"s", "g"}, {"pid", kProcess}, {"tid", 0}, {"ts", micros(at)},
           {"name", "trace cut: the cap of " + std::to_string(limit_) + " events was reached"}});
    if (onCut)
        onCut(at);
    return false;
}

void TraceEvents::write(const Args& event)
{
    out_ << (first_ ? "" : ",\n") << event.dump();
    first_ = false;
}

void TraceEvents::finish(Args other)
{
    if (finished_)
        return;
    finished_ = true;
    // Set after the caller's members, so these three replace any of the same name.
    other["events"] = events_;
    other["limit"] = limit_;
    other["cut"] = cut_;
    out_ << "\n],\n\"otherData\": " << other.dump() << "}\n";
}

}  // namespace sim::tool
