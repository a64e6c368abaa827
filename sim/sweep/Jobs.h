// The sweep's job list and its run with GNU parallel: one job per point (its
// scenario file, its rotorsim command, its output folder), on every core of
// this machine, or across machines through parallel's ssh logins with
// rotorsim, the image and the boot checkpoint sent once per machine, each
// point's scenario sent with its job and its result folder gathered back.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim::sweep {

struct JobSetup {
    std::filesystem::path out;            // the sweep's folder
    std::string rotorsim, image;          // this program, the firmware image
    std::string checkpoint;               // the boot checkpoint; empty: each run from reset
    std::vector<std::string> limits;      // NAME=VALUE, for each run
    std::string motor;                    // the runs' --motor; empty: the default
    std::vector<std::string> setNames;    // the swept globals and fields
    bool coverage = false;                // each run writes coverage.info
    std::optional<int> jobs;              // at once on each machine; else one a core
    std::string sshLoginFile;             // empty: this machine only
    std::function<void(size_t)> progress; // the jobs ended so far, while they run
};

struct Job {
    std::string id;                       // "0001": its folder under points/
    std::string scenario;                 // the point's copy of the scenario
    std::vector<std::string> setValues;   // in the order of setNames
};

struct JobEnd {
    int exit = -1;          // the run's exit status
    int signal = 0;         // that ended it, or 0
    std::string host;       // where it ran (":" this machine)
    double seconds = 0;     // of wall-clock time
};

// The folder each point's results end up in: OUT/points/ID.
std::filesystem::path pointDir(const std::filesystem::path& out, const std::string& id);
// A point's result folder (its rotorsim --out).
std::filesystem::path runDir(const std::filesystem::path& out, const std::string& id);

// Writes the jobs' files, runs them all with GNU parallel and gathers their
// results under OUT/points; returns each finished job's end by its id (a job
// that never ran has none). Throws SweepError when parallel cannot start.
std::map<std::string, JobEnd> runJobs(const JobSetup& setup, const std::vector<Job>& jobs);

}  // namespace sim::sweep
