/*
 * Reads each run's summary.json into a Row and lays the rows out as CSV, aligned text or a JUnit
 * suite. readRow() settles whether the run has a result; without one, the status says why. cells()
 * builds the header and the lines for both table forms, which formatCsv() and formatText() then
 * join. The order of kFigureColumns binds the steps together: readSummary() fills a row's figures
 * in that order and cells() reads them back by index.
 */
#include "sweep/Results.h"

#include "tool/Interrupt.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace sim::sweep {

const FigureColumn kFigureColumns[8] = {
    {"settling", "settling_time", "s", 2},     {"overshoot", "overshoot", "%", 1},
    {"error", "steady_state_error", "rpm", 1}, {"handover", "handover", "s", 2},
    {"overrun", "ramp_overrun", "%", 1},       {"stall", "main_loop_stall", "ms", 1},
    {"report-gap", "report_gap", "s", 3},      {"stack", "stack_high_water", "bytes", 0},
};

// Null for a name that is not in the table; otherwise a pointer into the static array, which stays
// valid.
const FigureColumn* figureColumn(const std::string& name)
{
    for (const FigureColumn& c : kFigureColumns)
        if (name == c.name)
            return &c;
    return nullptr;
}

namespace {

// Called only for a row without a result, hence "no summary" for the exits 0 and 1, the two for
// which readRow() looks for one. The signal is tested first, so a killed job is not described by
// its exit status.
std::string why(const std::optional<JobEnd>& end)
{
    if (!end)
        return "not run";
    if (end->signal)
        return "killed by signal " + std::to_string(end->signal);
    if (end->exit == 2)
        return "2: bad input";
    if (end->exit == tool::kInterruptedExit)
        return std::to_string(end->exit) + ": interrupted";
    if (end->exit == 0 || end->exit == 1)
        return std::to_string(end->exit) + ": no summary";
    return std::to_string(end->exit) + ": not run";   // 255: ssh or the machine failed
}

// Leaves the row without a result when the file is missing, is no JSON or lacks the figures or the
// limits: parse() is told not to throw, and result is set last.
void readSummary(const std::filesystem::path& file, Row& row)
{
    std::ifstream in(file);
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.contains("figures") || !j.contains("limits"))
        return;
    for (const FigureColumn& c : kFigureColumns) {
        // On a non-const json, [] adds a null for a key that is absent, so a figure the run did
        // not give becomes nullopt and the indices still match kFigureColumns.
        const auto& v = j["figures"][c.key]["value"];
        row.figures.push_back(v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt);
    }
    for (const auto& l : j["limits"]) {
        row.verdicts.push_back({l.value("name", ""), l.value("verdict", "")});
        if (row.verdicts.back().second == "broken")
            row.failures.push_back("limit broken: " + l.value("limit", row.verdicts.back().first));
    }
    for (const auto& e : j.value("expectations", nlohmann::json::array())) {
        ++row.expectations;
        // A missing outcome counts as failed too.
        if (e.value("outcome", "") != "passed") {
            ++row.failedExpectations;
            row.failures.push_back(e.value("where", "") + ": expectation failed: " + e.value("message", ""));
        }
    }
    row.result = true;
}

// The verdicts' names over all rows, in order of first appearance.
std::vector<std::string> verdictNames(const Table& t)
{
    std::vector<std::string> names;
    for (const Row& r : t.rows)
        for (const auto& [name, verdict] : r.verdicts)
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
    return names;
}

std::string verdictOf(const Row& r, const std::string& name)
{
    for (const auto& [n, v] : r.verdicts)
        if (n == name)
            return v;
    return "";
}

void append(std::string& list, const std::string& name) { list += (list.empty() ? "" : ", ") + name; }

// "kept", or the broken ones; then those judged otherwise ("n/a", "off").
std::string verdictsCell(const Row& r)
{
    if (!r.result)
        return "";
    std::string broken;
    std::vector<std::pair<std::string, std::string>> others;   // verdict, names
    for (const auto& [name, verdict] : r.verdicts) {
        if (verdict == "broken")
            append(broken, name);
        else if (verdict != "kept") {
            // Groups the names by verdict: with overshoot broken and stack and stall "n/a", the
            // cell reads "broken: overshoot (n/a: stack, stall)".
            auto o = std::find_if(others.begin(), others.end(), [&](const auto& x) { return x.first == verdict; });
            append((o == others.end() ? others.emplace_back(verdict, "") : *o).second, name);
        }
    }
    std::string aside;
    for (const auto& [verdict, names] : others)
        aside += (aside.empty() ? " (" : "; ") + verdict + ": " + names;
    return (broken.empty() ? "kept" : "broken: " + broken) + (aside.empty() ? "" : aside + ")");
}

