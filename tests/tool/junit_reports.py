#!/usr/bin/python3
"""rotorsim's --junit reports as a real JUnit XML parser reads them: a run that
keeps one expectation, fails another and breaks a limit, a campaign of three
runs (one over a stack limit) and a sweep of two points (one failing an
expectation). Each report's counts, names and failure messages are checked
against what the run's summary.json, campaign.txt and the points' summaries say;
a report that cannot be written is one line and exit status 2, and a refused
command's report is its one line as a case in error.

usage: junit_reports.py ROTORSIM WORKDIR CACHE (exit 77: junitparser missing)"""

import json
import os
import shutil
import subprocess
import sys
import unittest

try:
    import junitparser
except ImportError:
    print("junit_reports: python3-junitparser is not installed")
    sys.exit(77)

ROTORSIM, WORK, CACHE = map(os.path.abspath, sys.argv[1:4])

# Names come from the scenario: its file name and its lines carry markup characters and non-ASCII.
SCENARIO_NAME = "junit <&\"ü'>"
SCENARIO = """# kept, failed and broken
20s tap centre
limit stack 100
21s expect Motor.Enable 0..255
21.5s expect serial "<&\\"é'>" within 0.2s
22s end
"""


def rotorsim(*args, cwd=WORK):
    return subprocess.run([ROTORSIM, "--cache", CACHE, *args] if args[0] not in ("campaign", "sweep")
                          else [ROTORSIM, args[0], "--cache", CACHE, *args[1:]],
                          cwd=cwd, capture_output=True, text=True)


def outcome(case):
    """(tag, message) of a case's first result, or None for a passed one."""
    return (case.result[0]._tag, case.result[0].message) if case.result else None


def suite(path):
    xml = junitparser.JUnitXml.fromfile(path)
    suites = list(xml)
    assert len(suites) == 1, suites
    return suites[0]


