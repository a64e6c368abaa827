/*
 * Runs a batch of random scenarios as separate jobs, judges each against the invariants and
 * shrinks every failure to a smaller scenario that can be run again. run() keeps a strict order:
 * the boot checkpoint comes first, runAllPlans() then fills plans_ and records_, and
 * minimiseFailures() reads both to fill failures_, from which the reports are written. Both stages
 * go through runPlans(), which writes the scenario files, starts the jobs and turns their exit
 * status and output into verdicts. An interrupt leaves runs without a verdict, and the reports
 * then cover what was finished.
 */
#include "Campaign.h"

#include "Generator.h"
#include "Invariants.h"
#include "Minimise.h"
#include "Options.h"
#include "Pool.h"
#include "Report.h"
#include "tool/BootCache.h"
#include "tool/Coverage.h"
#include "tool/DefaultImage.h"
#include "tool/Ending.h"
#include "tool/Interrupt.h"
#include "tool/OutputFolder.h"
#include "tool/ProgressBar.h"
#include "tool/SafeText.h"
#include "tool/TextFiles.h"
#include "tool/Run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace sim::campaign {

namespace {

namespace fs = std::filesystem;

// A random run's first start is no step response: the control limits stay
// unjudged; and its loads up to a stall overload the motor on purpose: the
// time above the rated current is judged only under a Hall or stall fault.
const std::vector<std::string> kOffLimits = {
    "limit handover off", "limit overrun off", "limit overshoot off", "limit settling off", "limit error off",
    "limit over-current-time off",
};

// The result becomes part of a file name, so an invariant called "no reset" gives "no-reset".
std::string slug(const std::string& name)
{
    std::string s = name;
    for (char& c : s)
        if (c == ' ')
            c = '-';
    return s;
}

// Good for one run(): the records, failures and counts add up in the members and are not reset.
class Campaign {
public:
    explicit Campaign(const Options& o) : o_(o), progress_(isatty(STDERR_FILENO)) {}

    int run()
    {
        auto began = std::chrono::steady_clock::now();
        tool::checkFolder(o_.outDir, o_.force);
        tool::Note say = [this](const std::string& text) { note(text); };
        tool::bootCheckpoint(o_.image, o_.cacheDir, say, say);   // its notes and its information alike
        tool::prepareFolder(o_.outDir, o_.force);
        if (!o_.junit.empty())
            junit_ = std::make_unique<tool::OutputFile>(o_.junit);
        // Run names repeat from one campaign to the next, so leftovers would mix with the new
        // results, and an old coverage.info would outlast a campaign run without coverage.
        for (const char* dir : {"runs", "failures", "minimise", "coverage.info"})
            fs::remove_all(fs::path(o_.outDir) / dir);   // the campaign's own: the folder is rotorsim's
        fs::create_directories(fs::path(o_.outDir) / "runs");
        fs::create_directories(fs::path(o_.outDir) / "failures");
        runAllPlans();
        if (o_.coverage)
            tool::writeTextFile(fs::path(o_.outDir) / "coverage.info", tool::formatLcov(coverage_));
        minimiseFailures();
        // What a failure needs has been moved to failures/ by now; the rest are the scenarios,
        // logs and folders of the tries.
        fs::remove_all(fs::path(o_.outDir) / "minimise");
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        progress_.clear();
        std::string done = std::to_string(records_.size()) + " of " + std::to_string(o_.runs) + " runs done";
        // Asked once and kept, so the table, the JUnit file and the exit status below agree even
        // if a signal arrives in between.
        std::string interrupted = tool::interrupted() ? std::string("by ") + tool::interruptName() + ": " + done : "";
        CampaignFacts facts{o_.seed, o_.jobs, wall, o_.image, o_.outDir, interrupted};
        std::string text = table(facts, records_, failures_);
        std::fputs(text.c_str(), stdout);
        tool::writeTextFile(fs::path(o_.outDir) / "campaign.txt", text);
        tool::writeTextFile(fs::path(o_.outDir) / "campaign.csv", csv(o_.seed, records_));
        if (junit_) {
            junit_->stream() << tool::junitXml({junitSuite(facts, records_, failures_, text)});
            junit_->commit();
        }
        // An interrupt decides the exit status before the verdicts do, so a campaign cut short
        // does not pass for a complete one, even when the runs it finished all passed.
        if (!interrupted.empty())
            return tool::interruption("rotorsim campaign", "after " + done + "; the results in " + o_.outDir + "/");
        for (const RunRecord& r : records_)
            if (!r.verdicts.passed())
                return 1;
        return 0;
    }

private:
    // The bar with the runs done and the failures so far.
    void progress(const char* what, size_t done, size_t total)
    {
        // With nothing to do the bar stands at full, which also avoids dividing by zero.
        progress_.show(total ? double(done) / double(total) : 1.0,
                       std::to_string(done) + "/" + std::to_string(total) + ", " + std::to_string(failed_) + " failed",
                       what);
    }

