/*
 * Writes signals as value change text. add() only collects declarations and starting values; the
 * first change() or finish() writes the header and dumps those values at time 0, so signals have
 * to be added before then. From there on each change is compared with the value kept in its
 * signal, and times are counted from origin_.
 */
#include "Vcd.h"

namespace sim::tool {

namespace {

// Time stamps in nanoseconds; a tick is 1/720 MHz, so some edges round to the nearest ns.
uint64_t nanoseconds(Ticks t) { return (t * 1'000'000'000 + Clock::kTicksPerSecond / 2) / Clock::kTicksPerSecond; }

// Identifier in base 94 over the printable characters, lowest digit first: 0 gives !, 93 gives ~,
// and 94 gives ! followed by a double quote. The loop runs at least once, so index 0 is not empty.
std::string code(size_t index)
{
    std::string c;
    do {
        c += char('!' + index % 94);
        index /= 94;
    } while (index);
    return c;
}

}  // namespace

int Vcd::add(const std::string& scope, const std::string& name, unsigned width, uint32_t initial)
{
    signals_.push_back({scope, name, code(signals_.size()), width, initial});
    return int(signals_.size() - 1);
}

void Vcd::header()
{
    out_ << "$timescale 1ns $end\n";
    if (origin_)
        out_ << "$comment time 0 is " << Clock::format(origin_) << " after reset $end\n";
    std::string scope;
    // A module is opened whenever the scope differs from the previous signal's, so signals of one
    // scope should be added in a row.
    for (const Signal& s : signals_) {
        if (s.scope != scope) {
            if (!scope.empty())
                out_ << "$upscope $end\n";
            scope = s.scope;
            out_ << "$scope module " << scope << " $end\n";
        }
        out_ << "$var wire " << s.width << ' ' << s.code << ' ' << s.name << " $end\n";
    }
    if (!scope.empty())
        out_ << "$upscope $end\n";
    out_ << "$enddefinitions $end\n#0\n$dumpvars\n";
    for (const Signal& s : signals_)
        writeValue(s);
    out_ << "$end\n";
    started_ = true;
    last_ = 0;
}

void Vcd::writeValue(const Signal& s)
{
    if (s.width == 1) {
        out_ << (s.value & 1) << s.code << '\n';
        return;
    }
    out_ << 'b';
    for (int bit = int(s.width) - 1; bit >= 0; --bit)
        out_ << ((s.value >> bit) & 1);
    out_ << ' ' << s.code << '\n';
}

void Vcd::change(Ticks time, int signal, uint32_t value)
{
    if (!started_)
        header();
    Signal& s = signals_[size_t(signal)];
    if (s.value == value)
        return;
    s.value = value;
    uint64_t ns = nanoseconds(time - origin_);
    // Changes that round to the same nanosecond share one time stamp.
    if (ns != last_) {
        out_ << '#' << ns << '\n';
        last_ = ns;
    }
    writeValue(s);
}

void Vcd::finish(Ticks time)
{
    if (!started_)
        header();
    uint64_t ns = nanoseconds(time - origin_);
    if (ns != last_)
        out_ << '#' << ns << '\n';
    out_.flush();
}

}  // namespace sim::tool