class Reports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        with open(os.path.join(WORK, "sweep.scn"), "w") as f:
            f.write("20s tap centre\n21s expect Motor.sp ${lo}..4000\n21.5s end\n")
        # The boot checkpoint made before any test, so that none hears of its making.
        r = rotorsim("--from-boot", "--until", "19.6", "--quiet", "--out", "warm")
        assert r.returncode == 0, r.stderr

    def test_a_run_has_a_case_per_limit_and_expectation(self):
        scn = os.path.join(WORK, SCENARIO_NAME + ".scn")
        with open(scn, "w", encoding="utf-8") as f:
            f.write(SCENARIO)
        r = rotorsim(scn, "--quiet", "--out", "run", "--junit", "run.xml")
        self.assertEqual(r.returncode, 1, "a failed run still exits 1: " + r.stderr)
        with open(os.path.join(WORK, "run", "summary.json"), encoding="utf-8") as f:
            summary = json.load(f)
        self.assertEqual(summary["files"], {"junit": "run.xml"})
        s = suite(os.path.join(WORK, "run.xml"))
        limits, expectations = summary["limits"], summary["expectations"]
        self.assertEqual(s.name, "rotorsim " + SCENARIO_NAME)
        self.assertEqual(s.tests, len(limits) + len(expectations))
        self.assertEqual(s.failures, 2)
        self.assertEqual(s.errors, 0)
        self.assertEqual(s.skipped, sum(l["verdict"] in ("n/a", "off") for l in limits))
        self.assertAlmostEqual(s.time, summary["figures"]["wall_time"]["value"], delta=0.001)
        cases = list(s)
        want = []
        for l in limits:
            result = {"broken": ("failure", "limit broken: " + l["limit"]), "kept": None}
            want.append((SCENARIO_NAME + ".limits", l["limit"], result.get(l["verdict"], ("skipped", l["verdict"]))))
        for e in expectations:
            result = None if e["outcome"] == "passed" else ("failure", e["message"])
            want.append((SCENARIO_NAME + ".expectations", e["where"] + ": " + e["expectation"], result))
        # A skipped case's message starts with the summary's verdict, "n/a" or "off".
        got = [(c.classname, c.name, outcome(c) if not outcome(c) or outcome(c)[0] != "skipped"
                else ("skipped", outcome(c)[1].split(":")[0])) for c in cases]
        self.assertEqual(got, want)
        self.assertIn("stack high-water <= 100 bytes", [c.name for c in cases])
        self.assertEqual(cases[-1].name, scn + ':5: 21.500 s expect serial "<&"é\'>" within 0.2s')
        self.assertEqual([e["outcome"] for e in expectations], ["passed", "failed"])

    def test_a_campaign_has_a_case_per_run(self):
        r = rotorsim("campaign", "--runs", "3", "--jobs", "3", "--limit", "stack=400", "--minimise", "0", "--out",
                     "campaign", "--junit", "campaign.xml")
        self.assertEqual(r.returncode, 1, r.stderr)
        with open(os.path.join(WORK, "campaign", "campaign.csv")) as f:
            rows = [line.split(",") for line in f.read().splitlines()[1:]]
        failed = [int(row[0]) for row in rows if row[3] != "0"]
        self.assertTrue(failed and len(failed) < len(rows), "a campaign with passed and failed runs: %s" % rows)
        s = suite(os.path.join(WORK, "campaign.xml"))
        self.assertEqual((s.name, s.tests, s.failures, s.errors), ("rotorsim campaign --seed 1", 3, len(failed), 0))
        with open(os.path.join(WORK, "campaign", "campaign.txt")) as f:
            table = f.read()
        for case, row in zip(s, rows):
            run = int(row[0])
            self.assertEqual((case.classname, case.name), ("campaign", "run %04d" % run))
            if run not in failed:
                self.assertIsNone(outcome(case))
                continue
            tag, message = outcome(case)
            minimised = "campaign/failures/%04d-stack.scn" % run
            self.assertEqual(tag, "failure")
            self.assertRegex(message, r"^stack: stack high-water <= 400 bytes: seen \d+ bytes \(seed 1, run %d; "
                                      r"minimised: %s\)$" % (run, minimised))
            # The finding as the table says it, and the minimised scenario it lists.
            self.assertIn("run %d, stack: " % run, table)
            self.assertIn(message.split(": ", 1)[1].split(" (seed")[0], table)
            self.assertIn(minimised, table)
            self.assertIn("campaign/runs/%04d.scn" % run, case.result[0].text)

    def test_a_sweep_has_a_case_per_point(self):
        r = rotorsim("sweep", "--grid", "lo=0,3500", "--out", "sweep", "--quiet", "--junit", "sweep.xml", "sweep.scn")
        self.assertEqual(r.returncode, 0, "a point that fails is a result: " + r.stderr)
        s = suite(os.path.join(WORK, "sweep.xml"))
        self.assertEqual((s.tests, s.failures, s.errors), (2, 1, 0))
        cases = list(s)
        self.assertEqual([(c.classname, c.name) for c in cases],
                         [("sweep.sweep", "point 0001 (lo=0)"), ("sweep.sweep", "point 0002 (lo=3500)")])
        self.assertIsNone(outcome(cases[0]))
        with open(os.path.join(WORK, "sweep", "points", "0002", "run", "summary.json")) as f:
            e = json.load(f)["expectations"][0]
        self.assertEqual(outcome(cases[1]), ("failure", e["where"] + ": expectation failed: " + e["message"]))

    def test_a_report_that_cannot_be_written_is_one_line_and_exit_2(self):
        bad = os.path.join(WORK, "no-such-folder", "report.xml")
        for mode in (["--until", "19.6"], ["campaign", "--runs", "1", "--out", "c-bad"],
                     ["sweep", "--grid", "lo=1", "--out", "s-bad", "sweep.scn"]):
            with self.subTest(mode=mode[0]):
                r = rotorsim(*mode, "--junit", bad)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                self.assertIn(bad + ": cannot write the file", r.stderr)

    def test_a_refused_command_is_the_one_case_in_error(self):
        bad = os.path.join(WORK, "bad.scn")
        with open(bad, "w") as f:
            f.write("20s tap sideways\n")
        for mode in ([bad, "--out", "bad"], ["sweep", "--grid", "x=1", "--out", "s-refused", bad]):
            with self.subTest(mode=mode[0]):
                r = rotorsim(*mode, "--junit", "refused.xml")
                self.assertEqual(r.returncode, 2, r.stderr)
                program, line = r.stderr.rstrip("\n").split(": ", 1)
                s = suite(os.path.join(WORK, "refused.xml"))
                self.assertEqual((s.name, s.tests, s.errors), (program, 1, 1))
                self.assertEqual(outcome(list(s)[0]), ("error", line))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
