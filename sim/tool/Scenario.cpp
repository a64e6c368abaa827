#include "Scenario.h"

#include "SafeText.h"
#include "platform/Nearest.h"
#include "platform/Number.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <initializer_list>
#include <cmath>
#include <iterator>
#include <sstream>

namespace sim::tool {

namespace {

struct Word {
    const char* text;
    int value;
    operator std::string() const { return text; }
};

struct Unit {
    const char* suffix;
    double factor;
};

constexpr Word kKeys[] = {{"centre", int(Key::Centre)}, {"up", int(Key::Up)}, {"down", int(Key::Down)},
                          {"right", int(Key::Right)},   {"left", int(Key::Left)}};

constexpr Word kKinds[] = {{"press", Action::Press},       {"release", Action::Release}, {"tap", Action::Tap},
                           {"seed", Action::Seed},         {"load", Action::Load},
                           {"temperature", Action::Temperature},
                           {"fault", Action::Fault},       {"stall", Action::Stall},     {"free", Action::Free},
                           {"snapshot", Action::Snapshot}, {"set", Action::Set},
                           {"expect", Action::Expect},     {"end", Action::End},
                           {"hall", Action::Hall}};
constexpr Word kHallLines[] = {{"a", 0}, {"b", 1}, {"c", 2}};
constexpr Word kHallHolds[] = {{"high", Action::HallHigh}, {"low", Action::HallLow}, {"free", Action::HallFree},
                               {"pulses", Action::HallPulses}};

constexpr double kLongestBounce = 0.1;   // s: real keys chatter for a few ms
constexpr double kFastestPulses = 10e6;  // Hz: ten times faster than the port's input can follow
constexpr double kHeaviestLoad = 1.0;    // N m: holds the rotor fast

// Words or names, one after another: "a, b, c".
template <class It>
std::string choices(It begin, It end)
{
    std::string s;
    for (It w = begin; w != end; ++w)
        s += (s.empty() ? "" : ", ") + std::string(*w);
    return s;
}

// Reads the words of one line and says what is wrong with them.
class Line {
public:
    Line(const std::string& text, std::string where) : where_(std::move(where)) { split(text); }

    bool empty() const { return words_.empty(); }
    bool done() const { return next_ == words_.size(); }
    [[noreturn]] void fail(const std::string& what) const { throw ScenarioError(where_ + what); }

    std::string take(const char* what)
    {
        if (done())
            fail("missing " + std::string(what));
        if (quoted_[next_])
            fail("unexpected quoted text \"" + words_[next_] + "\" where the " + what + " belongs");
        placeholderCheck(words_[next_], what);
        return words_[next_++];
    }

    std::string takeQuoted(const char* what)
    {
        if (done() || !quoted_[next_])
            fail("missing " + std::string(what) + " in double quotes");
        return words_[next_++];
    }

    // What the line says after its first word, for the summary.
    std::string rest() const
    {
        std::string t;
        for (size_t i = 1; i < words_.size(); ++i)
            t += (i > 1 ? " " : "") + (quoted_[i] ? "\"" + words_[i] + "\"" : words_[i]);
        return t;
    }
    const std::string& where() const { return where_; }

    bool takeIf(const char* word)
    {
        if (done() || words_[next_] != word)
            return false;
        ++next_;
        return true;
    }

    int pick(const char* what, const Word* begin, const Word* end)
    {
        std::string w = take(what);
        auto it = std::find_if(begin, end, [&w](const Word& c) { return w == c.text; });
        if (it == end) {
            std::vector<std::string> names(begin, end);
            fail("unknown " + std::string(what) + " '" + w + "'" + didYouMean(w, names) + " (expected " +
                 choices(begin, end) + ")");
        }
        return it->value;
    }

    // A number with an optional unit, attached or as the next word; the first
    // unit is the default.
    double number(const char* what, std::initializer_list<Unit> units = {})
    {
        std::string w = take(what);
        double scale = units.size() ? units.begin()->factor : 1;
        for (const Unit& u : units) {
            size_t n = std::char_traits<char>::length(u.suffix);
            if (w.size() > n && w.compare(w.size() - n, n, u.suffix) == 0 && !std::isalpha(w[w.size() - n - 1])) {
                w.resize(w.size() - n);
                scale = u.factor;
                break;
            }
            if (next_ < words_.size() && words_[next_] == u.suffix) {
                ++next_;
                scale = u.factor;
                break;
            }
        }
        std::optional<double> parsed = parseNumber(w);
        double v = parsed.value_or(0);
        if (!parsed)
            fail("bad " + std::string(what) + " '" + w + "'");
        return v * scale;
    }

    uint64_t whole(const char* what)
    {
        std::string w = take(what);
        uint64_t v = 0;
        auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), v);
        if (error != std::errc() || end != w.data() + w.size())
            fail("bad " + std::string(what) + " '" + w + "' (expected a whole number from 0 to 2^64 - 1)");
        return v;
    }