std::string number(double v, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// For the CSV: up to ten significant digits without trailing zeros, where the text table rounds to
// the column's decimals.
std::string exact(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// Quotes a cell only when it must, doubling the quotes within: a cell of 5" comes out as "5""".
std::string csvCell(std::string text)
{
    if (text.find_first_of(",\"\n") == std::string::npos)
        return text;
    std::string q = "\"";
    for (char c : text)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string expectationsCell(const Row& r)
{
    if (!r.result || r.expectations == 0)
        return "";
    return r.failedExpectations ? std::to_string(r.failedExpectations) + " failed" : "passed";
}

// Every line must have as many cells as the header, in the same order, for formatText() takes its
// column count from the header. The verdicts take one cell in the text but a column per limit name
// in the CSV.
std::vector<std::vector<std::string>> cells(const Table& t, bool text)
{
    std::vector<std::string> verdicts = verdictNames(t);
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> head = {"point"};
    head.insert(head.end(), t.names.begin(), t.names.end());
    for (const FigureColumn& c : kFigureColumns)
        head.push_back(std::string(c.name) + (text ? " (" : "_") + c.unit + (text ? ")" : ""));
    if (text)
        head.push_back("limits");
    else
        for (const std::string& name : verdicts)
            head.push_back("verdict " + name);
    head.insert(head.end(), {"expectations", "exit"});
    out.push_back(head);
    for (const Row& r : t.rows) {
        std::vector<std::string> line = {r.id};
        line.insert(line.end(), r.values.begin(), r.values.end());
        for (size_t i = 0; i < std::size(kFigureColumns); ++i) {
            // A row without a result may have no figures at all, so result is tested before the
            // index is used.
            std::optional<double> v = r.result ? r.figures[i] : std::nullopt;
            line.push_back(!v ? (text ? "-" : "") : text ? number(*v, kFigureColumns[i].decimals) : exact(*v));
        }
        if (text)
            line.push_back(verdictsCell(r));
        else
            for (const std::string& name : verdicts)
                line.push_back(verdictOf(r, name));
        line.insert(line.end(), {expectationsCell(r), r.status});
        out.push_back(line);
    }
    return out;
}

}  // namespace

Row readRow(const std::filesystem::path& out, const Job& job, const std::vector<std::string>& values,
            const std::optional<JobEnd>& end)
{
    Row row;
    row.id = job.id;
    row.values = values;
    row.end = end;
    // After other exits or a signal no summary is read, even if the folder holds one.
    if (end && !end->signal && (end->exit == 0 || end->exit == 1))
        readSummary(runDir(out, job.id) / "summary.json", row);
    row.status = row.result ? std::to_string(end->exit) : why(end);
    return row;
}

std::string formatCsv(const Table& t)
{
    std::string csv;
    for (const auto& line : cells(t, false)) {
        for (size_t i = 0; i < line.size(); ++i)
            csv += (i ? "," : "") + csvCell(line[i]);
        csv += "\n";
    }
    return csv;
}

std::string formatText(const Table& t, const std::string& heading)
{
    auto all = cells(t, true);
    std::vector<size_t> width(all[0].size());
    for (const auto& line : all)
        for (size_t i = 0; i < line.size(); ++i)
            width[i] = std::max(width[i], line[i].size());
    std::string text = heading;
    for (const auto& line : all) {
        std::string l;
        // The widest cell sets the column and two blanks part it from the next: in a column of 8,
        // "2.5" is followed by 8 - 3 + 2 = 7 blanks. The last cell gets none.
        for (size_t i = 0; i < line.size(); ++i)
            l += line[i] + std::string(i + 1 < line.size() ? width[i] - line[i].size() + 2 : 0, ' ');
        text += l + "\n";
    }
    return text;
}

std::string pointName(const std::string& id, const std::vector<std::string>& names, const std::vector<std::string>& values)
{
    std::string d;
    for (size_t i = 0; i < names.size(); ++i)
        d += (i ? " " : "") + names[i] + "=" + values[i];
    return "point " + id + " (" + d + ")";
}

tool::TestSuite junitSuite(const Table& t, const std::string& scenario, double wall, const std::string& text)
{
    using tool::TestCase;
    tool::TestSuite suite{"rotorsim sweep " + scenario, wall, {{"scenario", scenario}}, {}, text};
    const std::string classname = "sweep." + std::filesystem::path(scenario).stem().string();
    for (const Row& r : t.rows) {
        std::optional<double> seconds = r.end ? std::optional<double>(r.end->seconds) : std::nullopt;
        TestCase c{classname, pointName(r.id, t.names, r.values), seconds, TestCase::Passed, "", ""};
        // A run without a result is an error, one with broken limits or failed expectations a
        // failure; the rest pass, whatever their exit status.
        if (!r.result) {
            c.outcome = TestCase::Error;
            c.message = r.status;
        } else if (!r.failures.empty()) {
            c.outcome = TestCase::Failed;
            for (const std::string& f : r.failures) {
                c.message += (c.message.empty() ? "" : "; ") + f;
                c.detail += f + "\n";
            }
        }
        suite.cases.push_back(c);
    }
    return suite;
}

}  // namespace sim::sweep
