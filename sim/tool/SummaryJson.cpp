// summary.json: the summary's figures, limits and expectations for programs;
// the schema is in docs/rotorsim.md ("rotorsim-summary", version 1).
#include "Summary.h"

#include <nlohmann/json.hpp>

namespace sim::tool {

namespace {

const char* stateName(Verdict::State s)
{
    // "n/a" is the fall-through, so a state added to the enum would also come out as "n/a" until
    // it gets a case here.
    return s == Verdict::Kept ? "kept" : s == Verdict::Broken ? "broken" : s == Verdict::Off ? "off" : "n/a";
}

nlohmann::ordered_json orNull(const std::optional<double>& v)
{
    // Tests whether there is a value, not its size: a measured 0 stays 0 and only a missing figure
    // becomes null.
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string formatJson(const Summary& s, const Limits& l)
{
    using json = nlohmann::ordered_json;
    // Starts as an object, and the lists below as arrays, so that an empty one is written as {} or
    // [] and not as null.
    json figuresJson = json::object();
    // Keys must be unique, as a repeated one would overwrite the earlier figure.
    for (const Figure& f : figures(s))
        figuresJson[f.key] = {{"value", orNull(f.value)}, {"unit", f.unit}, {"note", f.note}};
    json limitsJson = json::array();
    // The value is null for a fixed check, which has no limit entry, and for a limit set off,
    // whose infinity JSON cannot hold; the measured figure is still written.
    for (const Verdict& v : verdicts(s, l))
        limitsJson.push_back({{"name", v.name},
                              {"limit", v.text},
                              {"value", v.limit && v.state != Verdict::Off ? json(v.value) : json(nullptr)},
                              {"unit", v.unit},
                              {"figure", orNull(v.figure)},
                              {"verdict", stateName(v.state)}});
    json expectationsJson = json::array();
    for (const ExpectationOutcome& e : s.expectations)
        expectationsJson.push_back({{"where", e.where},
                                    {"expectation", e.text},
                                    {"outcome", e.passed ? "passed" : "failed"},
                                    {"message", e.message}});
    json settingsJson = json::array();
    // An overridden setting stays in the list with "written" false and the --set that won.
    for (const Setting& x : s.settings)
        settingsJson.push_back({{"name", x.name},
                                {"value", x.value},
                                {"where", x.where},
                                {"at", x.at ? json(*x.at) : json(nullptr)},
                                {"written", x.overriddenBy.empty()},
                                {"overridden_by", x.overriddenBy.empty() ? json(nullptr) : json(x.overriddenBy)}});
    json stopsJson = json::array();
    // Charge goes from A s to mC: 0.25 A s gives 250. An infinite bound is dumped as null.
    for (const FaultStop& f : s.faultStops)
        stopsJson.push_back({{"fault", f.fault},
                             {"kind", f.hall ? "hall" : "stall"},
                             {"at", f.at},
                             {"rpm", f.rpm},
                             {"bound", stopBound(f, l)},
                             {"driven", f.driven},
                             {"stopped", f.stopped},
                             {"charge_above_rated_mC", 1000 * f.charge}});
    // The exit status is copied, not worked out from the limits given here, so the caller must set
    // it first.
    json out = {
        {"schema", "rotorsim-summary"},
        {"version", 1},
        {"scenario", s.scenario},
        {"image", {{"path", s.image}, {"hash", s.imageHash}}},
        {"exit_status", s.exitStatus},
        {"interrupted", !s.interrupted.empty()},
        {"figures", figuresJson},
        {"limits", limitsJson},
        {"expectations", expectationsJson},
        {"settings", settingsJson},
        {"fault_stops", stopsJson},
        {"faults", s.faults},
        {"reports", s.reports},
        {"snapshots", s.snapshots},
        {"files", s.files},
    };
    // By default dump throws on a string that is not valid UTF-8.
    return out.dump(2) + "\n";
}

}  // namespace sim::tool
