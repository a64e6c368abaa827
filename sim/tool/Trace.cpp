#include "Trace.h"

#include "Waveforms.h"

#include <cstdio>

namespace sim::tool {

namespace {

const char* const kHallNames[3] = {"Hall A", "Hall B", "Hall C"};
// The main line's work: the start-up, the scheduler's tasks and the bus service its loop calls.
const char* const kTasks[] = {"Appl_Init", "Call_5ms", "Call_25ms", "Call_100ms", "Call_1s", "Call_5s", "vGUI_BusService"};
const char* const kEntries[] = {"taken", "late arrival", "tail-chain"};

std::string byteName(uint8_t value)
{
    char text[16];
    if (value >= 0x20 && value < 0x7F)
        std::snprintf(text, sizeof text, "'%c'", value);
    else
        std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

}  // namespace

Trace::Trace(Board& board, std::ostream& out, TraceWindow window, size_t limit,
             std::function<void(const std::string&)> note, std::function<void(CoreObserver*, bool)> observe)
    : board_(board), window_(window), events_(std::make_unique<TraceEvents>(out, limit)), note_(std::move(note)),
      observe_(std::move(observe)),
      gatesHook_(board.onGateInputsChanging, ChainedHook<>::MineFirst, [this] { gateWrite(); }),
      changeHook_(board.exceptions().onChange, ChainedHook<>::MineFirst, [this] { pended(); }),
      clockHook_(board.syscon().onCoreClockChange, ChainedHook<uint32_t>::MineAfter,
                 [this](uint32_t) { clockChanged_ = true; }),
      i2cHook_(board.i2c().onToken, ChainedHook<const std::string&>::MineAfter,
               [this](const std::string& token) { i2cToken(token); }),
      hallHook_(board.hall().onLine, ChainedHook<int, bool>::MineAfter,
                [this](int line, bool level) { hallEdge(line, level); })
{
    events_->onCut = [this](Ticks at) {
        if (note_)
            note_("trace: the cap of " + std::to_string(events_->limit()) + " events was reached at " +
                  Clock::format(at) + "; the trace ends there (--trace-limit N allows more)");
    };
    findTasks();
    watch(inWindow(board.now()));
    serialSeen_ = board.serial().frames().size();
    reportsSeen_ = board.diagnostics().reports().size();
}

Trace::~Trace() { watch(false); }

int Trace::track(std::optional<int>& id, const std::string& name)
{
    if (!id)
        id = events_->track(name);
    return *id;
}

// The moment each exception became pending, for the wait until its entry.
void Trace::pended()
{
    if (!watching_)
        return;
    const Exceptions& exc = board_.exceptions();
    for (int n = 1; n < Exceptions::kCount; ++n)
        if (exc.pending(n) && !pendingSince_[n])
            pendingSince_[n] = board_.now();
}

// Called before the write: its settings are looked at once the next change
// comes, or at the next sync. Outside the window nothing is looked at: the
// window's start takes the settings as they are then.
void Trace::gateWrite()
{
    if (!watching_)
        return;
    if (gateWriteAt_)
        gateSettings();
    gateWriteAt_ = board_.now();
}

// Each gate's share of a whole timer cycle once the settings hold.
std::array<double, 6> Trace::gateShares() const
{
    std::array<double, 6> share{};
    for (int g = 0; g < 6; ++g) {
        const Waveforms::Gate& line = Waveforms::kGateLines[g];
        const Timer& timer = board_.timer(line.timer);
        Ticks cycle = timer.cycleTicks(), now = board_.now();
        if (std::optional<bool> level = board_.bridge().pinOverride(g / 2, g % 2 == 0))
            share[g] = *level;
        else if (cycle == 0)
            share[g] = timer.output(line.channel);
        else
            share[g] = double(timer.highTime(line.channel, now + cycle, now + 2 * cycle)) / double(cycle);   // past the cycle under way
    }
    return share;
}

void Trace::gateSettings()
{
    std::array<double, 6> share = gateShares();
    std::optional<Ticks> at = std::exchange(gateWriteAt_, std::nullopt);
    if (share == gates_)
        return;
    bool commutation = false;
    std::string on;
    TraceEvents::Args args = TraceEvents::Args::object();
    for (int g = 0; g < 6; ++g) {
        commutation = commutation || (share[g] > 0) != (gates_[g] > 0);
        if (share[g] > 0)
            on += std::string(on.empty() ? "" : " ") + Waveforms::kGateLines[g].name;
        args[Waveforms::kGateLines[g].name] = share[g];
    }
    gates_ = share;
    args["on"] = on.empty() ? "none" : on;
    if (at && inWindow(*at))
        events_->instant(track(bridge_, "bridge gates"), *at, commutation ? "commutation" : "gate write", args);
}

void Trace::hallEdge(int line, bool level)
{
    if (inWindow(board_.now()))
        events_->instant(track(hall_, "Hall lines"), board_.now(),
                         std::string(kHallNames[line]) + (level ? " rises" : " falls"), {{"line", line}, {"level", level}});
}

// A frame from its START (the phase's start, a bit time before the token) to
// its STOP, or to the loss of the bus.
void Trace::i2cToken(const std::string& token)
{
    Ticks now = board_.now();
    if (token == "S" && frame_.tokens.empty())
        frame_.from = now - Clock::fromSeconds(board_.i2c().bitSeconds());
    frame_.tokens += (frame_.tokens.empty() ? "" : " ") + token;
    if (token.size() == 3 && (token[2] == '+' || token[2] == '-'))
        frame_.bytes.push_back("0x" + token.substr(0, 2));
    if (token == "S" || token == "Sr" || token.size() == 3)
        return;
    I2cFrame f = std::move(frame_);
    frame_ = {};
    if (!inWindow(f.from) || f.bytes.empty())
        return;
    unsigned addressByte = unsigned(std::stoul(f.bytes.front().substr(2), nullptr, 16));
    char name[48];
    std::snprintf(name, sizeof name, "0x%02X %s, %zu bytes", addressByte >> 1, addressByte & 1 ? "read" : "write",
                  f.bytes.size() - 1);
    events_->span(track(i2c_, "I2C"), f.from, now, name,
                  {{"address", addressByte >> 1}, {"bytes", f.bytes}, {"log", f.tokens}});
}

void Trace::serialBytes()
{
    const auto& frames = board_.serial().frames();
    for (; serialSeen_ < frames.size(); ++serialSeen_) {
        const SerialHost::Frame& f = frames[serialSeen_];
        if (inWindow(f.start))
            events_->span(track(uart_, "UART TX"), f.start, f.end, byteName(f.value), {{"value", f.value}});
    }
}

void Trace::reports()
{
    const auto& list = board_.diagnostics().reports();
    for (; reportsSeen_ < list.size(); ++reportsSeen_)
        breach(list[reportsSeen_].time, std::string(toString(list[reportsSeen_].kind)) + ": " + list[reportsSeen_].text);
}

void Trace::findTasks()
{
    taskAt_.assign(MemoryMap::kFlashSize / 2, 0);
    for (const char* name : kTasks)
        if (std::optional<Symbol> s = board_.image().find(name); s && s->function && s->address < MemoryMap::kFlashSize) {
            taskNames_.push_back(name);
            taskAt_[(s->address & ~1u) / 2] = uint8_t(taskNames_.size());
        }
}

// The core tells the trace what it runs only inside the window: it runs slower then.
void Trace::watch(bool on)
{
    anchor_ = {board_.now(), board_.cycles(), board_.core().cycle()};
    if (on == watching_)
        return;
    watching_ = on;
    observe_(this, on);
    pendingSince_ = {};   // an exception pending now waits from a moment the trace did not see
    gateWriteAt_.reset();
    if (on)
        gates_ = gateShares();   // the settings at the start, not an event
    active_.clear();
    task_.reset();
}

// The time of a cycle the core tells. A change of the core clock ends the
// slice: the next event, the first of a new one, comes with the board's time.
Ticks Trace::at(uint64_t cycle)
{
    if (std::exchange(clockChanged_, false))
        anchor_ = {board_.now(), cycle, board_.core().cycle()};
    return anchor_.time + (cycle - anchor_.cycles) * anchor_.perCycle;
}

// Told before every instruction inside the window: the common case, neither a
// task's entry nor its return, costs two compares.
void Trace::instruction(uint32_t pc, uint64_t cycle)
{
    if (clockChanged_)
        at(cycle);
    if (board_.exceptions().depth() != 0)
        return;
    if (task_ && pc == task_->returnTo) {
        if (inWindow(task_->from))
            events_->span(track(mainLine_, "main line"), task_->from, at(cycle), task_->name);
        task_.reset();
    }
    if (!task_ && pc / 2 < taskAt_.size() && taskAt_[pc / 2])
        task_ = Task{taskNames_[taskAt_[pc / 2] - 1u], at(cycle), board_.reg(Reg::LR) & ~1u};
}

// Late arrival: the exception whose entry was under way stays pending and never began.
void Trace::exceptionEntry(int exception, Entry how, uint64_t cycle)
{
    Ticks now = at(cycle);
    TraceEvents::Args args = {{"entry", kEntries[int(how)]}};
    if (how == Entry::LateArrival && !active_.empty()) {
        pendingSince_[active_.back().exception] = active_.back().pendingSince;
        active_.pop_back();
    }
    if (!active_.empty())
        args["preempts"] = exceptionName(active_.back().exception);
    std::optional<Ticks> since = std::exchange(pendingSince_[exception], std::nullopt);
    if (since && *since <= now) {
        args["held_off_us"] = TraceEvents::micros(now - *since);
        args["held_off_cycles"] = (now - *since) / anchor_.perCycle;
    }
    active_.push_back({exception, now, since, std::move(args)});
}

void Trace::exceptionReturn(int exception, uint64_t cycle)
{
    Ticks now = at(cycle);
    if (active_.empty() || active_.back().exception != exception)
        return;   // entered before the window
    Open o = std::move(active_.back());
    active_.pop_back();
    if (!inWindow(o.from))
        return;
    std::optional<int>& id = exceptionTrack_[size_t(exception)];
    events_->span(id ? *id : track(id, handlerName(exception)), o.from, now, exceptionName(exception), o.args);
}

void Trace::sync()
{
    if (gateWriteAt_)
        gateSettings();
    watch(inWindow(board_.now()));
    serialBytes();
    reports();
}

void Trace::action(const std::string& text)
{
    if (inWindow(board_.now()))
        events_->instant(track(scenario_, "scenario"), board_.now(), text);
}

void Trace::breach(Ticks at, const std::string& text)
{
    if (inWindow(at))
        events_->instant(track(limits_, "limits and reports"), at, text);
}

void Trace::finish(TraceEvents::Args other)
{
    if (finished_)
        return;
    finished_ = true;
    sync();
    other["window_us"] = {TraceEvents::micros(window_.from),
                          window_.to == UINT64_MAX ? TraceEvents::Args(nullptr) : TraceEvents::Args(TraceEvents::micros(window_.to))};
    events_->finish(std::move(other));
}

std::string Trace::handlerName(int exception) const
{
    std::optional<std::string> name = board_.image().functionAt(board_.image().handlerAddress(exception));
    return name ? *name + " (" + exceptionName(exception) + ")" : exceptionName(exception);
}

}  // namespace sim::tool
