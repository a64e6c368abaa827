// The board's timeline as Trace Event JSON (TraceEvents) within a time window:
// a track per exception (entry to return, nesting and tail-chains as the core
// takes them, with the time each waited since it became pending), the main
// line's tasks (each entry of a task function of the image to its return),
// the bridge's gate settings as the firmware writes them (a commutation when
// the set of switching gates changes), Hall edges, I2C frames (START to STOP
// with address and bytes), UART bytes as the line carries them, scenario
// actions, and the board's reports and the run's broken limits.
//
// Spans that began before the window are left out; spans still open at its
// end are not drawn either.
#pragma once

#include "Board.h"
#include "ChainedHook.h"
#include "TraceEvents.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sim::tool {

struct TraceWindow {
    Ticks from = 0, to = UINT64_MAX;
};

class Trace : private CoreObserver {
public:
    // Installs its observers on the board; `note` hears of the cut once;
    // `observe` puts the trace among those the core tells what it runs, or takes it off.
    Trace(Board& board, std::ostream& out, TraceWindow window, size_t limit, std::function<void(const std::string&)> note,
          std::function<void(CoreObserver*, bool)> observe);
    ~Trace();   // puts the board's observers back as they were (its hooks, as they end)
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Brings the UART bytes and reports up to now; call it often and at the window's edges.
    void sync();
    void action(const std::string& text);
    // A broken limit or a failed expectation, at the time it was judged.
    void breach(Ticks at, const std::string& text);
    void finish(TraceEvents::Args other = TraceEvents::Args::object());

    const TraceEvents& events() const { return *events_; }
    const TraceWindow& window() const { return window_; }

private:
    struct Open {
        int exception;
        Ticks from;
        std::optional<Ticks> pendingSince;
        TraceEvents::Args args;
    };
    struct Task {
        std::string name;
        Ticks from = 0;
        uint32_t returnTo = 0;
    };
    struct I2cFrame {
        Ticks from = 0;
        std::string tokens;
        std::vector<std::string> bytes;
    };

    bool inWindow(Ticks t) const { return t >= window_.from && t < window_.to; }
    void watch(bool on);
    Ticks at(uint64_t cycle);
    void findTasks();
    void instruction(uint32_t pc, uint64_t cycle) override;
    void exceptionEntry(int exception, Entry how, uint64_t cycle) override;
    void exceptionReturn(int exception, uint64_t cycle) override;
    void asleep(uint64_t, uint64_t) override {}
    void idleRounds(const IdleRounds&) override {}   // no task is entered in a loop that changes nothing
    int track(std::optional<int>& id, const std::string& name);
    void pended();
    void gateWrite();
    std::array<double, 6> gateShares() const;
    void gateSettings();
    void hallEdge(int line, bool level);
    void i2cToken(const std::string& token);
    void serialBytes();
    void reports();
    std::string handlerName(int exception) const;

    Board& board_;
    TraceWindow window_;
    std::unique_ptr<TraceEvents> events_;
    std::function<void(const std::string&)> note_;
    std::function<void(CoreObserver*, bool)> observe_;
    std::optional<int> mainLine_, bridge_, hall_, i2c_, uart_, scenario_, limits_;
    std::array<std::optional<int>, Exceptions::kCount> exceptionTrack_;
    std::array<std::optional<Ticks>, Exceptions::kCount> pendingSince_;
    std::vector<Open> active_;   // the exceptions entered in the window, innermost last
    std::vector<uint8_t> taskAt_;   // by halfword of flash: 1 + the task whose entry it is, or 0
    std::vector<std::string> taskNames_;
    std::optional<Task> task_;   // the main line's task under way
    bool watching_ = false;
    struct Anchor {
        Ticks time;        // the board's
        uint64_t cycles;   // the core's count then
        Ticks perCycle;    // ticks a core cycle since
    } anchor_{};
    bool clockChanged_ = false;           // the anchor holds until the next slice
    std::array<double, 6> gates_{};   // each gate's share of a timer cycle it conducts, as last written
    std::optional<Ticks> gateWriteAt_;   // a write whose settings are not yet looked at
    I2cFrame frame_;
    size_t serialSeen_ = 0, reportsSeen_ = 0;
    bool finished_ = false;
    ChainedHook<> gatesHook_, changeHook_;   // last: off the board before what they call goes
    ChainedHook<uint32_t> clockHook_;
    ChainedHook<const std::string&> i2cHook_;
    ChainedHook<int, bool> hallHook_;
};

}  // namespace sim::tool
