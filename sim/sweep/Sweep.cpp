/*
 * Runs a whole sweep, from the command line to the reports. plan() reads the scenario and the
 * image, works out the points and checks their values, all before the output folder is prepared.
 * sweep() then gets the boot checkpoint if every point can start from it, hands the jobs to
 * runJobs() and turns their ends into a Table for report(). Names and kinds share one index per
 * parameter; jobs, values and table rows share one per point. Exceptions travel up to main(),
 * which turns them into the exit status.
 */
#include "sweep/Sweep.h"

#include "Variables.h"
#include "sweep/Jobs.h"
#include "sweep/PointScenario.h"
#include "sweep/Results.h"
#include "sweep/SweepOptions.h"
#include "sweep/SweepPlot.h"
#include "tool/BootCache.h"
#include "tool/Coverage.h"
#include "tool/Ending.h"
#include "tool/Interrupt.h"
#include "tool/OutputFolder.h"
#include "tool/ProgressBar.h"
#include "tool/RunPlan.h"
#include "tool/SafeText.h"
#include "tool/TextFiles.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>

namespace sim::sweep {

namespace fs = std::filesystem;

namespace {

// What each parameter is, checked against the scenario and the image: by
// names(), the global or field it writes, or none for a placeholder.
struct Kinds {
    std::vector<std::optional<Variable>> variable;
};

// Every placeholder must be swept, and every swept name must be found in the scenario or the
// image. A placeholder wins over a global of the same name, which is then not looked up.
Kinds classify(const std::vector<std::string>& names, const std::string& text, const SweepOptions& o,
               const Image& image)
{
    std::vector<std::string> marks = placeholders(text, o.scenario);
    for (const std::string& m : marks)
        if (std::find(names.begin(), names.end(), m) == names.end())
            throw SweepError{o.scenario + ": ${" + m + "} is not swept (give --grid or --random " + m + "=...)"};
    Kinds k;
    for (const std::string& name : names) {
        bool mark = std::find(marks.begin(), marks.end(), name) != marks.end();
        if (mark) {
            k.variable.push_back(std::nullopt);
            continue;
        }
        try {
            k.variable.push_back(image.debug().locate(name));
        } catch (const LoadError& e) {
            throw SweepError{name + ": neither a placeholder ${" + name + "} in " + o.scenario +
                             " nor a global or field of the image (" + e.what() + ")"};
        }
    }
    return k;
}

// Each point's scenario and values, checked as its run will check them.
std::vector<Job> makeJobs(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& points,
                          const Kinds& kinds, const std::string& text, const Image& image, bool& fromReset)
{
    std::vector<Job> jobs;
    // Ids are padded to one length, at least four digits, so that they sort as text in point
    // order: of 12000 points the first is "00001".
    int width = std::max<int>(4, int(std::to_string(points.size()).size()));
    for (size_t p = 0; p < points.size(); ++p) {
        Values marks, sets;
        Job job;
        job.id = std::to_string(p + 1);
        job.id.insert(0, size_t(std::max(0, width - int(job.id.size()))), '0');
        std::string where = pointName(job.id, names, points[p]);
        for (size_t i = 0; i < names.size(); ++i) {
            (kinds.variable[i] ? sets : marks).push_back({names[i], points[p][i]});
            if (kinds.variable[i]) {
                job.setValues.push_back(points[p][i]);
                try {
                    // Called only for its ValueError, so a value the variable cannot take stops
                    // the sweep here, with the point named.
                    encodeValue(image.debug(), *kinds.variable[i], points[p][i]);
                } catch (const ValueError& e) {
                    throw SweepError{where + ": " + e.what()};
                }
            }
        }
        job.scenario = pointScenario(text, marks, sets);
        tool::RunOptions check;
        std::istringstream in(job.scenario);
        try {
            check.scenario = tool::parseScenario(in, where + ": point.scn");
        } catch (const tool::ScenarioError& e) {
            throw SweepError{e.what()};
        }
        // One point that does not start after the boot makes the whole sweep start from reset, as
        // all jobs share one checkpoint setting.
        fromReset = fromReset || !tool::startsAfterBoot(check);
        jobs.push_back(job);
    }
    return jobs;
}

// For example "Motor.Kp (3) x load (random), 20 samples of seed 1".
std::string over(const Space& s)
{
    std::string d;
    for (const GridAxis& a : s.grid)
        d += (d.empty() ? "" : " x ") + a.name + " (" + std::to_string(a.values.size()) + ")";
    for (const RandomRange& r : s.random)
        d += (d.empty() ? "" : " x ") + r.name + " (random)";
    if (!s.random.empty())
        d += ", " + std::to_string(s.samples) + " samples of seed " + std::to_string(s.seed);
    return d;
}

std::string where(const SweepOptions& o)
{
    if (o.sshLoginFile.empty())
        return "this machine, " + (o.jobs ? std::to_string(*o.jobs) : std::to_string(sysconf(_SC_NPROCESSORS_ONLN))) +
               " at once";
    return "the logins of " + o.sshLoginFile + (o.jobs ? ", " + std::to_string(*o.jobs) + " at once on each" : "");
}

// The points and their jobs, every value checked before anything runs.
struct Plan {
    std::vector<std::string> names;
    Kinds kinds;
    std::vector<std::vector<std::string>> values;   // by point
    std::vector<Job> jobs;
    bool fromReset = false;
};

Plan plan(const SweepOptions& o)
{
    std::string text = tool::readScenarioFile(o.scenario);
    Image image = Image::load(o.image);
    Plan p;
    p.names = names(o.space);
    p.kinds = classify(p.names, text, o, image);
    p.values = points(o.space);
    p.jobs = makeJobs(p.names, p.values, p.kinds, text, image, p.fromReset);
    return p;
}

JobSetup setupFor(const SweepOptions& o, const Plan& p)
{
    JobSetup s;
    s.out = fs::absolute(o.out);
    // The running program's own path, whatever name it was started by, so the jobs use this same
    // rotorsim.
    s.rotorsim = fs::read_symlink("/proc/self/exe").string();
    s.image = o.image;
    s.limits = o.limits;
    s.motor = o.motor;
    s.jobs = o.jobs;
    s.sshLoginFile = o.sshLoginFile;
    s.coverage = o.coverage;
    // Must pick the same names in the same order as makeJobs() does for Job::setValues, which are
    // matched to these by position.
    for (size_t i = 0; i < p.names.size(); ++i)
        if (p.kinds.variable[i])
            s.setNames.push_back(p.names[i]);
    return s;
}

// One row for each planned point, in plan order, also for jobs that never ran: those are missing
// from ends and get no JobEnd.
Table gather(const SweepOptions& o, const Plan& p, const std::map<std::string, JobEnd>& ends)
{
    Table table{p.names, {}};
    for (size_t i = 0; i < p.jobs.size(); ++i) {
        auto end = ends.find(p.jobs[i].id);
        table.rows.push_back(readRow(o.out, p.jobs[i], p.values[i],
                                     end == ends.end() ? std::nullopt : std::optional<JobEnd>(end->second)));
    }
    return table;
}

// sweep.csv, sweep.txt and sweep.png; the text on standard output.
void report(const SweepOptions& o, const Plan& p, const Table& table, double wall, const std::string& interrupted,
            tool::OutputFile* junit)
{
    char heading[512];
    std::snprintf(heading, sizeof heading, "sweep of %s over %s: %zu points on %s, %s, wall-clock time %.1f s\n%s\n",
                  o.scenario.c_str(), over(o.space).c_str(), p.jobs.size(), where(o).c_str(),
                  p.fromReset ? "each from reset" : "each from the boot checkpoint", wall,
                  interrupted.empty() ? "" : ("interrupted " + interrupted + "\n").c_str());
    std::string txt = formatText(table, heading);
    tool::writeTextFile(fs::path(o.out) / "sweep.csv", formatCsv(table));
    tool::writeTextFile(fs::path(o.out) / "sweep.txt", txt);
    if (junit) {
        junit->stream() << tool::junitXml({junitSuite(table, o.scenario, wall, txt)});
        junit->commit();
    }
    std::string title = o.figure + " of " + fs::path(o.scenario).filename().string() + " (" + over(o.space) + ")";
    // o.figure must be a name of kFigureColumns, as figureColumn() gives null for others. A text
    // returned by plotSweep() is shown below in place of sweep.png.
    std::string plotted =
        plotSweep(table, *figureColumn(o.figure), o.space.random.empty(), title, fs::path(o.out) / "sweep.png");
    if (!o.quiet)
        std::printf("%s\noutputs in %s/: sweep.csv, sweep.txt, %s, points/ID/run/, joblog.txt\n", txt.c_str(),
                    o.out.c_str(), plotted.empty() ? "sweep.png" : plotted.c_str());
}

// Needs the jobs to have ended, as it merges what their runs left in their folders into one file
// at the top of the output folder.
void mergeCoverage(const SweepOptions& o, const Plan& p)
{
    tool::Lcov all;
    for (const Job& job : p.jobs)
        tool::mergeRunCoverage(all, runDir(o.out, job.id).string());
    tool::writeTextFile(fs::path(o.out) / "coverage.info", tool::formatLcov(all));
}

// Goes to standard error, which keeps messages out of the report on standard output.
void note(const std::string& text) { std::fprintf(stderr, "rotorsim sweep: %s\n", text.c_str()); }

int sweep(const SweepOptions& o)
{
    // Started before planning, so the reported time takes in the checks and the boot as well as
    // the jobs.
    auto began = std::chrono::steady_clock::now();
    Plan p = plan(o);
    // The folder is prepared only further down, once the plan and the checkpoint are through, so a
    // bad value throws before that.
    tool::checkFolder(o.out, o.force);
    std::string checkpoint;
    if (!p.fromReset) {
        Board board(o.image);   // the checkpoint the jobs get is one that loads
        checkpoint =
            tool::loadBootCheckpoint(board, o.image, o.cacheDir.empty() ? tool::defaultCacheDir() : o.cacheDir, note, note);
        // Without a checkpoint the jobs run from reset, and the heading must say so.
        p.fromReset = checkpoint.empty();
    }
    tool::prepareFolder(o.out, o.force);
    std::unique_ptr<tool::OutputFile> junit;
    if (!o.junit.empty())
        junit = std::make_unique<tool::OutputFile>(o.junit);
    JobSetup setup = setupFor(o, p);
    setup.checkpoint = checkpoint;
    tool::ProgressBar bar(true);
    if (isatty(STDERR_FILENO))   // only then is the job log read while the jobs run
        setup.progress = [&bar, total = p.jobs.size()](size_t done) {
            // The bar is captured by reference, so it must outlive runJobs(). With no points the
            // share is 1, which avoids dividing by zero.
            bar.show(total ? double(done) / double(total) : 1.0,
                     std::to_string(done) + " of " + std::to_string(total) + " points");
        };
    Table table = gather(o, p, runJobs(setup, p.jobs));
    bar.clear();
    if (o.coverage)
        mergeCoverage(o, p);
    // Counts each row without a result, so also runs that were killed or left no summary, not just
    // jobs that never started.
    size_t unrun = size_t(std::count_if(table.rows.begin(), table.rows.end(), [](const Row& r) { return !r.result; }));
    std::string done = std::to_string(p.jobs.size() - unrun) + " of " + std::to_string(p.jobs.size()) + " points run";
    std::string interrupted = tool::interrupted() ? std::string("by ") + tool::interruptName() + ": " + done : "";
    report(o, p, table, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), interrupted,
           junit.get());
    // The reports are already written by now, so an interrupted sweep keeps the results it has.
    if (!interrupted.empty())
        return tool::interruption("rotorsim sweep", "after " + done + "; the results in " + o.out + "/");
    if (unrun)
        note(std::to_string(unrun) + " of " + std::to_string(p.jobs.size()) + " points not run (see " + o.out +
             "/sweep.txt and parallel.log)");
    // Broken limits and failed expectations do not change the exit status; they show in the table
    // and the JUnit report.
    return unrun ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Declared outside the try block, so the handler can still read o.junit.
    SweepOptions o;
    try {
        o = parseOptions(argc, argv);
        if (o.help) {
            usage();
            return 0;
        }
        tool::catchInterrupts();
        return sweep(o);
    } catch (const std::exception& e) {
        // The casts tell bad input from other failures; a bad value or scenario line found by
        // makeJobs() arrives here as a SweepError.
        return tool::failure("rotorsim sweep", e,
                             dynamic_cast<const SweepError*>(&e) || dynamic_cast<const LoadError*>(&e) ||
                                 dynamic_cast<const tool::InputError*>(&e),
                             o.junit);
    }
}

}  // namespace sim::sweep
