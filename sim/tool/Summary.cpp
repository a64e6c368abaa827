#include "Summary.h"

#include "platform/Nearest.h"
#include "platform/Number.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iterator>

namespace sim::tool {

namespace {

constexpr double kBand = 0.02;        // the settling band, of the set-point
constexpr double kSteadySpan = 2.0;   // s at the end of a settled span for the steady-state error

std::string printf(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

bool inBand(const Sample& x, double setpoint) { return std::fabs(x.rpm - setpoint) <= kBand * setpoint; }

// The sample from which the speed stays in the band, as samples come: none
// while the last one is out of it.
void track(std::optional<double>& settled, const Sample& x, double setpoint)
{
    if (!inBand(x, setpoint))
        settled.reset();
    else if (!settled)
        settled = x.time;
}

const char* kSpan = "until the set-point, direction or run state changed";

}  // namespace

const LimitInfo kLimitTable[14] = {
    {"handover", "s", &Limits::handover, "hand-over"},
    {"overrun", "%", &Limits::overrun, "ramp overrun"},
    {"overshoot", "%", &Limits::overshoot, "overshoot"},
    {"settling", "s", &Limits::settling, "settling time"},
    {"error", "%", &Limits::error, "|steady-state error|"},
    {"stall", "s", &Limits::stall, "main-loop stall"},
    {"report-gap", "s", &Limits::reportGap, "report gap"},
    {"stack", "bytes", &Limits::stack, "stack high-water"},
    {"peak-current", "A", &Limits::peakCurrent, "peak phase current"},
    {"over-current-time", "s", &Limits::overCurrent, "time above rated current"},
    {"fault-current-time", "s", &Limits::faultCurrent, "that under a Hall or stall fault"},
    {"fault-overspeed", "%", &Limits::faultOverspeed, "overspeed under a fault"},
    {"hall-stop", "s", &Limits::hallStop, "Hall fault to off"},
    {"stall-stop", "s", &Limits::stallStop, "held rotor to off"},
};

std::optional<Span> longestAboveRated(const Summary& s)
{
    auto longest = std::max_element(s.aboveRated.begin(), s.aboveRated.end(),
                                    [](const Span& x, const Span& y) { return x.length() < y.length(); });
    return longest == s.aboveRated.end() ? std::nullopt : std::optional<Span>(*longest);
}

std::string setLimit(Limits& limits, const std::string& name, const std::string& value)
{
    auto info = std::find_if(std::begin(kLimitTable), std::end(kLimitTable),
                             [&](const LimitInfo& l) { return name == l.name; });
    if (info == std::end(kLimitTable)) {
        std::string names;
        std::vector<std::string> list;
        for (const LimitInfo& l : kLimitTable) {
            names += std::string(names.empty() ? "" : ", ") + l.name;
            list.push_back(l.name);
        }
        return "unknown limit '" + name + "'" + didYouMean(name, list) + " (expected " + names + ")";
    }
    if (value == "off") {
        limits.*(info->value) = kLimitOff;
        return "";
    }
    std::string number = value;
    double scale = 1;
    auto strip = [&](const std::string& suffix, double factor) {
        if (number.size() > suffix.size() && number.compare(number.size() - suffix.size(), suffix.size(), suffix) == 0) {
            number.resize(number.size() - suffix.size());
            scale = factor;
            return true;
        }
        return false;
    };
    const std::string unit = info->unit;
    if (unit == "s")
        strip("ms", 1e-3) || strip("s", 1);
    else if (unit == "%" || unit == "A")
        strip(unit, 1);
    std::optional<double> parsed = parseNumber(number);
    double v = parsed.value_or(-1);
    if (!parsed || v < 0 || v > 1e9)
        return "bad value '" + value + "' for the limit " + name + " (a number of " +
               (unit == "s" ? "s or ms" : unit) + ", not negative, or off)";
    limits.*(info->value) = v * scale;
    return "";
}

void MotorFigures::load(double at, double torque)
{
    if (!steps_.empty())
        steps_.back().nextAt = at;
    Step step;
    step.at = at;
    step.torque = torque;
    steps_.push_back(step);
}

void MotorFigures::sample(const Sample& x)
{
    startSample(x);
    for (size_t i = firstOpen_; i < steps_.size(); ++i)
        stepSample(steps_[i], x);
    while (firstOpen_ < steps_.size() && steps_[firstOpen_].phase >= Step::Done)
        ++firstOpen_;
}

// The first start: the span from a ramp out of the stopped state until the
// set-point, direction or run state changes.
void MotorFigures::startSample(const Sample& x)
{
    Start& s = start_;
    if (s.phase == Start::Before) {
        bool starts = x.enable && x.ramping && !s.wasOn;
        s.wasOn = x.enable;
        if (!starts)
            return;
        s.phase = Start::During;
        s.first = x;
    }
    if (s.phase == Start::After)
        return;
    if (x.sp != s.first.sp || x.cw != s.first.cw || !x.enable) {
        s.phase = Start::After;
        return;
    }
    double setpoint = s.first.sp;
    s.last = x.time;
    if (!s.handover && !x.ramping)
        s.handover = x.time;
    // The ramp's overrun lasts until the speed first falls back to the set-point.
    if (s.handover && !s.back && x.rpm <= setpoint)
        s.back = x.time;
    double& highest = s.back ? s.after : s.peak;
    highest = std::max(highest, double(x.rpm));
    if (s.handover)
        track(s.settled, x, setpoint);
    s.recent.push_back({x.time, x.rpm});
    while (s.recent.front().first < x.time - kSteadySpan)
        s.recent.pop_front();
}

// A step of load while the PI loop holds the speed: how far the speed dips and
// when it is back in the band for good (until the next change or step).
void MotorFigures::stepSample(Step& step, const Sample& x)
{
    if (step.phase == Step::Waiting) {
        if (x.time < step.at)
            return;
        if (!x.enable || x.ramping || x.sp == 0) {
            step.phase = Step::Dropped;
            return;
        }
        step.phase = Step::During;
        step.from = x;
        step.lowest = x.rpm;
    }
    if (x.time >= step.nextAt || x.sp != step.from.sp || x.cw != step.from.cw || !x.enable) {
        step.phase = Step::Done;
        return;
    }
    step.lowest = std::min(step.lowest, x.rpm);
    track(step.settled, x, step.from.sp);
    step.settledAtFrom = step.settled && *step.settled == step.from.time;
}

void MotorFigures::startFigures(Summary& s) const
{
    const Start& f = start_;
    s.started = true;
    s.startAt = f.first.time;
    s.setpoint = f.first.sp;
    s.spanEnd = f.last;
    if (!f.handover || s.setpoint <= 0)
        return;
    s.handover = *f.handover - s.startAt;
    auto percent = [&](double rpm) { return 100 * (rpm - s.setpoint) / s.setpoint; };
    s.overrun = std::max(0.0, percent(f.peak));
    if (f.back)
        s.overshoot = std::max(0.0, percent(f.after));
    if (!f.settled)
        return;
    s.settling = *f.settled - s.startAt;
    if (f.last - *f.settled < kSteadySpan)
        return;
    double sum = 0;
    int n = 0;
    for (const auto& [time, rpm] : f.recent)
        if (time >= f.last - kSteadySpan) {
            sum += rpm;
            ++n;
        }
    s.steadyError = sum / n - s.setpoint;
}

void MotorFigures::finish(Summary& s)
{
    if (start_.phase != Start::Before)
        startFigures(s);
    for (const Step& step : steps_) {
        if (step.phase != Step::During && step.phase != Step::Done)
            continue;
        LoadStep l;
        l.at = step.at;
        l.torque = step.torque;
        l.setpoint = step.from.sp;
        l.dip = l.setpoint - step.lowest;
        if (step.settled)
            l.recovery = step.settledAtFrom ? 0.0 : *step.settled - step.at;
        s.loadSteps.push_back(l);
    }
}

void motorFigures(const std::vector<Sample>& samples, const std::vector<std::pair<double, double>>& loads,
                  Summary& s)
{
    MotorFigures figures;
    size_t next = 0;
    for (const Sample& x : samples) {
        for (; next < loads.size() && loads[next].first <= x.time; ++next)
            figures.load(loads[next].first, loads[next].second);
        figures.sample(x);
    }
    for (; next < loads.size(); ++next)
        figures.load(loads[next].first, loads[next].second);
    figures.finish(s);
}

std::vector<Figure> figures(const Summary& s)
{
    std::vector<Figure> f;
    auto add = [&f](std::string key, std::string label, std::optional<double> value, std::string unit, int decimals,
                    std::string note) {
        f.push_back({std::move(key), std::move(label), value, std::move(unit), decimals, std::move(note)});
    };
    add("simulated_time", "run", s.simulated, "s", 3, printf("simulated, from %.3f s after reset", s.startedFrom));
    add("wall_time", "wall-clock time", s.wall, "s", 2, "on this machine");
    add("speed", "speed", s.wall > 0 ? std::optional<double>(s.simulated / s.wall) : std::nullopt, "x", 1,
        "simulated seconds per wall-clock second");
    add("core_clock", "core clock", s.coreHz / 1e6, "MHz", 3, "at the end");
    add("main_reached", "main reached", s.mainAt, "s", 6,
        s.mainAt ? "after reset" : "not seen: the run began after it, from a checkpoint");
    std::string none = "does not apply: no motor start in this run";
    if (!s.started) {
        add("motor_start", "motor start", std::nullopt, "s", 3,
            "none in this run: the control figures and their limits do not apply");
    } else {
        add("motor_start", "motor start", s.startAt, "s", 3, "after reset, the run's first start");
        none = "none before the set-point, direction or run state changed or the run ended";
    }
    add("setpoint", "set-point", s.started ? std::optional<double>(s.setpoint) : std::nullopt, "rpm", 0,
        s.started ? "at the start" : none);
    add("handover", "hand-over", s.handover, "s", 2,
        s.handover ? "after the start: the open-loop ramp ends, the PI loop takes over" : none);
    add("ramp_overrun", "ramp overrun", s.overrun, "%", 1,
        s.overrun ? "highest measured speed of the ramp, until the speed first fell back to the set-point after "
                    "the hand-over, over the set-point"
                  : none);
    add("overshoot", "overshoot", s.overshoot, "%", 1,
        s.overshoot ? std::string("the PI loop's: highest measured speed once the speed had come back to the "
                                  "set-point after the hand-over, ") + kSpan + ", over the set-point"
        : s.handover ? "none: the speed did not come back to the set-point after the hand-over"
                     : none);
    add("settling_time", "settling time", s.settling, "s", 2,
        s.settling ? std::string("after the start: measured speed within 2 % of the set-point from then on, ") + kSpan
        : s.handover ? std::string("not settled within 2 % ") + kSpan
                     : none);
    add("steady_state_error", "steady-state error", s.steadyError, "rpm", 1,
        s.steadyError ? printf("%+.2f %% of the set-point: mean measured speed over the last 2 s of the settled "
                               "span, less the set-point",
                               100 * *s.steadyError / s.setpoint)
        : s.settling ? "not given: less than 2 s from the settling to the end of the span"
                     : none);
    for (size_t i = 0; i < s.loadSteps.size(); ++i) {
        const LoadStep& l = s.loadSteps[i];
        std::string n = std::to_string(i + 1);
        add("load_step_" + n + "_torque", "load step " + n, 1000 * l.torque, "mNm", 2,
            printf("at %.3f s, the PI loop holding %.0f rpm", l.at, l.setpoint));
        add("load_step_" + n + "_dip", "  dip", l.dip, "rpm", 0, "the set-point less the lowest measured speed after the step");
        add("load_step_" + n + "_recovery", "  recovery", l.recovery, "s", 2,
            l.recovery ? "after the step: measured speed within 2 % of the set-point from then on"
                       : "not recovered within 2 % before the next change or the end");
    }
    add("peak_current", "peak current", s.peakAmps, "A", 2,
        s.peakAmps > 0 ? printf("the highest current in a phase, at %.4f s", s.peakAt) : "no current in the run");
    std::optional<Span> above = longestAboveRated(s);
    add("over_current_time", "over rated current", above ? above->length() : 0, "s", 3,
        above ? printf("the longest span above the motor's rated %.2f A in a phase, from %.4f s", s.ratedAmps,
                       above->from)
              : printf("never above the motor's rated %.2f A in a phase", s.ratedAmps));
    add("fault_current_time", "that, faulted", s.faultAboveRated ? s.faultAboveRated->length() : 0, "s", 3,
        s.faultAboveRated ? printf("the longest of it while a Hall fault or a held rotor was on, from %.4f s",
                                   s.faultAboveRated->from)
                          : "never above it while a Hall fault or a held rotor was on");
    add("charge_above_rated", "charge above rated", 1000 * s.chargeAbove, "mC", 1,
        "the phase current above the rated current, integrated over the run");
    std::string noFault = s.faultSeen ? "no sample with a set-point above 0 while a motor fault was on"
                                      : "n/a: no Hall, stall or glitch fault in this run";
    add("fault_top_speed", "top speed, faulted", s.faultTopRpm, "rpm", 0,
        s.faultTopRpm ? "the rotor's highest speed while a Hall, stall or glitch fault was on" : noFault);
    add("fault_overspeed", "overspeed, faulted", s.faultOverspeed, "%", 1,
        s.faultOverspeed ? printf("the rotor's speed at %.2f s, while a Hall, stall or glitch fault was on, over the "
                                  "highest of the set-point of the second before, 400 rpm and its speed when the "
                                  "fault came",
                                  s.faultOverspeedAt)
                         : noFault);
    for (bool hall : {true, false}) {
        const FaultStop* worst = nullptr;
        for (const FaultStop& x : s.faultStops)
            if (x.hall == hall && (!worst || x.driven > worst->driven))
                worst = &x;
        std::string what = hall ? "a Hall fault" : "a held rotor";
        add(hall ? "hall_stop" : "stall_stop", hall ? "Hall fault stop" : "held rotor stop",
            worst ? std::optional<double>(1000 * worst->driven) : std::nullopt, "ms", 1,
            worst ? printf("the longest the bridge drove on with %s (%s at %.3f s, %.0f rpm)%s", what.c_str(),
                           worst->fault.c_str(), worst->at, worst->rpm,
                           worst->stopped ? "" : ": still driving when the fault ended")
                  : "n/a: the bridge never drove with " + what);
    }
    add("shoot_throughs", "shoot-throughs", double(s.shootThroughs), "", 0, "spans with both switches of a phase on");
    add("faults", "faults", double(s.faults.size()), "", 0, "core faults, default handlers, lockups");
    add("serial_frames", "serial frames", double(s.serialBytes), "", 0, "as the serial host read them");
    add("framing_errors", "framing errors", double(s.framingErrors), "", 0,
        "frames whose stop bit the serial host read low, marked [framing error] in serial.txt");
    add("interrupt_time", "time in interrupts", 100 * s.interruptShare, "%", 2,
        "simulated time with a handler active, entry included");
    add("main_loop_stall", "main-loop stall",
        s.longestStall ? std::optional<double>(1000 * *s.longestStall) : std::nullopt, "ms", 0,
        s.longestStall         ? "the longest the 10 ms task was seen overdue at a telemetry sample, in "
                                 "simulated time from when its due tick said"
        : s.loopWatchable      ? "n/a: the main loop did not run"
                               : "n/a: the image has no cnt_5ms and SysTick_cntr to watch the main loop by");
    add("report_gap", "report gap", s.longestReportGap, "s", 3,
        s.longestReportGap ? "the longest time from the start of one report line to the next, or to the end"
                           : "n/a: no report line in the run");
    add("stack_high_water", "stack high-water", double(s.stackBytes), "bytes", 0,
        "the initial stack pointer less the lowest it reached since reset, exception frames included");
    add("board_reports", "board reports", double(s.reports.size()), "", 0, "the board's other reports");
    return f;
}

namespace {

std::string limitText(const Verdict& v)
{
    if (!v.limit)
        return "no " + v.name;
    if (v.state == Verdict::Off)
        return v.limit->what;
    std::string unit = v.unit;
    double value = v.value;
    if (v.limit->value == &Limits::stall || v.limit->value == &Limits::hallStop) {
        value *= 1000;
        unit = "ms";
    }
    std::string text = printf("%s <= %g %s", v.limit->what, value, unit.c_str());
    if (v.limit->value == &Limits::hallStop)
        text += " or 2 e-revs";
    return text;
}

}  // namespace

double stopBound(const FaultStop& stop, const Limits& l)
{
    return stop.hall ? std::min(l.stallStop, std::max(l.hallStop, 2 * stop.revolution)) : l.stallStop;
}

namespace {

// The Hall or the stall fault's stop that came nearest its bound, or broke it by most.
const FaultStop* worstStop(const Summary& s, const Limits& l, bool hall)
{
    const FaultStop* worst = nullptr;
    for (const FaultStop& f : s.faultStops)
        if (f.hall == hall && (!worst || f.driven / stopBound(f, l) > worst->driven / stopBound(*worst, l)))
            worst = &f;
    return worst;
}

bool isControl(double Limits::*field)
{
    return field == &Limits::handover || field == &Limits::overrun || field == &Limits::overshoot ||
           field == &Limits::settling || field == &Limits::error;
}

}  // namespace

std::vector<Verdict> verdicts(const Summary& s, const Limits& l)
{
    auto stop = [&](bool hall) -> std::optional<double> {
        const FaultStop* f = worstStop(s, l, hall);
        return f ? std::optional<double>(f->driven) : std::nullopt;
    };
    auto figure = [&](double Limits::*field) -> std::optional<double> {
        if (field == &Limits::peakCurrent) return s.peakAmps;
        if (field == &Limits::overCurrent) return longestAboveRated(s) ? longestAboveRated(s)->length() : 0.0;
        if (field == &Limits::faultCurrent) return s.faultAboveRated ? s.faultAboveRated->length() : 0.0;
        if (field == &Limits::faultOverspeed) return s.faultOverspeed;
        if (field == &Limits::hallStop) return stop(true);
        if (field == &Limits::stallStop) return stop(false);
        if (field == &Limits::handover) return s.handover;
        if (field == &Limits::overrun) return s.overrun;
        if (field == &Limits::overshoot) return s.overshoot;
        if (field == &Limits::settling) return s.settling;
        if (field == &Limits::error)
            return s.steadyError ? std::optional<double>(100 * std::fabs(*s.steadyError) / s.setpoint) : std::nullopt;
        if (field == &Limits::stall) return s.longestStall;
        if (field == &Limits::stack) return double(s.stackBytes);
        return s.longestReportGap;
    };
    std::vector<Verdict> v;
    for (const LimitInfo& info : kLimitTable) {
        double limit = l.*(info.value);
        std::optional<double> f = figure(info.value);
        bool control = isControl(info.value);
        Verdict::State state = f ? (*f > limit ? Verdict::Broken : Verdict::Kept) : Verdict::NotApplicable;
        if (info.value == &Limits::hallStop || info.value == &Limits::stallStop) {
            const FaultStop* worst = worstStop(s, l, info.value == &Limits::hallStop);
            state = !worst ? Verdict::NotApplicable
                    : worst->driven > stopBound(*worst, l) ? Verdict::Broken : Verdict::Kept;
        }
        // A start that does not hand over or settle in time breaks those limits;
        // a span that ended before the time was up leaves them open.
        bool required = info.value == &Limits::handover || info.value == &Limits::settling;
        if (control && s.started && !f && required)
            state = s.spanEnd - s.startAt > limit ? Verdict::Broken : Verdict::NotApplicable;
        if (control && !s.started)
            state = Verdict::NotApplicable;
        if (limit == kLimitOff)
            state = Verdict::Off;
        v.push_back({&info, info.name, info.unit, limit, f, state, ""});
    }
    v.push_back({nullptr, "shoot-through", "", 0, double(s.shootThroughs),
                 s.shootThroughs ? Verdict::Broken : Verdict::Kept, ""});
    v.push_back({nullptr, "fault", "", 0, double(s.faults.size()),
                 s.faults.empty() ? Verdict::Kept : Verdict::Broken, ""});
    v.push_back({nullptr, "framing error", "", 0, double(s.framingErrors),
                 s.framingErrors ? Verdict::Broken : Verdict::Kept, ""});
    v.push_back({nullptr, "board report", "", 0, double(s.reports.size()),
                 s.reports.empty() ? Verdict::Kept : Verdict::Broken, ""});
    for (Verdict& x : v)
        x.text = limitText(x);
    return v;
}

std::vector<std::string> brokenLimits(const Summary& s, const Limits& l)
{
    std::vector<std::string> broken;
    for (const Verdict& v : verdicts(s, l))
        if (v.state == Verdict::Broken)
            broken.push_back(v.text);
    return broken;
}

int exitStatus(const Summary& s, const Limits& l)
{
    bool failed = std::any_of(s.expectations.begin(), s.expectations.end(),
                              [](const ExpectationOutcome& e) { return !e.passed; });
    return failed || !brokenLimits(s, l).empty() ? 1 : 0;
}

std::string format(const Summary& s, const Limits& l)
{
    std::string t;
    if (!s.scenario.empty())
        t += printf("%-20s%s\n", "scenario:", s.scenario.c_str());
    if (!s.image.empty())
        t += printf("%-20s%s (%s)\n", "image:", s.image.c_str(), s.imageHash.c_str());
    for (const Figure& f : figures(s)) {
        std::string label = f.label + ":";
        if (!f.value)
            t += printf("%-20s%s\n", label.c_str(), f.note.c_str());
        else
            t += printf("%-20s%.*f%s%s (%s)\n", label.c_str(), f.decimals, *f.value, f.unit.empty() ? "" : " ",
                        f.unit.c_str(), f.note.c_str());
        if (f.key == "faults")
            for (const std::string& x : s.faults)
                t += "  " + x + "\n";
        if (f.key == "stall_stop")
            for (const FaultStop& x : s.faultStops)
                t += printf("  %s at %.4f s, %.0f rpm: drove %.1f ms (bound %.0f ms)%s\n", x.fault.c_str(), x.at, x.rpm,
                            1000 * x.driven, 1000 * stopBound(x, l), x.stopped ? ", then off" : "");
        if (f.key == "board_reports")
            for (const std::string& x : s.reports)
                t += "  " + x + "\n";
    }
    t += "limits:\n";
    for (const Verdict& v : verdicts(s, l)) {
        const char* state = v.state == Verdict::Kept     ? "kept"
                            : v.state == Verdict::Broken ? "BROKEN"
                            : v.state == Verdict::Off    ? "off"
                                                         : "n/a";
        t += printf("  %-40s %s\n", v.text.c_str(), state);
    }
    if (!s.started)
        t += "  (no motor start in this run: the control limits do not apply)\n";
    if (!s.expectations.empty()) {
        t += "expectations:\n";
        for (const ExpectationOutcome& e : s.expectations)
            t += "  " + e.where + ": " + e.text + ": " + (e.passed ? "passed" : "FAILED") +
                 (e.message.empty() ? "" : " (" + e.message + ")") + "\n";
    }
    if (!s.settings.empty()) {
        t += "settings:\n";
        for (const Setting& x : s.settings)
            t += "  " + x.name + " = " + x.value + " (" + x.where +
                 (x.at ? printf(" at %.3f s", *x.at) : std::string(", at the run's start")) +
                 (x.overriddenBy.empty() ? "" : ": not written, " + x.overriddenBy + " wins") + ")\n";
    }
    if (!s.snapshots.empty()) {
        t += "display snapshots:\n";
        for (const std::string& shot : s.snapshots)
            t += "  " + shot + "\n";
    }
    for (const auto& [kind, file] : s.files)
        t += printf("%-20s%s\n", (kind + " file:").c_str(), file.c_str());
    if (s.trace)
        t += printf("trace events:       %zu%s\n", s.trace->events,
                    s.trace->cut ? printf(", cut at the cap of %zu", s.trace->limit).c_str() : "");
    std::vector<std::string> broken = brokenLimits(s, l);
    size_t failed = std::count_if(s.expectations.begin(), s.expectations.end(),
                                  [](const ExpectationOutcome& e) { return !e.passed; });
    if (broken.empty() && !failed) {
        t += "verdict:            pass\n";
    } else {
        t += "verdict:            FAIL:";
        for (size_t i = 0; i < broken.size(); ++i)
            t += (i ? ", " : " broken ") + broken[i];
        if (failed)
            t += printf("%s%zu expectation%s failed", broken.empty() ? " " : "; ", failed, failed > 1 ? "s" : "");
        t += "\n";
    }
    if (!s.interrupted.empty())
        t += printf("interrupted:        by %s at %.6f s: the run ends there\n", s.interrupted.c_str(),
                    s.startedFrom + s.simulated);
    t += printf("exit status:        %d\n", s.exitStatus);
    return t;
}

}  // namespace sim::tool
