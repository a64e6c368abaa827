/*
 * Runs jobs as child processes and reports each one's wait status from the calling thread. The
 * loop in runAll fills free places, polls each child without blocking, and sleeps briefly when
 * none has ended. An interrupt stops new starts, but the loop goes on until every running child
 * has been reaped.
 */
#include "Pool.h"

#include "tool/Interrupt.h"
#include "tool/OutputFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

extern char** environ;

namespace sim::campaign {

namespace {

// Shifted left by 8 where it is used, which makes it a wait status whose WEXITSTATUS is 127.
constexpr int kCannotSpawn = 127;
constexpr std::chrono::milliseconds kPoll{5};

// The job's output goes to `log`, the temporary of its log file.
pid_t spawn(const Job& job, const std::string& log)
{
    std::vector<std::string> args = {"rotorsim"};
    args.insert(args.end(), job.args.begin(), job.args.end());
    // argv points into the strings of args, so args must be complete before this and live until
    // posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // There is no O_CREAT, so the temporary must exist before the spawn.
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_TRUNC, 0);
    // Comes after the open of standard output, so both streams share one file offset and do not
    // overwrite each other.
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    // A group of its own: a Ctrl-C at the terminal reaches the campaign, which passes it on once.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int error = posix_spawn(&pid, "/proc/self/exe", &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return error == 0 ? pid : -1;
}

}  // namespace

// Waits for its own children only (never waitpid(-1)), so that several threads may each run jobs.
void runAll(const std::vector<Job>& jobs, int parallel, const std::function<void(size_t, int)>& done)
{
    struct Running {
        size_t index;
        std::unique_ptr<tool::OutputFile> log;   // put in its place when the job ends
    };
    std::map<pid_t, Running> running;
    size_t next = 0;
    bool stopping = false;
    while ((next < jobs.size() && !stopping) || !running.empty()) {
        if (tool::interrupted() && !stopping) {
            // Set once, so each child gets a single SIGTERM.
            stopping = true;
            for (const auto& child : running)
                kill(child.first, SIGTERM);
        }
        while (next < jobs.size() && int(running.size()) < parallel && !stopping) {
            auto log = std::make_unique<tool::OutputFile>(jobs[next].log);
            pid_t pid = spawn(jobs[next], log->temporary());
            if (pid < 0)
                done(next, kCannotSpawn << 8);
            else
                running[pid] = {next, std::move(log)};
            ++next;
        }
        bool ended = false;
        for (auto child = running.begin(); child != running.end();) {
            int status = 0;
            pid_t pid = waitpid(child->first, &status, WNOHANG);
            // Still running, or the call was interrupted: look again next round. Any other error
            // counts as an end with status 127.
            if (pid == 0 || (pid < 0 && errno == EINTR)) {
                ++child;
                continue;
            }
            size_t index = child->second.index;
            // The log is put in place before done() is called, so done() can read it there. The
            // index is taken first because erase() destroys the entry.
            child->second.log->commit();
            child = running.erase(child);
            done(index, pid < 0 ? kCannotSpawn << 8 : status);
            ended = true;
        }
        // After an end there is no sleep, so the free place is filled at once.
        if (!ended && !running.empty())
            std::this_thread::sleep_for(kPoll);
    }
}

}  // namespace sim::campaign