    double duration(const char* what)
    {
        double v = number(what, {{"s", 1.0}, {"ms", 1e-3}});
        if (v < 0)
            fail(std::string(what) + " must not be negative");
        if (v > kLatestTime)
            fail(std::string(what) + " beyond " + std::to_string(int64_t(kLatestTime)) +
                 " s (24 h), the longest a run simulates");
        return v;
    }

private:
    // A sweep fills in ${NAME} before its runs read the scenario: one left here
    // is a plain run of a scenario written for a sweep.
    void placeholderCheck(const std::string& word, const char* what) const
    {
        size_t at = word.find("${"), end = word.find('}', at);
        if (at == std::string::npos)
            return;
        std::string name = end == std::string::npos ? "NAME" : word.substr(at + 2, end - at - 2);
        fail("'" + word + "' where the " + what + " belongs: ${" + name +
             "} is a placeholder that only rotorsim sweep fills in (rotorsim sweep FILE --grid " + name +
             "=V1,V2,...); a plain run needs a value here");
    }

    // Words split at blanks; text in double quotes is one word, with \" \\ \t and \n
    // escapes; a # outside quotes starts a comment.
    void split(const std::string& text)
    {
        for (size_t i = 0; i < text.size();) {
            char c = text[i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
            } else if (c == '#') {
                break;
            } else if (c == '"') {
                std::string word;
                for (++i; i < text.size() && text[i] != '"'; ++i) {
                    if (text[i] == '\\' && i + 1 < text.size()) {
                        char e = text[++i];
                        word += e == 't' ? '\t' : e == 'n' ? '\n' : e;
                    } else {
                        word += text[i];
                    }
                }
                if (i >= text.size())
                    fail("unterminated quoted text");
                ++i;
                words_.push_back(word);
                quoted_.push_back(true);
            } else {
                size_t end = i;
                while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '#' &&
                       text[end] != '"')
                    ++end;
                words_.push_back(text.substr(i, end - i));
                quoted_.push_back(false);
                i = end;
            }
        }
    }

    std::string where_;
    std::vector<std::string> words_;
    std::vector<bool> quoted_;
    size_t next_ = 0;
};

void readKeyOptions(Line& line, Action& a)
{
    // The key's other spelling is the same key.
    a.key = line.takeIf("center") ? Key::Centre : Key(line.pick("key", std::begin(kKeys), std::end(kKeys)));
    while (!line.done()) {
        if (line.takeIf("bounce")) {
            a.bounce = line.duration("bounce time");
            if (a.bounce > kLongestBounce)
                line.fail("bounce time over 0.1 s (keys chatter for a few ms)");
        }
        else if (a.kind == Action::Tap && line.takeIf("hold"))
            a.hold = line.duration("hold time");
        else
            line.fail("unexpected '" + line.take("option") + "'");
    }
}

// expect serial "TEXT" within D | expect display "TEXT" | expect NAME LO..HI [for D]
void readExpectation(Line& line, Action& a)
{
    std::string what = line.take("serial, display or a variable name");
    if (what == "serial" || what == "display") {
        a.check = what == "serial" ? Action::Serial : Action::Display;
        a.expected = line.takeQuoted("text");
        if (a.expected.empty())
            line.fail("empty text to expect");
        if (a.check == Action::Serial) {
            if (!line.takeIf("within"))
                line.fail("expected 'within DURATION' after the serial text");
            a.window = line.duration("window");
        }
        return;
    }
    a.check = Action::Range;
    a.name = what;
    std::string range = line.take("range LO..HI");
    size_t dots = range.find("..");
    auto bound = [&](const std::string& text) {
        std::optional<double> parsed = parseNumber(text);
        double v = parsed.value_or(0);
        if (!parsed)
            line.fail("bad range '" + range + "' (expected LO..HI, such as 2940..3060)");
        return v;
    };
    if (dots == std::string::npos)
        line.fail("bad range '" + range + "' (expected LO..HI, such as 2940..3060)");
    a.low = bound(range.substr(0, dots));
    a.high = bound(range.substr(dots + 2));
    if (a.low > a.high)
        line.fail("empty range '" + range + "': its low end lies above its high end");
    if (line.takeIf("for"))
        a.window = line.duration("duration");
}

