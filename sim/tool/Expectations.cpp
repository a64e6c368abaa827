/*
 * Judges one expectation over its time window and words the result. The constructor resolves the
 * variable, begin() opens the window, during() takes readings of a range, finish() settles what is
 * still open, and outcome() turns the stored state into a message. A display check, or a range
 * with no window, is settled in begin() already; done_ then keeps the later calls from changing
 * it.
 */
#include "Expectations.h"

#include <algorithm>
#include <cstdio>

namespace sim::tool {

namespace {

constexpr size_t kSeenText = 120;   // characters of serial text quoted in a message

std::string seconds(double s)
{
    char t[32];
    std::snprintf(t, sizeof t, "%.3f s", s);
    return t;
}

// Newlines and tabs are written as escapes, so that quoted serial text stays on one line of the
// message.
std::string quoted(const std::string& text)
{
    std::string q = "\"";
    for (char c : text)
        q += c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '"' ? "\\\"" : std::string(1, c);
    return q + "\"";
}

}  // namespace

Expectation::Expectation(const Action& action, Board& board, const PanelText* font)
    : a_(action), from_(Clock::fromSeconds(action.time)), to_(from_ + Clock::fromSeconds(action.window)),
      debug_(&board.image().debug()), font_(font)
{
    if (a_.check == Action::Range) {
        variable_ = variable(board, a_.name);
        // Throws for a structure or an array.
        readValue(board, *variable_);
    }
}

void Expectation::begin(Board& board)
{
    begun_ = true;
    // Marks where the serial record stands now, so that finish() searches from here and not from
    // the start of the run.
    serialFrom_ = board.serial().bytes().size();
    if (a_.check == Action::Display) {
        passed_ = font_->shows(board.oled(), a_.expected);
        if (!passed_) {
            // The panel's lines are collected only on failure, as "a" | "b", because outcome()
            // shows them only then.
            std::vector<std::string> lines = font_->lines(board.oled());
            for (size_t i = 0; i < lines.size(); ++i)
                seen_ += (i ? " | " : "") + quoted(lines[i]);
            if (seen_.empty())
                seen_ = "no text";
        }
        done_ = true;
        return;
    }
    if (a_.check == Action::Range) {
        // Both extremes start from a real reading; left at their initial 0, they would report a
        // value the variable may never have had.
        lowest_ = highest_ = readValue(board, *variable_);
        check(board);
        // With no window a single reading decides, and neither during() nor finish() adds another.
        if (to_ == from_) {
            done_ = true;
            passed_ = !firstOut_;
        }
    }
}

void Expectation::check(Board& board)
{
    double v = readValue(board, *variable_);
    lowest_ = std::min(lowest_, v);
    highest_ = std::max(highest_, v);
    // The bounds themselves are allowed: for 10..20, a reading of 20 passes and 20.5 is kept.
    // Later readings outside do not replace the first, but they still widen the extremes.
    if (!firstOut_ && (v < a_.low || v > a_.high))
        firstOut_ = {board.seconds(), v};
}

void Expectation::during(Board& board)
{
    if (begun_ && !done_ && a_.check == Action::Range)
        check(board);
}

void Expectation::finish(Board& board, bool ended)
{
    if (done_)
        return;
    done_ = true;
    // The run ended before the window opened: passed_ is still false, so the expectation fails
    // with this as its reason.
    if (!begun_) {
        seen_ = "not reached: the run ended at " + seconds(board.seconds());
        return;
    }
    if (a_.check == Action::Serial) {
        // What the host has read by the window's end (this is called then, or
        // at the run's end before it), a framing error as its mark.
        std::string text;
        const auto& bytes = board.serial().bytes();
        for (size_t i = serialFrom_; i < bytes.size(); ++i) {
            // A byte that began before the window does not count, even if it was recorded after
            // begin(). Carriage returns are dropped, so "ok\r\n" on the line matches an expected
            // "ok\n".
            if (bytes[i].start < from_ || bytes[i].value == '\r')
                continue;
            text += bytes[i].framingError ? SerialHost::kFramingErrorMark : std::string(1, char(bytes[i].value));
        }
        passed_ = text.find(a_.expected) != std::string::npos;
        // The end of a long text is quoted, not its start: of 300 characters the last 120 follow
        // the dots.
        if (!passed_)
            seen_ = text.empty() ? "nothing" : quoted(text.size() > kSeenText ? "..." + text.substr(text.size() - kSeenText) : text);
    } else {
        // One last reading at the close, so that a value that left the range after the latest
        // sample still fails.
        check(board);
        passed_ = !firstOut_;
    }
    // A window cut short by the run's end is not kept, unless the text already came.
    if (ended && !(a_.check == Action::Serial && passed_)) {
        passed_ = false;
        seen_ += (seen_.empty() ? "" : ", and ") + std::string("the run ended at ") + seconds(board.seconds()) +
                 ", before the window closed";
    }
}

// For range checks only: variable_ is empty for the other kinds and must not be dereferenced.
std::string Expectation::value(double v) const { return formatValue(*debug_, *variable_, v); }

ExpectationOutcome Expectation::outcome() const
{
    ExpectationOutcome o;
    o.where = a_.where;
    o.text = a_.text.empty() ? "expect" : a_.text;
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", a_.time);
    o.text = std::string(time) + " s " + o.text;
    o.passed = passed_;
    if (passed_) {
        // A steady value is shown once, a changing one as lowest..highest; serial and display
        // checks pass without a message.
        if (a_.check == Action::Range)
            o.message = "seen " + value(lowest_) + (lowest_ == highest_ ? "" : ".." + value(highest_));
        return o;
    }
    char range[96];
    switch (a_.check) {
    case Action::Serial:
        o.message = "expected " + quoted(a_.expected) + " on the serial line from " + seconds(a_.time) + " within " +
                    seconds(a_.window) + "; seen " + seen_;
        break;
    case Action::Display:
        o.message = "expected " + quoted(a_.expected) + " on the display at " + seconds(a_.time) + "; seen " + seen_;
        break;
    case Action::Range:
        // %g keeps six significant digits, so a bound of 1234567 reads 1.23457e+06 here, though
        // check() compares the full value.
        std::snprintf(range, sizeof range, "%g..%g", a_.low, a_.high);
        o.message = "expected " + a_.name + " within " + range + " at " + seconds(a_.time) +
                    (a_.window > 0 ? " for " + seconds(a_.window) : "") + "; seen ";
        if (firstOut_)
            o.message += value(firstOut_->second) + " at " + seconds(firstOut_->first);
        if (begun_ && lowest_ != highest_)
            o.message += " (" + value(lowest_) + ".." + value(highest_) + " over the window)";
        if (!seen_.empty())
            o.message += (firstOut_ ? "; " : "") + seen_;
        break;
    }
    return o;
}

}  // namespace sim::tool
