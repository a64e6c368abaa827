// The JUnit XML writer: names from scenario files escaped for the place they
// go (bytes XML cannot carry shown, not passed on), the counts of each suite,
// a run's cases as its summary names them, a campaign's and a sweep's
// failures and errors.
#include "campaign/Report.h"
#include "sweep/Results.h"
#include "tool/JUnit.h"

#include <gtest/gtest.h>

namespace {

using namespace sim::tool;

// Pins down the JUnit report from the escaping of single strings up to whole suites. The first two
// tests give the writer hand-made text and suites and look at the XML itself. The other three
// build a run summary, campaign records and a sweep table in memory, turn each into a suite, and
// check its cases without writing XML. No simulation runs and no state passes between the tests,
// so they can run in any order.
TEST(JUnit, TextIsEscapedForWhereItGoes)
{
    // Each row holds the input, then what it becomes inside an attribute and as element text. The
    // row with a zero byte needs the explicit length 5, since a plain literal would end at the
    // zero. "\xc3" "a" is split because a hex escape would take the a as another digit.
    struct Case {
        std::string text, attribute, element;
    } cases[] = {
        {"a<b&c>d", "a&lt;b&amp;c&gt;d", "a&lt;b&amp;c&gt;d"},
        {"say \"hi\" 'x'", "say &quot;hi&quot; &apos;x&apos;", "say \"hi\" 'x'"},
        {"one\ntwo\tthree\r", "one&#10;two&#9;three&#13;", "one\ntwo\tthree&#13;"},
        {"\xc3\xbc \xe2\x80\x94 \xf0\x9f\x98\x80 \x7f", "\xc3\xbc \xe2\x80\x94 \xf0\x9f\x98\x80 \x7f",
         "\xc3\xbc \xe2\x80\x94 \xf0\x9f\x98\x80 \x7f"},               // UTF-8 as it is
        {std::string("a\0b\x01\x1f", 5), "a\\x00b\\x01\\x1f", "a\\x00b\\x01\\x1f"},   // no XML 1.0 character
        {"\xff", "\\xff", "\\xff"},                                     // no UTF-8 start
        {"\xc3" "a", "\\xc3a", "\\xc3a"},                               // a cut sequence
        {"\xc3", "\\xc3", "\\xc3"},                                     // cut at the end
        {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},                       // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},         // a surrogate
        {"\xef\xbf\xbe\xef\xbf\xbf", "\\xef\\xbf\\xbe\\xef\\xbf\\xbf", "\\xef\\xbf\\xbe\\xef\\xbf\\xbf"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},   // above U+10FFFF
        {"\xf4\x8f\xbf\xbd", "\xf4\x8f\xbf\xbd", "\xf4\x8f\xbf\xbd"},   // the last plane's
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xmlEscaped(c.text), c.attribute) << c.text;
        // Element text keeps quotes, newlines and tabs as they are. A carriage return still
        // becomes &#13;, because an XML parser turns a bare one into a newline; in an attribute it
        // would also turn a raw newline or tab into a space.
        EXPECT_EQ(xmlEscaped(c.text, false), c.element) << c.text;
    }
}

TEST(JUnit, EachSuiteCountsItsOutcomes)
{
    TestSuite a{"a <1>", 1.5, {{"seed", "7"}}, {}, "out & about"};
    // One case of each outcome, so this suite must count 4 tests with 1 failure, 1 error and 1
    // skipped. Only the first has a time; the others must come out with no time attribute.
    a.cases = {{"k", "kept", 0.25, TestCase::Passed, "", ""},
               {"k", "broken \"x\"", std::nullopt, TestCase::Failed, "limit broken: x < 1", "seen 2\nthen 3"},
               {"k", "unjudged", std::nullopt, TestCase::Error, "exit status 2", ""},
               {"k", "off", std::nullopt, TestCase::Skipped, "off: not judged", ""}};
    // A second failure in another suite shows that the root adds the suites up: 4 + 1 tests, 1 + 1
    // failures, and 1.5 + 0.5 = 2.000 s from the suites' own times, not from the 0.25 s of a case.
    TestSuite b{"b", 0.5, {}, {{"k", "again", std::nullopt, TestCase::Failed, "m", ""}}, ""};
    std::string xml = junitXml({a, b});
    // Searching backwards from position 0 can match only at the very start, where an XML
    // declaration has to stand.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << xml;
    for (const char* part :
         {"<testsuites tests=\"5\" failures=\"2\" errors=\"1\" skipped=\"1\" time=\"2.000\">",
          "<testsuite name=\"a &lt;1&gt;\" tests=\"4\" failures=\"1\" errors=\"1\" skipped=\"1\" time=\"1.500\">",
          "<property name=\"seed\" value=\"7\"/>",
          "<testcase classname=\"k\" name=\"kept\" time=\"0.250\"/>",
          "<testcase classname=\"k\" name=\"broken &quot;x&quot;\">\n"
          "      <failure message=\"limit broken: x &lt; 1\">seen 2\nthen 3</failure>\n    </testcase>",
          "<error message=\"exit status 2\"/>", "<skipped message=\"off: not judged\"/>",
          "<system-out>out &amp; about</system-out>",
          "<testsuite name=\"b\" tests=\"1\" failures=\"1\" errors=\"0\" skipped=\"0\" time=\"0.500\">"})
        EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
    EXPECT_EQ(xml.find("<system-out></system-out>"), std::string::npos) << "none without output";
    // The search starts at suite b, as suite a before it does have properties.
    EXPECT_EQ(xml.find("<properties>", xml.find("name=\"b\"")), std::string::npos) << "none without properties";
}

