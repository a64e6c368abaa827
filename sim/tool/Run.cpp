#include "Run.h"

#include "Checkpoint.h"
#include "Plot.h"
#include "Waveforms.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace sim::tool {

namespace {

// The main loop re-arms the 10 ms task's due tick (in SysTick_cntr's ms) each
// time it runs it; a tick counter past it means the loop is late.
constexpr const char* kLoopDue = "cnt_5ms";
constexpr const char* kTickCounter = "SysTick_cntr";
const Ticks kDisplayCheck = Clock::fromSeconds(0.050);
const Ticks kStableScreen = Clock::fromSeconds(1.0);   // unchanged this long: a screen worth a snapshot
constexpr double kResetToMain = 0.1;                    // s the reset path may take
const Ticks kDue = 16;                                 // ticks of rounding in a time-limited run
constexpr double kStallTorque = 1.0;                   // N m: holds the rotor against the motor's torque

I2cFault i2cFault(const std::string& name)
{
    if (name == "i2c-absent") return I2cFault::DeviceAbsent;
    if (name == "i2c-nack") return I2cFault::DataRefused;
    if (name == "i2c-bus-error") return I2cFault::BusError;
    if (name == "i2c-arbitration") return I2cFault::ArbitrationLost;
    return I2cFault::NoInterrupt;   // i2c-silent
}

// A timed thing to do: a scenario action, the release of a tap, or a checkpoint.
struct Step {
    Ticks at;
    Action action;
    std::string checkpoint;   // set for a checkpoint
};

class Runner : public RunControls {
public:
    explicit Runner(const RunOptions& o) : o_(o), board_(load(o.image))
    {
        board_.diagnostics().clear();
        resetState_ = board_.saveState();
        if (!o.startFrom.empty())
            try {
                loadCheckpoint(board_, o.startFrom);
            } catch (const CheckpointError& e) {
                throw InputError(e.what());
            }
        start_ = board_.now();
        plan();
        std::error_code error;
        std::filesystem::create_directories(o.outDir, error);
        if (error)
            throw InputError(o.outDir + ": cannot make the run's folder (" + error.message() + ")");
        removeOldSnapshots();
        openFiles();
        board_.motor().connectHall([this](int sensor, bool level) {
            hallLevel_[sensor] = level;
            if (!hallStuck_[sensor])
                driveHall(sensor, level);
        });
        auto due = board_.image().find(kLoopDue);
        auto tick = board_.image().find(kTickCounter);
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
        restartSchedule();
        for (;;) {
            Ticks now = board_.now();
            applyDue();
            if (nextSample_ <= now + kDue) {
                observe();
                nextSample_ += samplePeriod();
            }
            if (nextCheck_ <= now + kDue) {
                checkDisplay();
                nextCheck_ += kDisplayCheck;
            }
            if (ended_ || now + kDue >= end_ || faulted_)
                break;
            Ticks until = std::min({end_, nextSample_, nextCheck_, next_ < steps_.size() ? steps_[next_].at : end_,
                                    vcdFrom_ > now ? vcdFrom_ : end_, vcdTo_ > now ? vcdTo_ : end_});
            Stop stop = advance(until);
            if (stop.reason == Stop::DefaultHandler || stop.reason == Stop::Lockup)
                faulted_ = true;
            for (Participant* p : o_.participants)
                p->poll(board_);
        }
        if (samples_.empty() || board_.now() > Clock::fromSeconds(samples_.back().time) + kDue)
            observe();
        snapshot("end");
        waves_->finish();
        RunResult r = finish(std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
        for (Participant* p : o_.participants)
            p->finish(board_, r.exitCode);
        return r;
    }

    void act(Action a) override
    {
        a.time = board_.seconds();
        Step s{board_.now(), a, ""};
        apply(s);
        if (a.kind == Action::Tap) {
            a.kind = Action::Release;
            Step release{board_.now() + Clock::fromSeconds(a.hold), a, ""};
            auto at = std::upper_bound(steps_.begin() + long(next_), steps_.end(), release,
                                       [](const Step& x, const Step& y) { return x.at < y.at; });
            steps_.insert(at, release);
        }
    }

    std::string snapshot(const std::string& name) override
    {
        char file[128];
        std::snprintf(file, sizeof file, "display-%02d-%s.png", ++snapshots_, name.c_str());
        board_.oled().writePng(path(file));
        snapshotList_.push_back(std::string(file) + " at " + Clock::format(board_.now()));
        return path(file);
    }

    void reset() override
    {
        board_.restoreState(resetState_);
        for (const std::string& name : std::set<std::string>(faultsOn_))
            fault(name, true);   // a fault of the board's surroundings outlives its reset
        start_ = 0;
        samples_.clear();
        loopStarted_ = loopWatched_ = false;
        longestStall_ = 0;
        screen_.clear();
        waves_->finish();
        openFiles();
        markSeen();
        restartSchedule();
    }

    void end() override { ended_ = true; }

    std::vector<std::string> faultsOn() const override { return {faultsOn_.begin(), faultsOn_.end()}; }

private:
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

    // Samples lie on a grid from reset, so that a run resumed from a
    // checkpoint samples at the same times as the run that saved it.
    void restartSchedule()
    {
        Ticks now = board_.now();
        nextSample_ = (now + samplePeriod() - 1) / samplePeriod() * samplePeriod();
        nextCheck_ = now;
        next_ = size_t(std::lower_bound(steps_.begin(), steps_.end(), now,
                                        [](const Step& s, Ticks t) { return s.at < t; }) - steps_.begin());
    }

    void openFiles()
    {
        csv_.close();
        serialFile_.close();
        vcdFile_.close();
        csv_.open(path("telemetry.csv"));
        serialFile_.open(path("serial.txt"));
        vcdFile_.open(path("waves.vcd"));
        if (!csv_ || !serialFile_ || !vcdFile_)
            throw InputError(o_.outDir + ": cannot write the run's files there");
        writeCsvHeader(csv_);
        waves_.reset();   // its observers off the board before the new one's go on
        waves_ = std::make_unique<Waveforms>(board_, vcdFile_, vcdFrom_, vcdTo_);
    }

    void markSeen()
    {
        serialSeen_ = board_.serial().text().size();
        bytesSeen_ = board_.serial().bytes().size();
        reportsSeen_ = board_.diagnostics().reports().size();
        shootThroughsSeen_ = board_.bridge().shootThroughs().size();
    }

    static Board load(const std::string& image)
    {
        try {
            return Board(image);
        } catch (const LoadError& e) {
            throw InputError(e.what());
        }
    }

    // A folder run again holds this run's pictures only.
    void removeOldSnapshots() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(o_.outDir)) {
            std::string file = entry.path().filename().string();
            if (file.rfind("display-", 0) == 0 && entry.path().extension() == ".png")
                std::filesystem::remove(entry.path());
        }
    }

