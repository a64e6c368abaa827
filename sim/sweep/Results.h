// The sweep's table: one row per point with its parameters, the summary
// figures of its run, each verdict and the exit status, as CSV (sweep.csv)
// and aligned text (sweep.txt).
#pragma once

#include "sweep/Jobs.h"
#include "tool/JUnit.h"

#include <optional>
#include <string>
#include <vector>

namespace sim::sweep {

// A figure of the table, by the name --figure takes (as --limit names it).
struct FigureColumn {
    const char* name;   // "settling"
    const char* key;    // summary.json's: "settling_time"
    const char* unit;
    int decimals;
};
extern const FigureColumn kFigureColumns[8];
const FigureColumn* figureColumn(const std::string& name);

struct Row {
    std::string id;
    std::vector<std::string> values;                     // the parameters'
    std::optional<JobEnd> end;                           // none: the job never ran
    bool result = false;                                 // a run that gave its summary
    std::vector<std::optional<double>> figures;          // by kFigureColumns
    std::vector<std::pair<std::string, std::string>> verdicts;   // limit name, "kept", "broken", "n/a"
    size_t expectations = 0, failedExpectations = 0;
    std::vector<std::string> failures;                   // "limit broken: ...", "WHERE: expectation failed: ..."
    std::string status;                                  // "0", "1", or why it has no result
};

// "point 0002 (Motor.Kp=2 load=0.5)", as messages and the JUnit report name it.
std::string pointName(const std::string& id, const std::vector<std::string>& names, const std::vector<std::string>& values);

// Reads each point's summary.json from its run folder.
Row readRow(const std::filesystem::path& out, const Job& job, const std::vector<std::string>& values,
            const std::optional<JobEnd>& end);

struct Table {
    std::vector<std::string> names;   // the parameters
    std::vector<Row> rows;
};

std::string formatCsv(const Table& table);
std::string formatText(const Table& table, const std::string& heading);
// A case per point, named as its row and its folder; `text` its output.
tool::TestSuite junitSuite(const Table& table, const std::string& scenario, double wall, const std::string& text);

}  // namespace sim::sweep