TEST(JUnit, ARunHasACasePerLimitAndExpectationNamedAsItsSummary)
{
    Summary s;
    s.scenario = "mine";
    s.stackBytes = 2000;   // above the 1024 bytes of the stack's limit
    // One expectation fails and one holds, in this order; the checks below find them by position
    // after the limits.
    s.expectations = {{"mine.scn:3", "21.000 s expect Motor.sp 0..10", false, "seen 3000"},
                      {"mine.scn:4", "22.000 s expect display \"Run\"", true, ""}};
    Limits limits;
    // A limit switched off still gets a case, as skipped, so the number of cases doesn't depend on
    // which limits are on.
    limits.reportGap = kLimitOff;
    TestSuite suite = runSuite(s, limits);
    std::vector<Verdict> v = verdicts(s, limits);
    // Fatal on a mismatch, because the loop and the lookups below index the cases by the verdicts'
    // count.
    ASSERT_EQ(suite.cases.size(), v.size() + 2);
    for (size_t i = 0; i < v.size(); ++i) {
        const TestCase& c = suite.cases[i];
        EXPECT_EQ(c.name, v[i].text);
        EXPECT_EQ(c.classname, "mine.limits");
        TestCase::Outcome want = v[i].state == Verdict::Kept     ? TestCase::Passed
                                 : v[i].state == Verdict::Broken ? TestCase::Failed
                                                                 : TestCase::Skipped;
        EXPECT_EQ(c.outcome, want) << c.name;
    }
    // Finds a case by its exact name, so these checks don't depend on the order of the limits.
    auto at = [&](const std::string& name) {
        return *std::find_if(suite.cases.begin(), suite.cases.end(), [&](const TestCase& c) { return c.name == name; });
    };
    EXPECT_EQ(at("stack high-water <= 1024 bytes").message, "limit broken: stack high-water <= 1024 bytes");
    EXPECT_EQ(at("stack high-water <= 1024 bytes").detail, "seen 2000 bytes");
    EXPECT_EQ(at("report gap").message, "off: not judged");
    const TestCase& failed = suite.cases[v.size()];
    EXPECT_EQ(failed.classname, "mine.expectations");
    EXPECT_EQ(failed.name, "mine.scn:3: 21.000 s expect Motor.sp 0..10");
    EXPECT_EQ(failed.outcome, TestCase::Failed);
    EXPECT_EQ(failed.message, "seen 3000");
    EXPECT_EQ(suite.cases.back().outcome, TestCase::Passed);
    EXPECT_EQ(suite.output, format(s, limits)) << "the summary's text as the suite's output";
}