    std::string path(const std::string& file) const { return (std::filesystem::path(o_.outDir) / file).string(); }

    void note(const std::string& text) const
    {
        if (o_.note)
            o_.note(text);
    }

    // The actions in time order, taps split into press and release, and the run's end.
    void plan()
    {
        size_t skipped = 0;
        for (const Action& a : o_.scenario.actions) {
            Ticks at = Clock::fromSeconds(a.time);
            if (at < start_) {
                ++skipped;
                continue;
            }
            steps_.push_back({at, a, ""});
            if (a.kind == Action::Tap) {
                Action release = a;
                release.kind = Action::Release;
                steps_.push_back({at + Clock::fromSeconds(a.hold), release, ""});
            }
        }
        for (const auto& [time, file] : o_.saveAt) {
            Action save{};
            save.time = time;
            if (Clock::fromSeconds(time) < start_)
                throw InputError("--save-at " + std::to_string(time) + " s: before the run's start at " +
                                 Clock::format(start_));
            steps_.push_back({Clock::fromSeconds(time), save, file});
        }
        std::stable_sort(steps_.begin(), steps_.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
        if (skipped)
            note(std::to_string(skipped) + " scenario actions lie before the checkpoint's time (" +
                 Clock::format(start_) + ") and are skipped");

        auto endAction = std::find_if(steps_.begin(), steps_.end(),
                                      [](const Step& s) { return s.checkpoint.empty() && s.action.kind == Action::End; });
        if (o_.until)
            end_ = Clock::fromSeconds(*o_.until);
        else if (endAction != steps_.end())
            end_ = endAction->at;
        else if (o_.openEnded)
            end_ = Clock::fromSeconds(kOpenEnd);
        else if (!steps_.empty())
            end_ = steps_.back().at + Clock::fromSeconds(kRunOnAfterLastAction);
        else
            end_ = std::max(start_, Clock::fromSeconds(kDefaultRunTime));
        if (end_ <= start_)
            throw InputError("the run ends at " + Clock::format(end_) + ", not after its start at " +
                             Clock::format(start_));

        Ticks firstAction = steps_.empty() ? start_ : steps_.front().at;
        vcdFrom_ = o_.vcdFrom ? Clock::fromSeconds(*o_.vcdFrom) : firstAction;
        vcdTo_ = o_.vcdTo ? Clock::fromSeconds(*o_.vcdTo) : vcdFrom_ + Clock::fromSeconds(kDefaultVcdSpan);
        if (vcdTo_ <= vcdFrom_)
            throw InputError("--vcd-to must come after --vcd-from");
    }

    void apply(const Step& s)
    {
        if (!s.checkpoint.empty()) {
            try {
                saveCheckpoint(board_, s.checkpoint);
            } catch (const CheckpointError& e) {
                throw InputError(e.what());
            }
            note("checkpoint at " + Clock::format(board_.now()) + ": " + s.checkpoint);
            return;
        }
        const Action& a = s.action;
        Joystick::Key key = Joystick::Key(int(a.key));
        switch (a.kind) {
        case Action::Press:
        case Action::Tap: board_.joystick().press(key, a.bounce); break;
        case Action::Release: board_.joystick().release(key, a.bounce); break;
        case Action::Load:
            load_ = a.value;
            if (!stalled_)
                board_.motor().setLoadTorque(a.value);
            break;
        case Action::Temperature: board_.lm75().setTemperature(a.value); break;
        case Action::Fault: fault(a.name, a.on); break;
        case Action::Stall:
            stalled_ = true;
            board_.motor().setLoadTorque(kStallTorque);
            break;
        case Action::Free:
            stalled_ = false;
            board_.motor().setLoadTorque(load_);
            break;
        case Action::Snapshot: snapshot(a.name.empty() ? "snapshot" : a.name); break;
        case Action::End: ended_ = true; break;
        }
    }

    void fault(const std::string& name, bool on)
    {
        if (on)
            faultsOn_.insert(name);
        else
            faultsOn_.erase(name);
        if (name.rfind("hall-", 0) == 0) {
            int sensor = name.back() - 'a';
            hallStuck_[sensor] = on;
            if (!on)
                driveHall(sensor, hallLevel_[sensor]);
            return;
        }
        for (const char* other : kFaultNames)
            if (name != other && std::string(other).rfind("i2c-", 0) == 0)
                faultsOn_.erase(other);   // one I2C fault at a time
        board_.i2c().setFault(on ? i2cFault(name) : I2cFault::None);
    }

    void driveHall(int sensor, bool level)
    {
        board_.gpio(Waveforms::kHallPort).drive(sensor, level);
        waves_->hall(sensor, level);
    }

    // How late the 10 ms task is now, once the loop has started.
    void watchLoop()
    {
        if (loopWatch_.empty())
            return;
        uint32_t due = board_.read32(loopWatch_[0]), tick = board_.read32(loopWatch_[1]);
        loopStarted_ = loopStarted_ || due != 0;
        if (loopStarted_) {
            loopWatched_ = true;
            longestStall_ = std::max(longestStall_, int32_t(tick - due));
        }
    }

    void observe()
    {
        Sample s = sample(board_);
        samples_.push_back(s);
        watchLoop();
        writeCsvRow(csv_, s);
        waves_->sync();
        const std::string& text = board_.serial().text();
        if (text.size() > serialSeen_) {
            std::string fresh = text.substr(serialSeen_);
            serialSeen_ = text.size();
            fresh.erase(std::remove(fresh.begin(), fresh.end(), '\r'), fresh.end());
            serialFile_ << fresh << std::flush;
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
            snapshot("screen");
        }
    }

    RunResult finish(double wall)
    {
        RunResult r;
        Summary& s = r.summary;
        s.simulated = double(board_.now() - start_) / Clock::kTicksPerSecond;
        s.wall = wall;
        s.coreHz = board_.coreHz();
        s.stackBytes = board_.initialSp() - board_.stackLowWater();
        s.mainAt = mainAt_;
        motorFigures(samples_, s);
        s.shootThroughs = board_.bridge().shootThroughs().size() - shootThroughsSeen_;
        const auto& reports = board_.diagnostics().reports();
        for (size_t i = reportsSeen_; i < reports.size(); ++i) {
            const Report& rep = reports[i];
            std::string line = Clock::format(rep.time) + ": " + toString(rep.kind) + ": " + rep.text;
            bool fault = rep.kind == ReportKind::Fault || rep.kind == ReportKind::DefaultHandler;
            (fault ? s.faults : s.reports).push_back(line);
        }
        s.interruptShare = double(board_.handlerTicks()) / double(board_.now() - start_);
        s.longestStall = loopWatched_ ? longestStall_ / 1000.0 : -1;
        r.exitCode = s.faults.empty() && s.shootThroughs == 0 ? 0 : 1;

        csv_.close();
        std::string why = plotTelemetry(path("telemetry.csv"), path("telemetry.png"), o_.name);
        if (!why.empty())
            note(why);
        std::ofstream summary(path("summary.txt"));
        summary << format(s);
        summary << "display snapshots:\n";
        for (const std::string& shot : snapshotList_)
            summary << "  " << shot << "\n";
        r.samples = std::move(samples_);
        r.serialLines = serialLines();
        return r;
    }

    std::vector<SerialLine> serialLines()
    {
        std::vector<SerialLine> lines;
        const auto& bytes = board_.serial().bytes();
        bool fresh = true;   // the firmware ends a line with LF CR
        for (size_t i = bytesSeen_; i < bytes.size(); ++i) {
            char c = char(bytes[i].value);
            if (fresh)
                lines.push_back({double(bytes[i].start) / Clock::kTicksPerSecond, ""});
            fresh = c == '\r';
            if (c != '\n' && c != '\r')
                lines.back().text += c;
        }
        return lines;
    }

    const RunOptions& o_;
    Board board_;
    Ticks start_ = 0, end_ = 0, vcdFrom_ = 0, vcdTo_ = 0;
    std::vector<Step> steps_;
    size_t next_ = 0;
    Ticks nextSample_ = 0, nextCheck_ = 0;
    std::vector<uint8_t> resetState_;
    std::set<std::string> faultsOn_;
    std::ofstream csv_, serialFile_, vcdFile_;
    std::unique_ptr<Waveforms> waves_;
    std::vector<uint32_t> loopWatch_;   // addresses of the task's due tick and of the tick counter
    std::vector<Sample> samples_;
    double mainAt_ = -1;
    bool hallLevel_[3] = {}, hallStuck_[3] = {};
    double load_ = 0;
    bool stalled_ = false, ended_ = false, faulted_ = false;
    int32_t longestStall_ = 0;   // ms
    bool loopStarted_ = false, loopWatched_ = false;
    std::string screen_;
    Ticks screenSince_ = 0;
    bool screenTaken_ = true;
    int snapshots_ = 0;
    std::vector<std::string> snapshotList_;
    size_t serialSeen_ = 0, bytesSeen_ = 0, reportsSeen_ = 0, shootThroughsSeen_ = 0;
};

}  // namespace

RunResult run(const RunOptions& options) { return Runner(options).go(); }

}  // namespace sim::tool
