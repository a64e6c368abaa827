// JUnit XML, the test report CI systems show: suites of cases, each passed,
// failed (a broken limit, a failed expectation, a failed campaign run),
// in error (a run that could not be judged) or skipped (not judged). The
// writer is ours: a few elements need no XML library.
#pragma once

#include "Summary.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim::tool {

struct TestCase {
    std::string classname, name;
    std::optional<double> seconds;
    enum Outcome { Passed, Failed, Error, Skipped } outcome = Passed;
    std::string message, detail;   // of a failure, an error or a skip
};

struct TestSuite {
    std::string name;
    double seconds = 0;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<TestCase> cases;
    std::string output;   // system-out; empty: none
};

// The markup characters as references; in an attribute the quotes, line
// breaks and tabs too (a parser would read those as spaces); each other control
// character and each byte that is not UTF-8 (which XML 1.0 cannot carry at
// all) as "\xNN".
std::string xmlEscaped(const std::string& text, bool attribute = true);
std::string junitXml(const std::vector<TestSuite>& suites);
// A run's: a case per limit and per expectation, named as the summary names them.
TestSuite runSuite(const Summary& summary, const Limits& limits);

}  // namespace sim::tool
