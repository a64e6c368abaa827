/*
 * Builds a JUnit report in two steps: runSuite() turns a run's summary and limits into a suite of
 * cases, and junitXml() prints suites as text under a root that carries their totals. A suite
 * lists the limits first, then the expectations, then an interruption if there was one. Names,
 * messages and output pass through xmlEscaped(), mostly by way of attribute(). The functions share
 * no state.
 */
#include "JUnit.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace sim::tool {

namespace {

// The length of the character XML may hold at `i`, or 0: a control byte, a
// byte that starts no UTF-8 sequence, an overlong or cut one, a surrogate,
// U+FFFE and U+FFFF.
size_t xmlCharAt(const std::string& t, size_t i)
{
    auto c = static_cast<unsigned char>(t[i]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte
    // such as 0xA9 matches no pattern and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > t.size() || c < 0x20)
        return 0;
    // The mask drops the length bits of the lead byte and each later byte adds six bits: C3 A9
    // gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    uint32_t point = n == 1 ? c : c & (0x7fu >> n);
    for (size_t k = 1; k < n; ++k) {
        auto b = static_cast<unsigned char>(t[i + k]);
        if ((b & 0xc0) != 0x80)
            return 0;
        point = point << 6 | (b & 0x3f);
    }
    // The least code point that needs n bytes, indexed by n. C0 AF decodes to 0x2F, below the 0x80
    // of two bytes, and is refused as overlong.
    constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    bool bad = point < kLeast[n] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff) || point == 0xfffe ||
               point == 0xffff;
    return bad ? 0 : n;
}

// The text to write in place of `c`, or an empty string when it needs no replacement here. Line
// feeds and tabs in element text must be let through at this point, since xmlCharAt() refuses
// every byte below 0x20.
std::string reference(char c, bool attribute)
{
    if (!attribute && (c == '\n' || c == '\t' || c == '"' || c == '\''))
        return std::string(1, c);
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";   // even in text: a parser reads a bare one as a line feed
    case '\t': return "&#9;";
    default: return "";
    }
}

std::string xmlTime(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

// Starts with a space, so that calls can be chained straight after an element's name.
std::string attribute(const char* name, const std::string& value)
{
    return std::string(" ") + name + "=\"" + xmlEscaped(value) + "\"";
}

// Passed would come out as "skipped"; caseXml() returns before it asks for a passed case.
const char* element(TestCase::Outcome o)
{
    return o == TestCase::Failed ? "failure" : o == TestCase::Error ? "error" : "skipped";
}

std::string caseXml(const TestCase& c)
{
    std::string x = "    <testcase" + attribute("classname", c.classname) + attribute("name", c.name) +
                    (c.seconds ? attribute("time", xmlTime(*c.seconds)) : "");
    if (c.outcome == TestCase::Passed)
        return x + "/>\n";
    x += ">\n      <" + std::string(element(c.outcome)) + attribute("message", c.message);
    // Element text is escaped with `attribute` false, which keeps the line breaks of a long detail
    // as they are.
    x += c.detail.empty() ? "/>\n" : ">" + xmlEscaped(c.detail, false) + "</" + element(c.outcome) + ">\n";
    return x + "    </testcase>\n";
}

size_t count(const TestSuite& s, TestCase::Outcome o)
{
    return size_t(std::count_if(s.cases.begin(), s.cases.end(), [o](const TestCase& c) { return c.outcome == o; }));
}

std::string suiteXml(const TestSuite& s)
{
    std::string x = "  <testsuite" + attribute("name", s.name) + attribute("tests", std::to_string(s.cases.size())) +
                    attribute("failures", std::to_string(count(s, TestCase::Failed))) +
                    attribute("errors", std::to_string(count(s, TestCase::Error))) +
                    attribute("skipped", std::to_string(count(s, TestCase::Skipped))) +
                    attribute("time", xmlTime(s.seconds)) + ">\n";
    if (!s.properties.empty()) {
        x += "    <properties>\n";
        for (const auto& [name, value] : s.properties)
            x += "      <property" + attribute("name", name) + attribute("value", value) + "/>\n";
        x += "    </properties>\n";
    }
    for (const TestCase& c : s.cases)
        x += caseXml(c);
    if (!s.output.empty())
        x += "    <system-out>" + xmlEscaped(s.output, false) + "</system-out>\n";
    return x + "  </testsuite>\n";
}

std::string seenText(const Verdict& v)
{
    // A verdict without a figure gives an empty detail, and caseXml() then closes the element at
    // once.
    if (!v.figure)
        return "";
    char text[64];
    // %g keeps six significant digits: 3.5 with the unit A gives "seen 3.5 A". snprintf cuts a
    // long unit to fit the buffer.
    std::snprintf(text, sizeof text, "seen %g%s%s", *v.figure, v.unit.empty() ? "" : " ", v.unit.c_str());
    return text;
}

TestCase limitCase(const std::string& classname, const Verdict& v)
{
    // The figure seen is stored for a kept limit too, but caseXml() writes the detail only of a
    // case that did not pass.
    TestCase c{classname, v.text, std::nullopt, TestCase::Passed, "", seenText(v)};
    if (v.state == Verdict::Broken) {
        c.outcome = TestCase::Failed;
        c.message = "limit broken: " + v.text;
    } else if (v.state != Verdict::Kept) {
        c.outcome = TestCase::Skipped;
        c.message = v.state == Verdict::Off ? "off: not judged" : "n/a: does not apply to this run";
    }
    return c;
}

}  // namespace

