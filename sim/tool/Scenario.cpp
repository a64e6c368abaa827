#include "Scenario.h"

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
                           {"snapshot", Action::Snapshot}, {"end", Action::End}};

std::string choices(const Word* begin, const Word* end)
{
    std::string s;
    for (const Word* w = begin; w != end; ++w)
        s += std::string(s.empty() ? "" : ", ") + w->text;
    return s;
}

// Reads the words of one line and says what is wrong with them.
class Line {
public:
    Line(const std::string& text, std::string where) : where_(std::move(where))
    {
        std::istringstream in(text.substr(0, text.find('#')));
        words_.assign(std::istream_iterator<std::string>(in), {});
    }

    bool empty() const { return words_.empty(); }
    bool done() const { return next_ == words_.size(); }
    [[noreturn]] void fail(const std::string& what) const { throw ScenarioError(where_ + what); }

    std::string take(const char* what)
    {
        if (done())
            fail("missing " + std::string(what));
        return words_[next_++];
    }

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
        if (it == end)
            fail("unknown " + std::string(what) + " '" + w + "' (expected " + choices(begin, end) + ")");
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
        size_t used = 0;
        double v = 0;
        try {
            v = std::stod(w, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != w.size() || !std::isfinite(v))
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
        return v;
    }

private:
    std::string where_;
    std::vector<std::string> words_;
    size_t next_ = 0;
};

void readKeyOptions(Line& line, Action& a)
{
    a.key = Key(line.pick("key", std::begin(kKeys), std::end(kKeys)));
    while (!line.done()) {
        if (line.takeIf("bounce"))
            a.bounce = line.duration("bounce time");
        else if (a.kind == Action::Tap && line.takeIf("hold"))
            a.hold = line.duration("hold time");
        else
            line.fail("unexpected '" + line.take("option") + "'");
    }
}

Action readAction(Line& line)
{
    Action a{};
    a.time = line.duration("time");
    a.kind = Action::Kind(line.pick("action", std::begin(kKinds), std::end(kKinds)));
    switch (a.kind) {
    case Action::Press:
    case Action::Release:
    case Action::Tap: readKeyOptions(line, a); return a;
    case Action::Seed: a.seed = line.whole("seed"); break;
    case Action::Load:
        a.value = line.number("torque", {{"mNm", 1e-3}, {"Nm", 1.0}});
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
            line.fail("unknown fault '" + a.name + "'");
        std::string state = line.take("on or off");
        if (state != "on" && state != "off")
            line.fail("expected on or off, not '" + state + "'");
        a.on = state == "on";
        break;
    }
    case Action::Snapshot:
        if (!line.done())
            a.name = line.take("snapshot name");
        break;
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
