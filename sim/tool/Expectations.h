// A scenario's expectations, checked while the run goes: text on the serial
// line within a window, a variable's value within a range at an instant or
// over a window, text on the display at an instant.
#pragma once

#include "PanelText.h"
#include "Scenario.h"
#include "Summary.h"
#include "Variables.h"

#include <memory>
#include <optional>

namespace sim::tool {

class Expectation {
public:
    // Throws LoadError when the image has no such variable or font.
    Expectation(const Action& action, Board& board, const PanelText* font);

    Ticks from() const { return from_; }
    Ticks to() const { return to_; }
    bool done() const { return done_; }

    void begin(Board& board);
    // At each telemetry sample inside the window.
    void during(Board& board);
    // At the window's end, or at the run's end; `ended` says the run ended first.
    void finish(Board& board, bool ended);

    ExpectationOutcome outcome() const;

private:
    void check(Board& board);
    std::string value(double v) const;

    Action a_;
    Ticks from_, to_;
    std::optional<Variable> variable_;
    const DebugInfo* debug_;
    const PanelText* font_;
    bool begun_ = false, done_ = false, passed_ = false;
    size_t serialFrom_ = 0;
    std::string seen_;
    // Range: the values seen over the window and the first one outside.
    double lowest_ = 0, highest_ = 0;
    std::optional<std::pair<double, double>> firstOut_;   // time, value
};

}  // namespace sim::tool