    void note(const std::string& text)
    {
        progress_.clear();
        std::fprintf(stderr, "rotorsim campaign: %s\n", text.c_str());
    }

    std::vector<std::string> limitLines() const
    {
        std::vector<std::string> lines = kOffLimits;
        lines.insert(lines.end(), o_.limitLines.begin(), o_.limitLines.end());
        return lines;
    }

    // The campaign's own runs (`counted`) give their coverage; a minimisation's do not.
    Job job(const fs::path& scenario, const fs::path& dir, bool counted) const
    {
        std::vector<std::string> args = {"--quiet", "--brief", "--from-boot", "--cache", o_.cacheDir, "--image", o_.image,
                                         "--out", dir.string()};
        if (!o_.motor.empty())
            args.insert(args.end(), {"--motor", o_.motor});
        if (counted && o_.coverage)
            args.push_back("--coverage");
        args.push_back(scenario.string());
        // The log lies beside the run's folder, not in it: runs/x has runs/x.log. Whoever removes
        // one must remove the other too.
        return {args, dir.string() + ".log"};
    }

    // Writes each plan's scenario into `folder` and runs them, `parallel` at
    // once; the verdicts in the plans' order, none for a run that SIGINT or
    // SIGTERM kept from its end. Safe from several threads.
    std::vector<std::optional<RunVerdicts>> runPlans(const std::vector<RunPlan>& plans, const std::vector<std::string>& names,
                                      const fs::path& folder, int parallel, bool counted = false)
    {
        std::vector<Job> jobs;
        // One name serves for the scenario, the output folder and the log, so the names must be
        // unique within `folder`, also among threads that share it.
        for (size_t i = 0; i < plans.size(); ++i) {
            fs::path scenario = folder / (names[i] + ".scn");
            tool::writeTextFile(scenario, header(plans[i]) + render(plans[i], limitLines()));
            jobs.push_back(job(scenario, folder / names[i], counted));
        }
        std::vector<std::optional<RunVerdicts>> verdicts(plans.size());
        size_t done = 0;
        if (counted)
            progress("runs", 0, plans.size());
        runAll(jobs, parallel, [&](size_t i, int status) {
            fs::path dir = folder / names[i];
            // Both tests are needed: a run that reached its end in spite of the interrupt has a
            // real result and is judged like the others. The exit status means something only once
            // WIFEXITED holds.
            if (tool::interrupted() && WIFEXITED(status) && WEXITSTATUS(status) == tool::kInterruptedExit) {
                fs::remove_all(dir);   // cut short: no result
                fs::remove(jobs[i].log);
                return;
            }
            // The verdict and the coverage are taken from the run's folder, so both come before
            // its removal below.
            verdicts[i] = judge(status, dir.string(), jobs[i].log);
            if (counted && o_.coverage)
                tool::mergeRunCoverage(coverage_, dir.string());
            // A passed run keeps just its scenario file; the folder and log of a failed one stay
            // for a closer look.
            if (verdicts[i]->passed()) {
                fs::remove_all(dir);
                fs::remove(jobs[i].log);
            }
            // failed_ and coverage_ change here without the mutex. That holds because
            // runAllPlans() alone passes `counted`, and it returns before minimiseFailures()
            // starts its threads.
            if (counted) {
                failed_ += size_t(!verdicts[i]->passed());
                progress("runs", ++done, plans.size());
            }
        });
        return verdicts;
    }