// hall LINE high|low|free | hall pattern P for D | hall LINE pulses RATE WIDTH for D
void readHallFault(Line& line, Action& a)
{
    auto duration = [&line, &a] {
        if (!line.takeIf("for"))
            line.fail("expected 'for DURATION'");
        a.window = line.duration("duration");
    };
    if (line.takeIf("pattern")) {
        a.hall = Action::HallPattern;
        uint64_t p = line.whole("pattern");
        if (p > 7)
            line.fail("pattern " + std::to_string(p) + " is not 0 to 7");
        a.hallLine = int(p);
        duration();
        return;
    }
    a.hallLine = line.pick("Hall line or 'pattern'", std::begin(kHallLines), std::end(kHallLines));
    a.hall = Action::HallFault(line.pick("high, low, free or pulses", std::begin(kHallHolds), std::end(kHallHolds)));
    if (a.hall != Action::HallPulses)
        return;
    a.rate = line.number("pulse rate", {{"Hz", 1.0}, {"kHz", 1e3}, {"MHz", 1e6}});
    a.width = line.number("pulse width", {{"s", 1.0}, {"ms", 1e-3}, {"us", 1e-6}});
    if (!(a.rate > 0 && a.rate <= kFastestPulses))
        line.fail("pulse rate must lie above 0 and up to 10 MHz");
    if (!(a.width > 0 && a.width * a.rate < 1 - 1e-9))
        line.fail("pulse width must be above 0 and shorter than the pulses' period");
    duration();
}

Action readAction(Line& line)
{
    Action a{};
    a.time = line.duration("time");
    a.where = line.where().substr(0, line.where().size() - 2);
    a.text = line.rest();
    a.kind = Action::Kind(line.pick("action", std::begin(kKinds), std::end(kKinds)));
    switch (a.kind) {
    case Action::Press:
    case Action::Release:
    case Action::Tap: readKeyOptions(line, a); return a;
    case Action::Seed: a.seed = line.whole("seed"); break;
    case Action::Load:
        a.value = line.number("torque", {{"mNm", 1e-3}, {"Nm", 1.0}});
        if (a.value < 0 || a.value > kHeaviestLoad)
            line.fail("load must lie from 0 to 1 Nm (1000 mNm)");
        break;
    case Action::Temperature:
        a.value = line.number("temperature", {{"C", 1.0}});
        if (a.value < -55 || a.value > 125)
            line.fail("temperature must lie from -55 to 125 degrees");
        break;
    case Action::Fault: {
        a.name = line.take("fault name");
        if (std::find_if(std::begin(kFaultNames), std::end(kFaultNames),
                         [&a](const char* f) { return a.name == f; }) == std::end(kFaultNames))
            line.fail("unknown fault '" + a.name + "'" +
                      didYouMean(a.name, std::vector<std::string>(std::begin(kFaultNames), std::end(kFaultNames))) +
                      " (expected " + choices(std::begin(kFaultNames), std::end(kFaultNames)) + ")");
        std::string state = line.take("on or off");
        if (state != "on" && state != "off")
            line.fail("expected on or off, not '" + state + "'");
        a.on = state == "on";
        break;
    }
    case Action::Snapshot:
        if (!line.done())
            a.name = line.take("snapshot name");
        if (std::string why = fileNameProblem(a.name); !a.name.empty() && !why.empty())
            line.fail("snapshot: " + why);
        break;
    case Action::Set:
        a.name = line.take("variable name");
        a.setValue = line.take("value");
        break;
    case Action::Expect: readExpectation(line, a); break;
    case Action::Hall: readHallFault(line, a); break;
    case Action::Stall:
    case Action::Free:
    case Action::End: break;
    }
    if (!line.done())
        line.fail("unexpected '" + line.take("word") + "'");
    return a;
}

}  // namespace

Scenario parseScenario(std::istream& in, const std::string& source)
{
    Scenario s;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        Line line(text, source + ":" + std::to_string(number) + ": ");
        if (line.empty())
            continue;
        if (line.takeIf("limit")) {
            std::string name = line.take("limit name");
            std::string value = line.take("limit value");
            if (!line.done())
                line.fail("unexpected '" + line.take("word") + "'");
            if (std::string why = setLimit(s.limits, name, value); !why.empty())
                line.fail(why);
            continue;
        }
        if (s.actions.size() == kMostActions)
            line.fail("more than " + std::to_string(kMostActions) + " actions in one scenario");
        Action a = readAction(line);
        a.line = number;
        if (!s.actions.empty() && a.time < s.actions.back().time)
            line.fail("time goes back (the line before is at " + std::to_string(s.actions.back().time) + " s)");
        s.actions.push_back(a);
    }
    return s;
}

Action parseAction(const std::string& text, const std::string& source)
{
    Line line(text, source + ": ");
    if (line.empty())
        line.fail("empty action");
    return readAction(line);
}

namespace {

// One value alone, as an option gives it.
template <class Read> auto alone(const std::string& text, const std::string& source, const char* what, Read read)
{
    Line line(text, source + ": ");
    auto value = read(line, what);
    if (!line.done())
        line.fail("unexpected '" + line.take("word") + "' after the " + what);
    return value;
}

}  // namespace

double parseTime(const std::string& text, const std::string& source)
{
    return alone(text, source, "time", [](Line& line, const char* what) { return line.duration(what); });
}

uint64_t parseSeed(const std::string& text, const std::string& source)
{
    return alone(text, source, "seed", [](Line& line, const char* what) { return line.whole(what); });
}

const char* toString(Key key) { return kKeys[int(key)].text; }
const char* toString(Action::Kind kind) { return kKinds[int(kind)].text; }

}  // namespace sim::tool