TEST(JUnit, ACampaignRunFailsWithItsFindingAndAnUnjudgedOneIsAnError)
{
    using namespace sim::campaign;
    // Makes a record with every invariant kept, then breaks the named one; an empty name leaves a
    // passing run. Both lists get one entry per invariant first, so that the index is valid in
    // each.
    auto record = [](uint64_t run, const std::string& invariant, const std::string& why) {
        RunRecord r{run, 5, 9, "out/runs/" + runName(run) + ".scn", {}};
        r.verdicts.states.assign(kInvariants.size(), RunVerdicts::Kept);
        r.verdicts.why.assign(kInvariants.size(), "");
        r.verdicts.wall = 0.5;
        if (!invariant.empty()) {
            r.verdicts.states[invariantIndex(invariant)] = RunVerdicts::Broken;
            r.verdicts.why[invariantIndex(invariant)] = why;
        }
        return r;
    };
    std::vector<RunRecord> runs = {record(1, "", ""), record(2, "stack", "stack high-water <= 100 bytes: seen 300 bytes"),
                                   record(3, "judged", "exit status 2: rotorsim: bad")};
    // The reason here says 290 bytes where the run's record says 300. The message must show 300,
    // so the reason comes from the record and only the path from this file.
    std::vector<FailureFile> failures = {{2, "stack", "stack high-water <= 100 bytes: seen 290 bytes",
                                          "out/failures/0002-stack.scn", 9, 3, 4}};
    TestSuite suite = junitSuite({7, 2, 3.0, "fw.elf", "out", ""}, runs, failures, "the table");
    EXPECT_EQ(suite.name, "rotorsim campaign --seed 7");
    ASSERT_EQ(suite.cases.size(), 3u);
    EXPECT_EQ(suite.cases[0].name, "run 0001");
    EXPECT_EQ(suite.cases[0].outcome, TestCase::Passed);
    EXPECT_EQ(suite.cases[0].seconds, 0.5);
    const TestCase& failed = suite.cases[1];
    EXPECT_EQ(failed.outcome, TestCase::Failed);
    EXPECT_EQ(failed.message, "stack: stack high-water <= 100 bytes: seen 300 bytes (seed 7, run 2; minimised: "
                              "out/failures/0002-stack.scn)");
    for (const char* part : {"rotorsim campaign --seed 7, run 2", "scenario: out/runs/0002.scn", "its run: out/runs/0002/",
                             "reproduce it: rotorsim out/failures/0002-stack.scn"})
        EXPECT_NE(failed.detail.find(part), std::string::npos) << part << "\n" << failed.detail;
    // Run 3 broke "judged", which counts as an error, not a failure. It has no failure file, so
    // its message names no minimised scenario.
    EXPECT_EQ(suite.cases[2].outcome, TestCase::Error);
    EXPECT_EQ(suite.cases[2].message, "judged: exit status 2: rotorsim: bad (seed 7, run 3)");
    EXPECT_EQ(suite.output, "the table");
}

TEST(JUnit, ASweepPointFailsWithWhatBrokeAndOneWithoutAResultIsAnError)
{
    using namespace sim::sweep;
    Table table{{"Motor.Kp", "load"}, {}};
    Row kept{"0001", {"1", "0.5"}, JobEnd{0, 0, ":", 1.25}, true};
    Row broken{"0002", {"2", "0.5"}, JobEnd{1, 0, ":", 1.5}, true};
    broken.failures = {"limit broken: settling time <= 20 s", "p.scn:3: expectation failed: seen 1"};
    // Without a job end there is no time to report, and the status text becomes the error's
    // message.
    Row unrun{"0003", {"3", "0.5"}, std::nullopt, false};
    unrun.status = "not run";
    table.rows = {kept, broken, unrun};
    TestSuite suite = junitSuite(table, "dir/my.scn", 4.0, "the table");
    ASSERT_EQ(suite.cases.size(), 3u);
    EXPECT_EQ(suite.cases[0].name, "point 0001 (Motor.Kp=1 load=0.5)");
    // The class name drops the scenario's folder and extension: dir/my.scn gives sweep.my.
    EXPECT_EQ(suite.cases[0].classname, "sweep.my");
    EXPECT_EQ(suite.cases[0].outcome, TestCase::Passed);
    EXPECT_EQ(suite.cases[0].seconds, 1.25);
    EXPECT_EQ(suite.cases[1].outcome, TestCase::Failed);
    // Everything that broke at a point goes into one message, joined by semicolons.
    EXPECT_EQ(suite.cases[1].message, "limit broken: settling time <= 20 s; p.scn:3: expectation failed: seen 1");
    EXPECT_EQ(suite.cases[2].outcome, TestCase::Error);
    EXPECT_EQ(suite.cases[2].message, "not run");
    EXPECT_FALSE(suite.cases[2].seconds);
    // The suite's time is the 4.0 s passed in, not the points' sum of 1.25 + 1.5 = 2.75 s.
    EXPECT_EQ(suite.seconds, 4.0);
}

}  // namespace