    std::string header(const RunPlan& plan) const
    {
        return "# rotorsim campaign --seed " + std::to_string(plan.seed) + ": run " + std::to_string(plan.run) + ", " +
               std::to_string(plan.events.size()) + " events\n";
    }

    void runAllPlans()
    {
        std::vector<RunPlan> plans;
        std::vector<std::string> names;
        // Runs count from 1, and generate() gets nothing but the seed and this number, so run 7
        // has the same plan whether the campaign has 10 runs or 1000.
        for (int i = 1; i <= o_.runs; ++i) {
            plans.push_back(generate(o_.seed, uint64_t(i)));
            names.push_back(runName(uint64_t(i)));
        }
        fs::path folder = fs::path(o_.outDir) / "runs";
        std::vector<std::optional<RunVerdicts>> verdicts = runPlans(plans, names, folder, o_.jobs, true);
        // A run without a verdict gets no record, so records_ and plans_ share their indices only
        // while none is missing. minimiseFailures() relies on that pairing, and its workers take
        // up no failure after an interrupt.
        for (size_t i = 0; i < plans.size(); ++i)
            if (verdicts[i])
                records_.push_back({plans[i].run, plans[i].chatter, plans[i].events.size(),
                                    (folder / (names[i] + ".scn")).string(), *verdicts[i]});
        plans_ = std::move(plans);
    }

