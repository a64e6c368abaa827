#include "Run.h"

#include "BootCache.h"
#include "Checkpoint.h"
#include "CommandLine.h"
#include "Coverage.h"
#include "Expectations.h"
#include "FaultFigures.h"
#include "Interrupt.h"
#include "JUnit.h"
#include "Pacer.h"
#include "Profile.h"
#include "RunFiles.h"
#include "RunPlan.h"
#include "Trace.h"
#include "Waveforms.h"

#include <algorithm>
#include <limits>
#include <map>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace sim::tool {

namespace {

// The main loop re-arms the 10 ms task's due tick (in SysTick_cntr's ms) each
// time it runs it; a tick counter past it means the loop is late.
constexpr const char* kLoopDue = "cnt_5ms";
constexpr const char* kTickCounter = "SysTick_cntr";
constexpr double kTickSeconds = 1e-3;   // of the tick counter
const Ticks kDisplayCheck = Clock::fromSeconds(0.050);
const Ticks kStableScreen = Clock::fromSeconds(1.0);   // unchanged this long: a screen worth a snapshot
constexpr double kResetToMain = 0.1;                    // s the reset path may take
const Ticks kDue = 16;                                 // ticks of rounding in a time-limited run
const Ticks kSliceOvershoot = Clock::fromMicros(1);     // the most a slice runs past its end: one instruction or exception entry
constexpr double kStallTorque = 1.0;                   // N m: holds the rotor against the motor's torque

I2cFault i2cFault(const std::string& name)
{
    if (name == "i2c-absent") return I2cFault::DeviceAbsent;
    if (name == "i2c-nack") return I2cFault::DataRefused;
    if (name == "i2c-bus-error") return I2cFault::BusError;
    if (name == "i2c-arbitration") return I2cFault::ArbitrationLost;
    return I2cFault::NoInterrupt;   // i2c-silent
}

class Runner : public RunControls {
public:
    explicit Runner(const RunOptions& o)
        : o_(o), board_(load(o.image)), telemetry_(rotorfw(board_)), pacer_(o.pace, o.clock ? *o.clock : steadyClock())
    {
        const auto& actions = o_.scenario.actions;
        if (auto n = std::count_if(actions.begin(), actions.end(), [](const Action& a) { return a.kind == Action::Snapshot; });
            n > kMostSnapshots)
            throw InputError(std::to_string(n) + " snapshot actions, more than the " + std::to_string(kMostSnapshots) +
                             " pictures a run writes");
        board_.diagnostics().clear();
        board_.motor().setModel(o.motor);
        resetState_ = board_.saveState();
        resolve();
        overrideBySets();
        checkFolder(o_.outDir, o_.force);   // before the boot checkpoint is made
        start();
        watchInside();
        plan();
        files_ = std::make_unique<RunFiles>(o_.outDir, !o_.brief, o_.force);
        if (!o_.junit.empty())
            junit_ = std::make_unique<OutputFile>(o_.junit);
        if (!o_.traceFile.empty())
            traceOut_ = std::make_unique<OutputFile>(o_.traceFile);
        openStreams();
        auto due = board_.image().debug().find(kLoopDue);
        auto tick = board_.image().debug().find(kTickCounter);
        if (due && tick)
            loopWatch_ = {due->address, tick->address};
        markSeen();
    }

