#include "Pool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

extern char** environ;

namespace sim::campaign {

namespace {

constexpr int kCannotSpawn = 127;
constexpr std::chrono::milliseconds kPoll{5};

pid_t spawn(const Job& job)
{
    std::vector<std::string> args = {"rotorsim"};
    args.insert(args.end(), job.args.begin(), job.args.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, job.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    int error = posix_spawn(&pid, "/proc/self/exe", &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    return error == 0 ? pid : -1;
}

}  // namespace

// Waits for its own children only (never waitpid(-1)), so that several threads may each run jobs.
void runAll(const std::vector<Job>& jobs, int parallel, const std::function<void(size_t, int)>& done)
{
    std::map<pid_t, size_t> running;
    size_t next = 0;
    while (next < jobs.size() || !running.empty()) {
        while (next < jobs.size() && int(running.size()) < parallel) {
            pid_t pid = spawn(jobs[next]);
            if (pid < 0)
                done(next, kCannotSpawn << 8);
            else
                running[pid] = next;
            ++next;
        }
        bool ended = false;
        for (auto child = running.begin(); child != running.end();) {
            int status = 0;
            pid_t pid = waitpid(child->first, &status, WNOHANG);
            if (pid == 0 || (pid < 0 && errno == EINTR)) {
                ++child;
                continue;
            }
            size_t index = child->second;
            child = running.erase(child);
            done(index, pid < 0 ? kCannotSpawn << 8 : status);
            ended = true;
        }
        if (!ended && !running.empty())
            std::this_thread::sleep_for(kPoll);
    }
}

}  // namespace sim::campaign
