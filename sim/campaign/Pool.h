// Child processes of rotorsim itself (/proc/self/exe, spawned without a
// shell), up to a number at once, each with its output in a log file.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sim::campaign {

struct Job {
    std::vector<std::string> args;   // after the program's name
    std::string log;                 // standard output and error go here
};

// Runs every job, at most `parallel` at once; `done(index, waitStatus)` is
// called in this thread as each child ends. A job that cannot be spawned ends
// with exit status 127. After SIGINT or SIGTERM no more jobs start (none of
// theirs is done) and the running ones are sent SIGTERM: they end as
// interrupted runs. Several threads may run jobs at once.
void runAll(const std::vector<Job>& jobs, int parallel, const std::function<void(size_t, int)>& done);

}  // namespace sim::campaign
