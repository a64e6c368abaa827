#include "sweep/Jobs.h"

#include "sweep/Parameters.h"
#include "tool/Interrupt.h"
#include "tool/OutputFolder.h"
#include "tool/SafeText.h"
#include "tool/Spawn.h"
#include "tool/TextFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace sim::sweep {

namespace fs = std::filesystem;

namespace {

// The jobs' folder, here under OUT and on each other machine under the
// login's home: named for this machine and process, so that it is nobody
// else's folder; the host's name kept to letters, digits, dots and dashes, as
// it goes into the remote clean-up's shell line.
std::string stageName()
{
    char host[256] = "host";
    gethostname(host, sizeof host - 1);
    std::string name = host;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            c = '_';
    return "rotorsim-sweep-" + name + "-" + std::to_string(getpid());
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
    if (s.coverage)
        c += " --coverage";
    for (const std::string& limit : s.limits)
        c += " --limit " + tool::shellQuoted(limit);
    if (!s.motor.empty())
        c += " --motor " + s.motor;
    for (size_t i = 0; i < s.setNames.size(); ++i)
        c += " --set " + tool::shellQuoted(s.setNames[i]) + "={" + std::to_string(i + 2) + "}";
    return c + " points/{1}/point.scn";
}

std::vector<std::string> parallelArgs(const JobSetup& s, const std::string& stage, const std::string& joblog)
{
    std::string local = (fs::absolute(s.out) / stage).string() + "/./";
    std::vector<std::string> a = {"parallel", "--will-cite", "--colsep", "\t", "--workdir", stage,
                                  "--joblog", fs::absolute(joblog).string(), "--tagstring", "{1}"};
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
void cleanRemote(const JobSetup& s, const std::string& stage, const std::string& log)
{
    tool::spawn({"parallel", "--will-cite", "--nonall", "--sshloginfile", fs::absolute(s.sshLoginFile).string(),
                 "rm -rf " + tool::shellQuoted(stage)},
                s.out, log);
}

}  // namespace

fs::path pointDir(const fs::path& out, const std::string& id) { return out / "points" / id; }
fs::path runDir(const fs::path& out, const std::string& id) { return pointDir(out, id) / "run"; }

std::map<std::string, JobEnd> runJobs(const JobSetup& s, const std::vector<Job>& jobs)
{
    std::string name = stageName();
    fs::path dir = s.out / name;
    for (const fs::path& old : {fs::path("points"), fs::path("joblog.txt"), fs::path("parallel.log"), fs::path(name)})
        fs::remove_all(s.out / old);   // the sweep's own: its folder is rotorsim's (prepareFolder)
    stage(s, jobs, dir);
    // Both logs are written aside and put in their places once the jobs are done.
    tool::OutputFile joblog(s.out / "joblog.txt"), log(s.out / "parallel.log");
    auto waiting = [&] {
        if (s.progress)
            s.progress(std::max<size_t>(lines(joblog.temporary()), 1) - 1);   // the first line is its heading
        return !tool::interrupted();   // else parallel starts no more jobs and waits for those running
    };
    int status = tool::spawn(parallelArgs(s, name, joblog.temporary()), s.out, log.temporary(), waiting);
    if (status == tool::kNotFound || status == tool::kCannotStart) {
        fs::remove_all(dir);
        throw SweepError{status == tool::kNotFound ? "cannot run GNU parallel: is it installed? (Debian package parallel)"
                                       : "cannot start GNU parallel in " + s.out.string()};
    }
    fs::rename(dir / "points", s.out / "points");
    fs::remove_all(dir);
    if (!s.sshLoginFile.empty())
        cleanRemote(s, name, log.temporary());
    joblog.commit();
    log.commit();
    return readJoblog(s.out / "joblog.txt", jobs);
}

}  // namespace sim::sweep
