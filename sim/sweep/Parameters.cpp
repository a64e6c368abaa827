/*
 * Turns the texts of --grid and --random into axes and ranges, then spreads them into the sweep's
 * points. parseGrid() and parseRandom() each check one option and throw a SweepError that quotes
 * it. names() fixes the order of the parameters and points() lists values in that same order, so a
 * name and its value share an index. Values leave here as text, computed ones with a fixed number
 * of decimals.
 */
#include "sweep/Parameters.h"

#include "platform/Number.h"
#include "tool/SafeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sim::sweep {

namespace {

// Cuts at the first '=', so a value may itself hold one; an empty name or an empty value is
// refused.
std::pair<std::string, std::string> split(const std::string& option, const std::string& text)
{
    if (tool::hasControl(text))   // a value goes into scenario lines and the job list, one a line
        throw SweepError{option + " " + tool::printable(text) + ": a control character in a name or a value"};
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        throw SweepError{option + " " + text + ": expected NAME=VALUES"};
    return {text.substr(0, eq), text.substr(eq + 1)};
}

// Yields one piece more than there are separators, empty ones included: "1,,2" gives "1", "" and
// "2", which lets parseGrid() find the empty value.
std::vector<std::string> pieces(const std::string& text, char separator)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(separator, from);
        out.push_back(text.substr(from, at - from));
        if (at == std::string::npos)
            return out;
        from = at + 1;
    }
}

double number(const std::string& where, const std::string& text)
{
    std::optional<double> v = parseNumber(text);
    if (!v)
        throw SweepError{where + ": '" + text + "' is no number"};
    return *v;
}

// Digits after the point as written: "0.25" 2, "3" 0, "1e-3" 0.
int decimals(const std::string& text)
{
    size_t dot = text.find('.');
    if (dot == std::string::npos)
        return 0;
    size_t end = text.find_first_not_of("0123456789", dot + 1);
    return int((end == std::string::npos ? text.size() : end) - dot - 1);
}

// Goes by the spelling, not the value: "3" is whole, "3.0" and "1e3" are not.
bool whole(const std::string& text)
{
    return text.find_first_not_of("+-0123456789") == std::string::npos;
}

std::string format(double value, int places)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    std::string s = text;
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);   // no "-0.00"
    return s;
}

std::vector<std::string> steps(const std::string& where, const std::vector<std::string>& parts)
{
    double low = number(where, parts[0]), high = number(where, parts[1]), step = number(where, parts[2]);
    if (!(step > 0) || high < low)
        throw SweepError{where + ": expected LO <= HI and STEP > 0"};
    // The 1e-9 makes up for rounding in the division: for 0:0.3:0.1 it gives just under 3, which
    // floor() alone would cut to 2, losing the last value; with it the count is 4. The limit is
    // tested while the count is still a double, before the list is built.
    double count = std::floor((high - low) / step + 1e-9) + 1;
    if (count > double(kMostPoints))
        throw SweepError{where + ": more than " + std::to_string(kMostPoints) + " values"};
    int places = std::max({decimals(parts[0]), decimals(parts[1]), decimals(parts[2])});
    std::vector<std::string> values;
    // Each value comes from its index rather than from the one before, so rounding errors do not
    // add up.
    for (size_t i = 0; i < size_t(count); ++i)
        values.push_back(format(low + double(i) * step, places));
    return values;
}

// splitmix64: the same samples from the same seed on every machine and library.
struct Draw {
    uint64_t state;
    double unit()   // [0, 1)
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53: the
        // largest result is 1 - 2^-53.
        return double((z ^ (z >> 31)) >> 11) * 0x1p-53;
    }
};

// For 1:3 in whole numbers, u = 0.5 gives 1 + floor(0.5 * 3) = 2; as u stays below 1, the result
// does not pass the high end.
std::string sample(const RandomRange& r, Draw& draw)
{
    double u = draw.unit();
    if (r.whole)
        return format(r.low + std::floor(u * (r.high - r.low + 1)), 0);
    return format(r.low + u * (r.high - r.low), r.decimals);
}

}  // namespace

GridAxis parseGrid(const std::string& text)
{
    auto [name, range] = split("--grid", text);
    std::string where = "--grid " + text;
    std::vector<std::string> parts = pieces(range, ':');
    if (parts.size() == 3)
        return {name, steps(where, parts)};
    if (parts.size() != 1)
        throw SweepError{where + ": expected NAME=LO:HI:STEP or NAME=V1,V2,..."};
    std::vector<std::string> values = pieces(range, ',');
    if (std::find(values.begin(), values.end(), "") != values.end())
        throw SweepError{where + ": an empty value"};
    return {name, values};
}

RandomRange parseRandom(const std::string& text)
{
    auto [name, range] = split("--random", text);
    std::string where = "--random " + text;
    std::vector<std::string> parts = pieces(range, ':');
    if (parts.size() != 2)
        throw SweepError{where + ": expected NAME=LO:HI"};
    RandomRange r{name, number(where, parts[0]), number(where, parts[1])};
    if (!(r.low < r.high))
        throw SweepError{where + ": expected LO < HI"};
    r.whole = whole(parts[0]) && whole(parts[1]);
    // Three digits finer than the ends as written: 0.5:2 gives samples of 4 decimals.
    r.decimals = std::max(decimals(parts[0]), decimals(parts[1])) + 3;
    return r;
}

std::vector<std::string> names(const Space& space)
{
    std::vector<std::string> out;
    for (const GridAxis& a : space.grid)
        out.push_back(a.name);
    for (const RandomRange& r : space.random)
        out.push_back(r.name);
    for (size_t i = 0; i < out.size(); ++i)
        if (std::find(out.begin(), out.begin() + i, out[i]) != out.begin() + i)
            throw SweepError{out[i] + ": swept twice"};
    return out;
}

std::vector<std::vector<std::string>> points(const Space& space)
{
    // Counted as a double, so the product of many axes cannot wrap round to a small number before
    // the limit is tested.
    double count = space.random.empty() ? 1 : double(space.samples);
    for (const GridAxis& a : space.grid)
        count *= double(a.values.size());
    if (count > double(kMostPoints))
        throw SweepError{"more than " + std::to_string(kMostPoints) + " points"};
    Draw draw{space.seed};
    // Without random ranges there is one empty sample, which keeps each grid point once. Values
    // are drawn sample by sample, so a larger count with the same seed keeps the earlier samples.
    std::vector<std::vector<std::string>> samples(space.random.empty() ? 1 : space.samples);
    for (auto& s : samples)
        for (const RandomRange& r : space.random)
            s.push_back(sample(r, draw));
    // Starts from one point without values and extends each point by each value of the next axis:
    // axes of 2 and 3 values give 2, then 6 points.
    std::vector<std::vector<std::string>> out{{}};
    for (const GridAxis& a : space.grid) {
        std::vector<std::vector<std::string>> next;
        for (const auto& p : out)
            for (const std::string& v : a.values) {
                next.push_back(p);
                next.back().push_back(v);
            }
        out = std::move(next);
    }
    std::vector<std::vector<std::string>> all;
    for (const auto& p : out)
        for (const auto& s : samples) {
            all.push_back(p);
            all.back().insert(all.back().end(), s.begin(), s.end());
        }
    return all;
}

}  // namespace sim::sweep