std::string xmlEscaped(const std::string& text, bool attribute)
{
    std::string out;
    // Each branch moves `i` on by what it used up: one byte for a reference or a bad byte, the
    // whole sequence for a character.
    for (size_t i = 0; i < text.size();) {
        if (std::string r = reference(text[i], attribute); !r.empty()) {
            out += r;
            ++i;
        } else if (size_t n = xmlCharAt(text, i)) {
            out.append(text, i, n);
            i += n;
        } else {
            char hex[8];
            // Only the one bad byte is used up, so reading resumes at the next: E2 followed by "A"
            // comes out as \xe2A and the letter survives. The cast keeps a byte above 0x7f from
            // being sign-extended.
            std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(static_cast<unsigned char>(text[i++])));
            out += hex;
        }
    }
    return out;
}

std::string junitXml(const std::vector<TestSuite>& suites)
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
    // The root's totals are summed before any suite is printed, because they stand in its opening
    // tag.
    size_t tests = 0, failures = 0, errors = 0, skipped = 0;
    double time = 0;
    for (const TestSuite& s : suites) {
        tests += s.cases.size();
        failures += count(s, TestCase::Failed);
        errors += count(s, TestCase::Error);
        skipped += count(s, TestCase::Skipped);
        time += s.seconds;
    }
    x += attribute("tests", std::to_string(tests)) + attribute("failures", std::to_string(failures)) +
         attribute("errors", std::to_string(errors)) + attribute("skipped", std::to_string(skipped)) +
         attribute("time", xmlTime(time)) + ">\n";
    for (const TestSuite& s : suites)
        x += suiteXml(s);
    return x + "</testsuites>\n";
}

TestSuite runSuite(const Summary& s, const Limits& l)
{
    // The formatted summary becomes the suite's system-out, so the report also carries the run's
    // figures as text.
    TestSuite suite{"rotorsim " + s.scenario, s.wall, {}, {}, format(s, l)};
    char simulated[32];
    std::snprintf(simulated, sizeof simulated, "%.6f", s.simulated);
    suite.properties = {{"scenario", s.scenario}, {"image", s.image}, {"image_hash", s.imageHash},
                        {"simulated_time", simulated}, {"exit_status", std::to_string(s.exitStatus)}};
    for (const Verdict& v : verdicts(s, l))
        suite.cases.push_back(limitCase(s.scenario + ".limits", v));
    for (const ExpectationOutcome& e : s.expectations)
        suite.cases.push_back({s.scenario + ".expectations", e.where + ": " + e.text, std::nullopt,
                               e.passed ? TestCase::Passed : TestCase::Failed, e.passed ? "" : e.message, ""});
    // An interrupted run gets one more case, in error, so that the suite does not look complete
    // when the limits it reached were kept.
    if (!s.interrupted.empty())
        suite.cases.push_back({s.scenario, "the run to its end", std::nullopt, TestCase::Error,
                               "interrupted by " + s.interrupted + ": the run ended before its end", ""});
    return suite;
}

}  // namespace sim::tool
