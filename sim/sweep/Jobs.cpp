#include "sweep/Jobs.h"

#include "sweep/Parameters.h"
#include "tool/TextFiles.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace sim::sweep {

namespace fs = std::filesystem;

namespace {

// The jobs' folder, here under OUT and on each other machine under the
// login's home: named for this machine and process, so that it is nobody
// else's folder.
std::string stageName()
{
    char host[256] = "host";
    gethostname(host, sizeof host - 1);
    return std::string("rotorsim-sweep-") + host + "-" + std::to_string(getpid());
}

std::string quoted(const std::string& word)
{
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.,:=/%+-") ==
                             std::string::npos)
        return word;
    std::string q = "'";
    for (char c : word)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

void place(const fs::path& from, const fs::path& to)
{
    std::error_code linked;
    fs::create_hard_link(from, to, linked);
    if (linked)
        fs::copy_file(from, to);
}

// The files every job needs, once per machine.
std::vector<std::string> baseFiles(const JobSetup& s)
{
    std::vector<std::string> files = {"rotorsim", "image.elf"};
    if (!s.checkpoint.empty())
        files.push_back("boot.ckpt");
    return files;
}

// Each run, in the jobs' folder: {1} the point's id, {2}... its swept values.
std::string commandTemplate(const JobSetup& s)
{
    std::string c = "./rotorsim --quiet --brief";
    c += s.checkpoint.empty() ? " --from-reset" : " --start-from boot.ckpt";
    c += " --image image.elf --out points/{1}/run";
    for (const std::string& limit : s.limits)
        c += " --limit " + quoted(limit);
    for (size_t i = 0; i < s.setNames.size(); ++i)
        c += " --set " + quoted(s.setNames[i]) + "={" + std::to_string(i + 2) + "}";
    return c + " points/{1}/point.scn";
}

std::vector<std::string> parallelArgs(const JobSetup& s, const std::string& stage)
{
    std::string local = (fs::absolute(s.out) / stage).string() + "/./";
    std::vector<std::string> a = {"parallel", "--will-cite", "--colsep", "\t", "--workdir", stage,
                                  "--joblog", fs::absolute(s.out / "joblog.txt").string(), "--tagstring", "{1}"};
    if (s.jobs)
        a.insert(a.end(), {"--jobs", std::to_string(*s.jobs)});
    if (!s.sshLoginFile.empty()) {
        a.insert(a.end(), {"--sshloginfile", fs::absolute(s.sshLoginFile).string()});
        for (const std::string& file : baseFiles(s))
            a.insert(a.end(), {"--basefile", local + file});
        a.insert(a.end(), {"--transferfile", local + "points/{1}/point.scn", "--return", local + "points/{1}/run",
                           "--cleanup"});
    }
    a.insert(a.end(), {commandTemplate(s), "::::", (s.out / stage / "points.tsv").string()});
    return a;
}

size_t lines(const fs::path& file)
{
    std::ifstream in(file);
    return size_t(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// Runs `args` in `dir` with its output into `log`; returns its exit status
// (127: not found). While it runs, `waiting` is called every 200 ms.
int spawn(const std::vector<std::string>& args, const fs::path& dir, const fs::path& log,
          const std::function<void()>& waiting = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644), in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    for (pid_t done = 0; pid >= 0 && done == 0;) {
        done = waitpid(pid, &status, waiting ? WNOHANG : 0);
        if (done < 0)
            return 126;
        if (done == 0) {
            waiting();
            usleep(200000);
        }
    }
    if (pid < 0)
        return 126;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void stage(const JobSetup& s, const std::vector<Job>& jobs, const fs::path& dir)
{
    fs::create_directories(dir / "points");
    place(s.rotorsim, dir / "rotorsim");
    place(s.image, dir / "image.elf");
    if (!s.checkpoint.empty())
        place(s.checkpoint, dir / "boot.ckpt");
    std::string list;
    for (const Job& j : jobs) {
        fs::create_directories(dir / "points" / j.id);
        tool::writeTextFile(dir / "points" / j.id / "point.scn", j.scenario);
        list += j.id;
        for (const std::string& v : j.setValues)
            list += "\t" + v;
        list += "\n";
    }
    tool::writeTextFile(dir / "points.tsv", list);
}

// parallel's joblog: Seq Host Starttime JobRuntime Send Receive Exitval Signal Command, by line.
std::map<std::string, JobEnd> readJoblog(const fs::path& file, const std::vector<Job>& jobs)
{
    std::map<std::string, JobEnd> ends;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string cell; f.size() < 8 && std::getline(cells, cell, '\t');)
            f.push_back(cell);
        size_t seq = f.size() == 8 ? std::strtoul(f[0].c_str(), nullptr, 10) : 0;
        if (seq >= 1 && seq <= jobs.size())
            ends[jobs[seq - 1].id] = {std::atoi(f[6].c_str()), std::atoi(f[7].c_str()), f[1], std::atof(f[3].c_str())};
    }
    return ends;
}

// The jobs' folders left on the other machines: --cleanup removes the files
// it sent and gathered, not the folders they lay in.
void cleanRemote(const JobSetup& s, const std::string& stage)
{
    spawn({"parallel", "--will-cite", "--nonall", "--sshloginfile", fs::absolute(s.sshLoginFile).string(),
           "rm -rf " + stage},
          s.out, s.out / "parallel.log");
}

}  // namespace

fs::path pointDir(const fs::path& out, const std::string& id) { return out / "points" / id; }
fs::path runDir(const fs::path& out, const std::string& id) { return pointDir(out, id) / "run"; }

std::map<std::string, JobEnd> runJobs(const JobSetup& s, const std::vector<Job>& jobs)
{
    std::string name = stageName();
    fs::path dir = s.out / name;
    for (const char* old : {"points", "joblog.txt", "parallel.log"})
        fs::remove_all(s.out / old);
    stage(s, jobs, dir);
    fs::path joblog = s.out / "joblog.txt";
    auto waiting = [&] {
        if (s.progress)
            s.progress(std::max<size_t>(lines(joblog), 1) - 1);   // the first line is its heading
    };
    int status = spawn(parallelArgs(s, name), s.out, s.out / "parallel.log", waiting);
    if (status == 127 || status == 126) {
        fs::remove_all(dir);
        throw SweepError{status == 127 ? "cannot run GNU parallel: is it installed? (Debian package parallel)"
                                       : "cannot start GNU parallel in " + s.out.string()};
    }
    fs::rename(dir / "points", s.out / "points");
    fs::remove_all(dir);
    if (!s.sshLoginFile.empty())
        cleanRemote(s, name);
    return readJoblog(s.out / "joblog.txt", jobs);
}

}  // namespace sim::sweep