    RunResult go()
    {
        auto wallStart = std::chrono::steady_clock::now();
        for (Participant* p : o_.participants)
            p->begin(board_, *this);
        bool held = std::any_of(o_.participants.begin(), o_.participants.end(),
                                [](const Participant* p) { return p->holdsAtReset(); });
        if (board_.now() == 0 && !held && board_.runUntil("main", kResetToMain).reason == Stop::Symbol)
            mainAt_ = board_.seconds();
        if (start_ > 0)
            applyStartSets();
        restartSchedule();
        pacer_.restart(board_.now());
        for (;;) {
            Ticks now = board_.now();
            applyDue();
            if (trace_)
                trace_->sync();
            if (nextSample_ <= now + kDue) {
                observe();
                nextSample_ += samplePeriod();
            }
            if (nextCheck_ <= now + kDue) {
                checkDisplay();
                nextCheck_ += kDisplayCheck;
            }
            interrupted_ = interrupted();
            if (ended_ || interrupted_ || now + kDue >= end_ || faulted_)
                break;
            if (hold()) {   // the board stood still, or a debugger stepped it: all that is due is looked at again
                pacer_.restart(board_.now());
                continue;
            }
            Ticks until = std::min({end_, nextSample_, nextCheck_, next_ < steps_.size() ? steps_[next_].at : end_,
                                    vcdFrom_ > now ? vcdFrom_ : end_, vcdTo_ > now ? vcdTo_ : end_,
                                    traceEdge(now)});
            Stop stop = advance(pacer_.stretchEnd(now, until));
            if (stop.reason == Stop::DefaultHandler || stop.reason == Stop::Lockup)
                faulted_ = true;
            poll();
            if (pacer_.wait(board_.now(), [this] { return poll(), interrupted() || hold(); }))
                pacer_.restart(board_.now());
        }
        if (!lastSampleAt_ || board_.now() > Clock::fromSeconds(*lastSampleAt_) + kDue)
            observe();
        if (o_.openEnded && !o_.until && !ended_ && !faulted_ && board_.now() + kDue >= end_)
            note("the run reached " + Clock::format(end_) + " (24 h), the longest a run simulates, and ends");
        for (Expectation& e : expectations_)
            judge(e, true);
        picture("end");
        if (waves_)
            waves_->finish();
        RunResult r = finish(std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
        for (Participant* p : o_.participants)
            p->finish(board_, r.exitCode);
        return r;
    }

    void act(Action a) override
    {
        if (a.kind == Action::Expect)
            throw ScenarioError(a.where + ": an expectation belongs in the scenario, with its time");
        a.time = board_.seconds();
        Step s{board_.now(), a, ""};
        if (a.kind == Action::Set) {
            try {
                Variable v = variable(board_, a.name);
                values_.push_back({v, encodeValue(board_.image().debug(), v, a.setValue)});
            } catch (const std::exception& e) {
                throw ScenarioError(a.where + ": " + e.what());
            }
            s.value = values_.size() - 1;
        }
        apply(s);
        if (a.kind == Action::Tap) {
            a.kind = Action::Release;
            Step release{board_.now() + Clock::fromSeconds(a.hold), a, ""};
            auto at = std::upper_bound(steps_.begin() + long(next_), steps_.end(), release,
                                       [](const Step& x, const Step& y) { return x.at < y.at; });
            steps_.insert(at, release);
        }
    }

    // Asked for from outside (a debugger, the live board): written in a brief run too.
    std::string snapshot(const std::string& name) override
    {
        if (snapshots_ == kMostSnapshots) {
            if (!snapshotsFull_)
                note("snapshot at " + Clock::format(board_.now()) + ": a run writes at most " +
                     std::to_string(kMostSnapshots) + " snapshots; this one and those after it are not written");
            snapshotsFull_ = true;
            return "";
        }
        ++snapshots_;
        std::string file = files_->picture(board_.oled(), board_.seconds(), name);
        snapshotList_.push_back(file + " at " + Clock::format(board_.now()));
        return files_->path(file);
    }

    void reset() override
    {
        // A fault of the board's surroundings outlives its reset; a timed one ends.
        HallLines::Hold held[3];
        for (int line = 0; line < 3; ++line)
            held[line] = board_.hall().held(line);
        board_.restoreState(resetState_);
        for (const std::string& name : std::set<std::string>(faultsOn_))
            fault(name, true);
        for (int line = 0; line < 3; ++line)
            board_.hall().hold(line, held[line]);
        if (o_.seed)
            board_.joystick().seed(*o_.seed);
        start_ = 0;
        samples_.clear();
        figures_ = {};
        lastSampleAt_.reset();
        markers_.clear();
        lastLineAt_.reset();
        loopStarted_ = loopWatched_ = false;
        longestStall_ = 0;
        startSetsDone_ = false;
        values_.clear();
        settings_.clear();
        expectations_.clear();
        begun_.clear();
        resolve();   // the expectations afresh
        screen_.clear();
        if (waves_)
            waves_->finish();
        files_->restart();
        watchInside();
        openStreams();
        markSeen();
        restartSchedule();
    }

    void end() override { ended_ = true; }

    std::vector<std::string> faultsOn() const override
    {
        std::vector<std::string> on(faultsOn_.begin(), faultsOn_.end());
        for (std::string& f : board_.hall().faults())
            on.push_back(std::move(f));
        return on;
    }

private:
    bool hold()
    {
        bool held = false;
        for (Participant* p : o_.participants)
            held = p->hold(board_) || held;
        return held;
    }

    void poll()
    {
        for (Participant* p : o_.participants)
            p->poll(board_);
    }

    // The scenario's snapshots, the start-up screens and the end: none in a brief run.
    void picture(const std::string& name)
    {
        if (!o_.brief)
            snapshot(name);
    }

    Stop advance(Ticks until)
    {
        Stop stop{Stop::Time, ""};
        for (Participant* p : o_.participants)
            if (p->advance(board_, until, stop))
                return stop;
        return board_.runFor(double(until - board_.now()) / Clock::kTicksPerSecond);
    }

    void applyDue()
    {
        for (; next_ < steps_.size() && steps_[next_].at <= board_.now() + kDue && !ended_; ++next_)
            apply(steps_[next_]);
    }

    Ticks samplePeriod() const { return Clock::fromSeconds(1.0 / o_.rate); }

    // Samples and display checks lie on grids from reset, so that a run
    // resumed from a checkpoint stops its slices where the run that saved it
    // did: the emulator's timing depends on where slices end. A checkpoint is
    // taken where a slice ended, a few cycles past its grid point; that point
    // is still due, as it was in the run that saved it.
    void restartSchedule()
    {
        auto onGrid = [this](Ticks period) {
            return (board_.now() - std::min(board_.now(), kSliceOvershoot) + period - 1) / period * period;
        };
        nextSample_ = onGrid(samplePeriod());
        nextCheck_ = onGrid(kDisplayCheck);
        next_ = size_t(std::lower_bound(steps_.begin(), steps_.end(), board_.now(),
                                        [](const Step& s, Ticks t) { return s.at < t; }) - steps_.begin());
    }

    // --profile and --coverage, from the run's start (afresh after a reset).
    void watchInside()
    {
        if (profiler_)
            observe(profiler_.get(), false);
        if (coverage_)
            observe(coverage_.get(), false);
        if (o_.profile)
            observe((profiler_ = std::make_unique<Profiler>(board_.image(), board_.core())).get(), true);
        if (o_.coverage)
            observe((coverage_ = std::make_unique<Coverage>(board_.image().path())).get(), true);
    }

    // Puts `o` among the observers the core tells what it runs, or takes it off.
    void observe(CoreObserver* o, bool on)
    {
        if (on)
            observers_.add(o);
        else
            observers_.remove(o);
        board_.core().setObserver(observers_.toTell());
    }

    void writeInside(Summary& s)
    {
        auto write = [&](const std::string& kind, const std::string& file, const std::string& text) {
            files_->write(file, text);
            s.files[kind] = file;
        };
        if (profiler_) {
            ProfileResult p = profiler_->result(board_.core().cycles());
            write("profile", "profile.txt", formatProfile(p, s.simulated));
            write("profile_folded", "profile.folded", formatFolded(p));
        }
        if (coverage_)
            write("coverage", "coverage.info", formatLcov(coverage_->result()));
    }

    void openStreams()
    {
        writeCsvHeader(files_->csv());
        trace_.reset();   // the observers off the board, the last put on first, before the new ones go on
        waves_.reset();
        if (!o_.brief)
            waves_ = std::make_unique<Waveforms>(board_, files_->vcd(), vcdFrom_, vcdTo_);
        if (traceOut_) {
            traceOut_->empty();
            Ticks to = o_.traceTo ? Clock::fromSeconds(*o_.traceTo) : UINT64_MAX;
            trace_ = std::make_unique<Trace>(board_, traceOut_->stream(),
                                             TraceWindow{Clock::fromSeconds(o_.traceFrom.value_or(0)), to},
                                             o_.traceLimit, o_.note,
                                             [this](CoreObserver* o, bool on) { observe(o, on); });
        }
    }

    // The next edge of the trace's window: the run stops there to switch its watch on or off.
    Ticks traceEdge(Ticks now) const
    {
        if (!trace_)
            return end_;
        const TraceWindow& w = trace_->window();
        return w.from > now ? w.from : w.to > now ? std::min(w.to, end_) : end_;
    }

    // The timeline's end: the limits the run broke, at its end, and the file in its place.
    void finishTrace(Summary& s)
    {
        for (const std::string& line : brokenLimits(s, o_.limits))
            trace_->breach(board_.now(), "limit broken: " + line);
        trace_->finish({{"exit_status", s.exitStatus}});
        traceOut_->commit();
        s.files["trace"] = o_.traceFile;
        const TraceEvents& events = trace_->events();
        s.trace = Summary::TraceCount{events.events(), events.limit(), events.cut()};
    }

    void markSeen()
    {
        serialSeen_ = board_.serial().text().size();
        bytesSeen_ = board_.serial().bytes().size();
        reportsSeen_ = board_.diagnostics().reports().size();
        shootThroughsSeen_ = board_.bridge().shootThroughs().size();
        board_.motor().meter().restart();
        if (!board_.serial().bytes().empty())
            lastLineAt_ = double(start_) / Clock::kTicksPerSecond;
    }

    static Board load(const std::string& image)
    {
        try {
            return Board(image);
        } catch (const LoadError& e) {
            throw InputError(e.what());
        }
    }

    // The telemetry's fields, and main: an image of another firmware stops here.
    static Telemetry rotorfw(const Board& board)
    {
        try {
            board.image().symbol("main");
            return Telemetry(board);
        } catch (const LoadError& e) {
            throw InputError(std::string(e.what()) + " (rotorsim runs rotorfw images built with -g)");
        }
    }

    // Each set's variable and value and each expectation's variable, checked against the image.
    void resolve()
    {
        auto resolveOne = [this](const Action& a) {
            try {
                if (a.kind == Action::Set) {
                    Variable v = variable(board_, a.name);
                    values_.push_back({v, encodeValue(board_.image().debug(), v, a.setValue)});
                } else if (a.kind == Action::Expect) {
                    if (a.check == Action::Display && !font_)
                        font_ = std::make_unique<PanelText>(board_);
                    expectations_.emplace_back(a, board_, font_.get());
                }
            } catch (const std::exception& e) {
                throw InputError(a.where + ": " + e.what());
            }
        };
        for (const Action& a : o_.sets)
            resolveOne(a);
        startSets_ = values_.size();
        for (const Action& a : o_.scenario.actions)
            resolveOne(a);
    }

    // From reset, a checkpoint given, or the cached boot checkpoint.
    void start()
    {
        std::string from = o_.startFrom;
        bool boot = from.empty() && !o_.fromReset && (o_.fromBoot || startsAfterBoot(o_));
        if (boot)
            boot = !loadBootCheckpoint(board_, o_.image, o_.cacheDir.empty() ? defaultCacheDir() : o_.cacheDir, o_.note,
                                       o_.info)
                        .empty();
        else if (!from.empty())
            try {
                loadCheckpoint(board_, from);
            } catch (const CheckpointError& e) {
                throw InputError(e.what());
            }
        if (boot)
            info("from the boot checkpoint at " + Clock::format(board_.now()) + " (--from-reset runs the start-up)");
        if (o_.seed)
            board_.joystick().seed(*o_.seed);
        start_ = board_.now();
    }

    void note(const std::string& text) const
    {
        if (o_.note)
            o_.note(text);
    }

    void info(const std::string& text) const
    {
        if (o_.info)
            o_.info(text);
    }

    void plan()
    {
        RunPlan p = planRun(o_, start_, expectations_, startSets_);
        steps_ = std::move(p.steps);
        faultWindows_ = faultWindows(actions(), std::numeric_limits<double>::infinity());
        end_ = p.end;
        vcdFrom_ = p.vcdFrom;
        vcdTo_ = p.vcdTo;
        if (p.skipped)
            note(std::to_string(p.skipped) + " scenario actions lie before the checkpoint's time (" +
                 Clock::format(start_) + ") and are skipped (an expectation among them fails)");
    }

    void apply(const Step& s)
    {
        if (s.expectation >= 0) {
            Expectation& e = expectations_[size_t(s.expectation)];
            if (s.at == e.from() && !e.done() && !begun_.count(s.expectation)) {
                begun_.insert(s.expectation);
                e.begin(board_);
            } else {
                judge(e, false);
            }
            return;
        }
        if (!s.checkpoint.empty()) {
            try {
                saveCheckpoint(board_, s.checkpoint);
            } catch (const CheckpointError& e) {
                throw InputError(e.what());
            }
            info("checkpoint at " + Clock::format(board_.now()) + ": " + s.checkpoint);
            return;
        }
        const Action& a = s.action;
        Joystick::Key key = Joystick::Key(int(a.key));
        bool endsATap = a.kind == Action::Release && a.text.rfind("release", 0) != 0;
        if (!endsATap)
            mark(a.text);
        if (trace_ && !endsATap)
            trace_->action(a.text);
        switch (a.kind) {
        case Action::Press:
        case Action::Tap: board_.joystick().press(key, a.bounce); break;
        case Action::Release: board_.joystick().release(key, a.bounce); break;
        case Action::Seed: board_.joystick().seed(a.seed); break;
        case Action::Load:
            load_ = a.value;
            figures_.load(board_.seconds(), a.value);
            if (!stalled_)
                board_.motor().setLoadTorque(a.value);
            break;
        case Action::Temperature: board_.lm75().setTemperature(a.value); break;
        case Action::Fault: fault(a.name, a.on); break;
        case Action::Hall: hallFault(a); break;
        case Action::Stall:
            stalled_ = true;
            board_.motor().setLoadTorque(kStallTorque);
            break;
        case Action::Free:
            stalled_ = false;
            board_.motor().setLoadTorque(load_);
            break;
        case Action::Snapshot: picture(a.name.empty() ? "snapshot" : a.name); break;
        case Action::Set: write(s.value, a, board_.seconds()); break;
        case Action::Expect: break;
        case Action::End: ended_ = true; break;
        }
    }

    void judge(Expectation& e, bool ended)
    {
        e.finish(board_, ended);
        if (ExpectationOutcome out = e.outcome(); trace_ && e.done() && !out.passed)
            trace_->breach(std::min(board_.now(), e.to()), "expectation failed: " + out.text + " (" + out.message + ")");
    }

    // Writes value `i` unless a --set wins over it, and says so in the summary.
    void write(size_t i, const Action& a, std::optional<double> at)
    {
        auto over = overriddenBy_.find(i);
        settings_.push_back({a.name, a.setValue, a.where, at, over == overriddenBy_.end() ? "" : over->second});
        if (over == overriddenBy_.end())
            writeValue(board_, values_[i].first, values_[i].second);
    }

    // The --set values: at once from a checkpoint; from reset once the main loop
    // runs, after the firmware's start-up has written its own values.
    void applyStartSets()
    {
        for (size_t i = 0; i < startSets_; ++i)
            write(i, o_.sets[i], std::nullopt);
        startSetsDone_ = true;
    }

    // The command line wins: a scenario file's set of a variable that a --set
    // also writes is not written (the summary names the last such --set). The
    // values keep their numbers when the board is reset.
    void overrideBySets()
    {
        size_t value = startSets_;
        for (const Action& a : o_.scenario.actions) {
            if (a.kind != Action::Set)
                continue;
            size_t i = value++;
            for (size_t j = 0; j < startSets_ && a.line > 0; ++j)
                if (values_[j].first.address == values_[i].first.address && values_[j].first.type == values_[i].first.type)
                    overriddenBy_[i] = o_.sets[j].where;
            if (overriddenBy_.count(i))
                info(a.where + ": set " + a.name + " " + a.setValue + " is not written: " + overriddenBy_[i] +
                     " wins over the scenario's line");
        }
    }

    // The plot's marker: the action without its options, those at one time together.
    void mark(const std::string& text)
    {
        std::string label;
        std::istringstream words(text);
        for (std::string w; words >> w && w != "bounce" && w != "hold" && w != "within" && w != "for";)
            label += (label.empty() ? "" : " ") + w;
        if (!markers_.empty() && markers_.back().first == board_.seconds())
            markers_.back().second += ", " + label;
        else
            markers_.push_back({board_.seconds(), label});
    }

    void fault(const std::string& name, bool on)
    {
        if (name.rfind("hall-", 0) == 0) {
            int line = name.back() - 'a';
            if (on)
                board_.hall().stick(line);
            else
                board_.hall().hold(line, HallLines::Free);
            return;
        }
        if (on)
            faultsOn_.insert(name);
        else
            faultsOn_.erase(name);
        for (const char* other : kFaultNames)
            if (name != other && std::string(other).rfind("i2c-", 0) == 0)
                faultsOn_.erase(other);   // one I2C fault at a time
        board_.i2c().setFault(on ? i2cFault(name) : I2cFault::None);
    }

    void hallFault(const Action& a)
    {
        HallLines& hall = board_.hall();
        switch (a.hall) {
        case Action::HallHigh: hall.hold(a.hallLine, HallLines::High); break;
        case Action::HallLow: hall.hold(a.hallLine, HallLines::Low); break;
        case Action::HallFree: hall.hold(a.hallLine, HallLines::Free); break;
        case Action::HallPattern: hall.force(a.hallLine, a.window); break;
        case Action::HallPulses: hall.pulse(a.hallLine, a.rate, a.width, a.window); break;
        }
    }

    // How late the 10 ms task is, in simulated time from the instant its due
    // tick named when it was armed, as the tick counts or as it would have
    // counted on from the sample before, whichever is sooner: a busy loop, a
    // tick that fell behind and a tick counter set back (every task then waits
    // for it) all show as a stall.
    void watchLoop()
    {
        if (loopWatch_.empty())
            return;
        uint32_t due = board_.read32(loopWatch_[0]), tick = board_.read32(loopWatch_[1]);
        double now = board_.seconds();
        loopStarted_ = loopStarted_ || due != 0;
        if (!loopStarted_)
            return;
        if (!loopWatched_ || due != watchedDue_) {
            double ahead = int32_t(due - tick);
            if (loopWatched_)
                ahead = std::min(ahead, int32_t(due - watchedTick_) - (now - watchedAt_) / kTickSeconds);
            watchedDue_ = due;
            dueAt_ = now + ahead * kTickSeconds;
        }
        loopWatched_ = true;
        watchedTick_ = tick;
        watchedAt_ = now;
        longestStall_ = std::max(longestStall_, now - dueAt_);
    }

    void observe()
    {
        Sample s = telemetry_.sample(board_, stalled_ ? kStallTorque : load_);
        figures_.sample(s);
        lastSampleAt_ = s.time;
        if (o_.keepSamples || judgesFaultAt(faultWindows_, s.time))
            samples_.push_back(s);
        watchLoop();
        if (!startSetsDone_ && loopStarted_)
            applyStartSets();
        for (Expectation& e : expectations_)
            e.during(board_);
        writeCsvRow(files_->csv(), s);
        if (waves_)
            waves_->sync();
        const std::string& text = board_.serial().text();
        if (text.size() > serialSeen_) {
            std::string fresh = text.substr(serialSeen_);
            serialSeen_ = text.size();
            fresh.erase(std::remove(fresh.begin(), fresh.end(), '\r'), fresh.end());
            files_->serial() << fresh << std::flush;
            if (o_.serial)
                o_.serial(fresh);
        }
        if (o_.progress)
            o_.progress(double(board_.now() - start_) / double(end_ - start_));
    }

    // A snapshot of each screen that stays unchanged for a while: the start-up screens.
    void checkDisplay()
    {
        if (loopStarted_ || !board_.oled().displayOn())
            return;
        std::string text = board_.oled().text();
        if (text != screen_) {
            screen_ = std::move(text);
            screenSince_ = board_.now();
            screenTaken_ = false;
        } else if (!screenTaken_ && board_.now() - screenSince_ >= kStableScreen) {
            screenTaken_ = true;
            picture("screen");
        }
    }

    RunResult finish(double wall)
    {
        RunResult r;
        Summary& s = r.summary;
        s.scenario = o_.name;
        s.image = board_.image().path();
        s.imageHash = imageIdentity(board_.image());
        s.motor = motorModelWord(board_.motor().model());
        s.startedFrom = double(start_) / Clock::kTicksPerSecond;
        s.simulated = double(board_.now() - start_) / Clock::kTicksPerSecond;
        s.wall = wall;
        s.coreHz = board_.coreHz();
        s.stackBytes = board_.initialSp() - board_.stackLowWater();
        s.mainAt = mainAt_;
        figures_.finish(s);
        phaseFigures(s);
        s.shootThroughs = board_.bridge().shootThroughs().size() - shootThroughsSeen_;
        const auto& bytes = board_.serial().bytes();
        s.serialBytes = bytes.size() - bytesSeen_;
        s.framingErrors = size_t(std::count_if(bytes.begin() + std::ptrdiff_t(bytesSeen_), bytes.end(),
                                               [](const SerialHost::Byte& b) { return b.framingError; }));
        const auto& reports = board_.diagnostics().reports();
        for (size_t i = reportsSeen_; i < reports.size(); ++i) {
            const Report& rep = reports[i];
            std::string line = Clock::format(rep.time) + ": " + toString(rep.kind) + ": " + rep.text;
            bool fault = rep.kind == ReportKind::Fault || rep.kind == ReportKind::DefaultHandler;
            (fault ? s.faults : s.reports).push_back(line);
        }
        s.interruptShare = double(board_.handlerTicks()) / double(board_.now() - start_);
        if (loopWatched_)
            s.longestStall = longestStall_;
        s.loopWatchable = !loopWatch_.empty();
        r.serialLines = serialLines();
        for (const SerialLine& line : r.serialLines) {
            if (lastLineAt_)
                s.longestReportGap = std::max(s.longestReportGap.value_or(0), line.time - *lastLineAt_);
            lastLineAt_ = line.time;
        }
        if (lastLineAt_)
            s.longestReportGap = std::max(s.longestReportGap.value_or(0), board_.seconds() - *lastLineAt_);
        for (const Expectation& e : expectations_)
            s.expectations.push_back(e.outcome());
        s.snapshots = snapshotList_;
        s.settings = settings_;
        if (interrupted_)
            s.interrupted = interruptName();
        s.exitStatus = r.exitCode = interrupted_ ? kInterruptedExit : exitStatus(s, o_.limits);
        if (trace_)
            finishTrace(s);

        if (o_.plot && !o_.brief)
            files_->plot(o_.name, markers_, o_.note);
        writeInside(s);
        if (junit_) {
            s.files["junit"] = o_.junit;
            junit_->stream() << junitXml({runSuite(s, o_.limits)});
        }
        files_->finish(format(s, o_.limits), formatJson(s, o_.limits));
        if (junit_)
            junit_->commit();
        r.samples = std::move(samples_);
        return r;
    }

    // The phase currents as the motor measured them, and the faults' figures.
    std::vector<Action> actions() const
    {
        std::vector<Action> list;
        for (const Step& step : steps_)
            if (step.checkpoint.empty() && step.expectation < 0)
                list.push_back(step.action);
        return list;
    }

    void phaseFigures(Summary& s)
    {
        const PhaseMeter& m = board_.motor().meter();
        auto seconds = [](Ticks t) { return double(t) / Clock::kTicksPerSecond; };
        s.ratedAmps = m.ratedAmps();
        s.peakAmps = m.peakAmps();
        s.peakAt = seconds(m.peakAt());
        for (const PhaseMeter::Span& a : m.aboveRated())
            s.aboveRated.push_back({seconds(a.from), seconds(a.to), a.charge});
        s.chargeAbove = m.chargeAbove();
        std::vector<Span> drives;
        for (const PhaseMeter::Span& d : m.drives())
            drives.push_back({seconds(d.from), seconds(d.to)});
        faultFigures(samples_, faultWindows(actions(), board_.seconds()), drives,
                     board_.motor().parameters().polePairs, s);
    }

    std::vector<SerialLine> serialLines()
    {
        std::vector<SerialLine> lines;
        const auto& bytes = board_.serial().bytes();
        bool fresh = true;   // the firmware ends a line with LF CR
        for (size_t i = bytesSeen_; i < bytes.size(); ++i) {
            char c = bytes[i].framingError ? 0 : char(bytes[i].value);
            if (fresh)
                lines.push_back({double(bytes[i].start) / Clock::kTicksPerSecond, ""});
            fresh = c == '\r';
            if (bytes[i].framingError)
                lines.back().text += SerialHost::kFramingErrorMark;
            else if (c != '\n' && c != '\r')
                lines.back().text += c;
        }
        return lines;
    }

    const RunOptions& o_;
    Board board_;
    Telemetry telemetry_;
    Pacer pacer_;
    bool interrupted_ = false;   // by SIGINT or SIGTERM
    std::vector<std::pair<Variable, std::vector<uint8_t>>> values_;   // the --set values, then the scenario's
    size_t startSets_ = 0;
    std::map<size_t, std::string> overriddenBy_;   // a scenario line's value: the --set that wins over it
    std::vector<Setting> settings_;
    bool startSetsDone_ = false;
    std::unique_ptr<PanelText> font_;
    std::vector<Expectation> expectations_;
    std::set<int> begun_;
    MotorFigures figures_;
    std::vector<std::pair<double, std::string>> markers_;   // the plot's, one an action
    std::optional<double> lastLineAt_;   // s: the start of the last report line
    Ticks start_ = 0, end_ = 0, vcdFrom_ = 0, vcdTo_ = 0;
    std::vector<Step> steps_;
    std::unique_ptr<RunFiles> files_;
    std::unique_ptr<OutputFile> junit_;
    size_t next_ = 0;
    Ticks nextSample_ = 0, nextCheck_ = 0;
    std::vector<uint8_t> resetState_;
    std::set<std::string> faultsOn_;
    std::unique_ptr<Waveforms> waves_;
    CoreObservers observers_;   // outlives the trace, which takes itself off as it goes
    std::unique_ptr<Profiler> profiler_;
    std::unique_ptr<Coverage> coverage_;
    std::unique_ptr<OutputFile> traceOut_;
    std::unique_ptr<Trace> trace_;
    std::vector<uint32_t> loopWatch_;   // addresses of the task's due tick and of the tick counter
    std::vector<Sample> samples_;   // with keepSamples, else those the fault figures judge
    std::vector<FaultWindow> faultWindows_;
    std::optional<double> lastSampleAt_;   // s from reset
    std::optional<double> mainAt_;
    double load_ = 0;
    bool stalled_ = false, ended_ = false, faulted_ = false;
    double longestStall_ = 0;    // s
    uint32_t watchedDue_ = 0, watchedTick_ = 0;   // the task's due tick and the tick counter as last seen
    double watchedAt_ = 0;       // s from reset: when
    double dueAt_ = 0;           // s from reset: when the task was due
    bool loopStarted_ = false, loopWatched_ = false;
    std::string screen_;
    Ticks screenSince_ = 0;
    bool screenTaken_ = true;
    int snapshots_ = 0;
    bool snapshotsFull_ = false;
    std::vector<std::string> snapshotList_;
    size_t serialSeen_ = 0, bytesSeen_ = 0, reportsSeen_ = 0, shootThroughsSeen_ = 0;
};

}  // namespace

RunResult run(const RunOptions& options) { return Runner(options).go(); }

}  // namespace sim::tool