    // Each failure (a run and an invariant it broke) on a thread of its own, the jobs shared among them.
    void minimiseFailures()
    {
        // Pairs of a record's index and an invariant's index: a run that broke two invariants is
        // minimised twice, once for each.
        std::vector<std::pair<size_t, size_t>> failures;
        for (size_t r = 0; r < records_.size(); ++r)
            for (size_t inv = 0; inv < kInvariants.size(); ++inv)
                if (records_[r].verdicts.broken(inv))
                    failures.push_back({r, inv});
        if (failures.empty())
            return;
        fs::create_directories(fs::path(o_.outDir) / "minimise");
        // 8 jobs and 3 failures give 3 threads with 2 runs at once each; 8 jobs and 20 failures
        // give 8 threads with 1 each. The product does not exceed the jobs asked for.
        const int threads = std::min(o_.jobs, int(failures.size())), parallel = std::max(1, o_.jobs / threads);
        std::atomic<size_t> next{0};
        size_t done = 0;
        progress("minimising failures", 0, failures.size());
        std::exception_ptr error;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                // An exception that leaves a thread's function ends the whole program, so it is
                // caught here and carried to the joining thread.
                try {
                    // The shared counter hands each failure to one worker, and a worker that is
                    // done early takes the next.
                    for (size_t i; (i = next++) < failures.size() && !tool::interrupted();) {
                        auto [r, inv] = failures[i];
                        std::optional<FailureFile> f = minimiseOne(plans_[r], inv, records_[r].verdicts.why[inv], parallel);
                        // Taken after the slow minimising, so that the workers run side by side;
                        // it covers failures_, `done` and the progress bar.
                        std::lock_guard<std::mutex> lock(mutex_);
                        if (f)
                            failures_.push_back(*f);
                        progress("minimising failures", ++done, failures.size());
                    }
                } catch (...) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // The first error is the one kept. Moving the counter to the end stops the
                    // other workers from starting another failure, while the ones in hand are
                    // finished.
                    error = error ? error : std::current_exception();
                    next = failures.size();
                }
            });
        for (std::thread& w : workers)
            w.join();
        // Thrown again only after the joins: destroying a thread that can still be joined would
        // end the program.
        if (error)
            std::rethrow_exception(error);
        // The workers finish in any order; sorting by run and then by invariant makes the report
        // independent of it.
        std::sort(failures_.begin(), failures_.end(), [](const FailureFile& x, const FailureFile& y) {
            return std::pair(x.run, invariantIndex(x.invariant)) < std::pair(y.run, invariantIndex(y.invariant));
        });
    }

    std::optional<FailureFile> minimiseOne(const RunPlan& failing, size_t invariant, const std::string& why,
                                           int parallel)
    {
        fs::path folder = fs::path(o_.outDir) / "minimise";
        const std::string base = runName(failing.run) + "-" + slug(kInvariants[invariant].name);
        int tried = 0;
        // A smaller plan counts as failing only if it breaks this same invariant. One that breaks
        // another, or has no verdict after an interrupt, counts as not failing. The running number
        // gives each try its own files.
        StillFails stillFails = [&](const std::vector<RunPlan>& plans) {
            std::vector<std::string> names;
            for (size_t i = 0; i < plans.size(); ++i)
                names.push_back(base + "-" + std::to_string(++tried));
            std::vector<bool> fails;
            for (const std::optional<RunVerdicts>& v : runPlans(plans, names, folder, parallel))
                fails.push_back(v && v->broken(invariant));
            return fails;
        };
        Minimised m = minimise(failing, stillFails, o_.minimiseRuns, parallel);
        // Once more, to keep its folder and to say what the file shows.
        std::optional<RunVerdicts> v = runPlans({m.plan}, {base}, folder, 1).front();
        if (!v)
            return std::nullopt;   // interrupted: its runs were cut short
        fs::path failures = fs::path(o_.outDir) / "failures", file = failures / (base + ".scn");
        // The last run may pass where an earlier one failed; the file then says so and gives the
        // reason from the campaign's own run.
        std::string shows = v->broken(invariant) ? v->why[invariant] : "(not seen again: " + why + ")";
        tool::writeTextFile(file, failureHeader(failing, m, invariant, shows, file) + render(m.plan, limitLines()));
        // runPlans() has already removed the folder if this last run passed. It must move before
        // run() deletes minimise/.
        if (fs::exists(folder / base))
            fs::rename(folder / base, failures / base);
        // The added 1 is the closing run above, which minimise() does not count.
        return FailureFile{failing.run, kInvariants[invariant].name, shows, file.string(), failing.events.size(),
                           m.plan.events.size(), m.runs + 1};
    }

    std::string failureHeader(const RunPlan& failing, const Minimised& m, size_t invariant, const std::string& why,
                              const fs::path& file) const
    {
        std::string image = o_.image == tool::defaultImage() ? "" : " --image " + tool::shellQuoted(o_.image);
        if (!o_.motor.empty())
            image += " --motor " + o_.motor;
        // Each line a comment, whatever the paths and the run's words hold.
        return "# rotorsim campaign --seed " + std::to_string(failing.seed) + ", run " + std::to_string(failing.run) +
               ": the invariant \"" + kInvariants[invariant].name + "\" fails\n#   " + tool::printable(why) +
               "\n# minimised from " + std::to_string(failing.events.size()) + " events to " +
               std::to_string(m.plan.events.size()) + " in " + std::to_string(m.runs + 1) +
               " runs; reproduce it (exit status 1) with\n#   " +
               tool::printable("build/sim/rotorsim" + image + " " + tool::shellQuoted(file.string())) + "\n";
    }

    Options o_;
    tool::ProgressBar progress_;
    // Guards failures_, the first error and the progress bar while the minimising threads work.
    std::mutex mutex_;
    size_t failed_ = 0;
    std::vector<RunPlan> plans_;
    std::vector<RunRecord> records_;
    std::vector<FailureFile> failures_;
    std::unique_ptr<tool::OutputFile> junit_;
    tool::Lcov coverage_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Declared outside the try so that the handler can pass on the JUnit path; if parseOptions()
    // itself throws, `o` still has its default values.
    Options o;
    try {
        o = parseOptions(argc, argv, tool::defaultImage());
        if (o.help) {
            usage(o);
            return 0;
        }
        tool::catchInterrupts();
        return Campaign(o).run();
    } catch (const std::exception& e) {
        return tool::failure("rotorsim campaign", e, true, o.junit);
    }
}

}  // namespace sim::campaign
