#include "Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sim::tool {

int spawn(const std::vector<std::string>& args, const std::filesystem::path& dir, const std::filesystem::path& log,
          const std::function<bool()>& waiting)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);   // a Ctrl-C at the terminal reaches rotorsim alone, which decides what its children hear
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644), in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || chdir(dir.c_str()) != 0)
            _exit(kCannotStart);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execvp(argv[0], argv.data());
        _exit(kNotFound);
    }
    int status = 0;
    bool stopped = false;
    for (pid_t done = 0; pid >= 0 && done == 0;) {
        done = waitpid(pid, &status, waiting ? WNOHANG : 0);
        if (done < 0)
            return kCannotStart;
        if (done == 0) {
            if (!waiting() && !stopped)
                stopped = kill(pid, SIGTERM) == 0;
            usleep(200000);
        }
    }
    if (pid < 0)
        return kCannotStart;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace sim::tool
