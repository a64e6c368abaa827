// rotorsim sweep as its user calls it: each row of the table is the plain run
// of its point; a seeded sample comes out the same; bad names and syntax are
// refused before anything runs; and the same sweep through an ssh login (a
// loopback sshd of the test's own) gives the same table as on this machine.
#include "tool_fixture.h"

#include "sweep/Jobs.h"
#include "sweep/Parameters.h"
#include "sweep/PointScenario.h"
#include "sweep/Results.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

namespace {

using namespace tooltest;

// The shell splits args into words, so a path or value with a space or a shell character would
// need its own quotes. The command's output lands in dir's stdout and stderr files, which the next
// call with the same dir overwrites; the returned Outcome keeps its own copy.
Outcome sweep(const std::string& args, const fs::path& dir)
{
    return shell(std::string(ROTORSIM) + " sweep --cache " + cacheDir() + " --jobs 2 --quiet " + args, dir);
}

using Csv = std::vector<std::map<std::string, std::string>>;

// Maps every cell to its column's name from the header line, so that the tests don't depend on the
// order of the columns. Cells are split at plain commas, with no quoting. A missing file reads as
// empty text and gives no rows, which is why callers check the number of rows before trusting a
// loop over them.
Csv readCsv(const fs::path& file)
{
    std::istringstream in(read(file));
    auto cells = [](const std::string& line) {
        std::vector<std::string> out;
        std::istringstream s(line);
        for (std::string c; std::getline(s, c, ',');)
            out.push_back(c);
        // getline yields nothing after a final comma: "a,b," comes out as a and b. The empty last
        // cell is added by hand, or the last column would be missing from the row and at() would
        // throw.
        if (!line.empty() && line.back() == ',')
            out.push_back("");
        return out;
    };
    std::string line;
    std::getline(in, line);
    std::vector<std::string> head = cells(line);
    Csv rows;
    while (std::getline(in, line)) {
        std::vector<std::string> c = cells(line);
        rows.emplace_back();
        for (size_t i = 0; i < head.size() && i < c.size(); ++i)
            rows.back()[head[i]] = c[i];
    }
    return rows;
}

std::string exact(const nlohmann::json& v)
{
    if (!v.is_number())
        return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", v.get<double>());
    return text;
}

// A short run whose start time is a placeholder: the set-point and the start
// move the hand-over and the ramp's overrun.
fs::path shortScenario(const fs::path& dir)
{
    fs::create_directories(dir);
    fs::path scn = dir / "short.scn";
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before a sweep opens it.
    std::ofstream(scn) << "${start}  tap centre   # the motor's start\n"
                          "26s       end\n";
    return scn;
}

TEST(Sweep, EachRowIsThePlainRunOfItsPoint)
{
    fs::path dir = scratch("sweep-grid");
    fs::path scn = shortScenario(dir);
    // The hand-over comes later at the higher set-point: those runs break its
    // limit. At 2000 rpm from 20.5 s the ramp hands over 9.2 % above the
    // set-point and the loop brings the speed down from there, within every limit.
    Outcome o = sweep("--grid Motor.sp=2000,3000 --grid start=19.6,20.5 --limit handover=2.8s --out " +
                          (dir / "out").string() + " " + scn.string(),
                      dir);
    // The sweep itself ends with 0 although two of its points break the hand-over limit; a broken
    // limit shows in the row's verdict and exit cells instead.
    ASSERT_EQ(o.status, 0) << o.err;
    Csv rows = readCsv(dir / "out" / "sweep.csv");
    // Two set-points times two start times. The rows come with the last --grid varying fastest
    // (2000/19.6, 2000/20.5, 3000/19.6, 3000/20.5), and the points below must stand in that order
    // because they are matched by index.
    ASSERT_EQ(rows.size(), 4u);
    const struct {
        const char *sp, *start, *broken;   // the limit the plain run breaks, if any
    } points[] = {{"2000", "19.6", nullptr}, {"2000", "20.5", nullptr},
                  {"3000", "19.6", "hand-over <= 2.8 s"}, {"3000", "20.5", "hand-over <= 2.8 s"}};
    // Pairs of a column's name in sweep.csv and the key of the same figure in summary.json.
    const char* figures[][2] = {{"handover_s", "handover"},      {"overrun_%", "ramp_overrun"},
                                {"stall_ms", "main_loop_stall"}, {"report-gap_s", "report_gap"},
                                {"stack_bytes", "stack_high_water"}};
    for (size_t i = 0; i < 4; ++i) {
        auto [sp, start, broken] = points[i];
        SCOPED_TRACE(std::string(sp) + " " + start);
        const auto& row = rows[i];
        EXPECT_EQ(row.at("Motor.sp"), sp);
        EXPECT_EQ(row.at("start"), start);
        fs::path plainScn = dir / ("plain-" + std::to_string(i) + ".scn");
        // The start time is written straight into the file here, and the set-point goes in by
        // --set, so the plain run shares none of the sweep's own filling-in.
        std::ofstream(plainScn) << start << " tap centre\n26s end\n";
        fs::path plain = dir / ("plain-" + std::to_string(i));
        Outcome p = shell(std::string(ROTORSIM) + " --cache " + cacheDir() + " --quiet --brief --limit handover=2.8s --set Motor.sp=" + sp +
                              " --out " + plain.string() + " " + plainScn.string(),
                          dir);
        // Unlike the sweep, a plain run with a broken limit exits with 1. The check is an ASSERT
        // since the summary parsed below is of use only if the run got that far.
        ASSERT_EQ(p.status, broken ? 1 : 0) << p.err;
        // With no limit expected to break, the search is for the bare "limit broken: ", so a break
        // of whichever limit would be found and fail the next check.
        bool says = p.err.find(std::string("limit broken: ") + (broken ? broken : "")) != std::string::npos;
        EXPECT_EQ(says, broken != nullptr) << p.err;
        auto summary = nlohmann::json::parse(read(plain / "summary.json"));
        for (auto [column, key] : figures)
            EXPECT_EQ(row.at(column), exact(summary["figures"][key]["value"])) << column;
        // The comparison above also holds when both sides are blank, since a figure missing from
        // the summary turns into an empty string. This makes sure that real numbers were compared.
        EXPECT_FALSE(row.at("handover_s").empty());
        for (const auto& limit : summary["limits"])
            EXPECT_EQ(row.at("verdict " + limit["name"].get<std::string>()), limit["verdict"].get<std::string>());
        EXPECT_EQ(row.at("exit"), std::to_string(p.status));
    }
    // Rows 0 and 2 have the same start and differ in Motor.sp alone, so equal hand-over times
    // would mean that the set-point was ignored.
    EXPECT_NE(rows[0].at("handover_s"), rows[2].at("handover_s")) << "the set-point reached each run";
    EXPECT_TRUE(fs::exists(dir / "out" / "sweep.png"));
    // Point 0002 is the second row, start=20.5. The two spaces after the number are those of the
    // template: only the placeholder is replaced.
    EXPECT_NE(read(dir / "out" / "points" / "0002" / "point.scn").find("20.5  tap centre"), std::string::npos);
}

// A point's scenario: its placeholders filled in, and the scenario's own set
// lines of a swept variable (whatever their spacing or comment) given its value.
// --motor reaches each point's run.
TEST(Sweep, TheMotorModelReachesEachPointsRun)
{
    fs::path dir = scratch("sweep-motor");
    fs::create_directories(dir);
    fs::path scn = dir / "brief.scn";
    std::ofstream(scn) << "${start}  tap centre\n"
                          "20.2s     end\n";
    Outcome o = sweep("--grid start=19.6,19.8 --motor reference --out " + (dir / "out").string() + " " + scn.string(), dir);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    for (const char* id : {"0001", "0002"}) {
        fs::path summary = sim::sweep::runDir(dir / "out", id) / "summary.json";
        // Checked before parsing, because a missing file reads as empty text and the JSON parser
        // would throw on it without naming the path.
        ASSERT_TRUE(fs::exists(summary)) << summary;
        EXPECT_EQ(nlohmann::json::parse(read(summary))["motor"], "reference") << id;
    }
}

TEST(Sweep, APointsScenarioTakesItsValues)
{
    using namespace sim::sweep;
    // The two lists act differently: marks replace ${name} wherever it stands, comments included,
    // while sets change the value on a scenario line that sets that very variable.
    const Values marks = {{"t", "21.5"}, {"load", "0.8"}}, sets = {{"Motor.Kp", "4"}};
    // The first three lines change and the rest must come through untouched: another variable, a
    // longer name that merely begins with Motor.Kp, the word set as an argument, a quoted "set
    // Motor.Kp 1" that belongs to an expectation, and a limit.
    struct Case {
        const char* line;
        const char* point;
    } cases[] = {
        {"${t} load ${load} mNm", "21.5 load 0.8 mNm"},
        {"${t}s tap up   # at ${t}", "21.5s tap up   # at 21.5"},
        {"20s  set\tMotor.Kp   2   # the firmware's", "20s  set\tMotor.Kp   4   # the firmware's"},
        {"20s set Motor.Ki 2", "20s set Motor.Ki 2"},
        {"20s set Motor.Kp.x 2", "20s set Motor.Kp.x 2"},
        {"20s snapshot set", "20s snapshot set"},
        {"20s expect serial \"set Motor.Kp 1\" within 1s", "20s expect serial \"set Motor.Kp 1\" within 1s"},
        {"limit settling 25s", "limit settling 25s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointScenario(std::string(c.line) + "\n", marks, sets), std::string(c.point) + "\n");
    // Names come in order of first use and without repeats: t, load, t gives t, load.
    EXPECT_EQ(placeholders("${t} tap up\n${load} ${t}\n", "x.scn"), (std::vector<std::string>{"t", "load"}));
    // An unclosed brace and an empty name are errors, not text to be passed through.
    for (const char* bad : {"20s load ${load\n", "20s load ${}\n"})
        EXPECT_THROW(placeholders(bad, "x.scn"), SweepError) << bad;
}

// Only a run that ended with 0 or 1 is a result: a point whose run exited 2,
// was killed or never ran shows why and no figures, whatever its folder holds.
TEST(Sweep, ARowWithoutAResultSaysWhy)
{
    using namespace sim::sweep;
    fs::path out = scratch("sweep-rows");
    fs::create_directories(runDir(out, "0001"));
    // All the cases below read this one summary, which holds a figure, a broken limit and a failed
    // expectation. Whatever separates their rows therefore comes from how the job ended.
    std::ofstream(runDir(out, "0001") / "summary.json")
        << R"({"figures": {"settling_time": {"value": 10.5}}, "limits": [{"name": "settling", "verdict": "broken"}],
              "expectations": [{"outcome": "failed"}]})";
    // JobEnd begins with the exit status and the signal, so {-1, 9, ...} is a job killed by signal
    // 9. Status 255 is what ssh returns when it cannot connect, hence "not run"; an empty optional
    // is a job with no recorded end.
    struct Case {
        std::optional<JobEnd> end;
        const char* status;
        bool result;
    } cases[] = {
        {JobEnd{0, 0, ":", 1}, "0", true},
        {JobEnd{1, 0, ":", 1}, "1", true},
        {JobEnd{2, 0, ":", 1}, "2: bad input", false},
        {JobEnd{-1, 9, ":", 1}, "killed by signal 9", false},
        {JobEnd{255, 0, "ssh far", 1}, "255: not run", false},
        {std::nullopt, "not run", false},
    };
    Table table{{"Motor.Kp"}, {}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Row row = readRow(out, Job{"0001", "", {"2"}}, {"2"}, c.end);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.result, c.result);
        table.rows.push_back(row);
    }
    std::string csv = formatCsv(table);
    // Read from the left: the point, its Kp of 2, the settling time 10.5, blanks for the figures
    // the summary lacks, the verdict, the expectations and the exit. In the row of the run that
    // exited with 2, everything between the Kp and the status is blank, although the folder holds
    // the same summary.
    EXPECT_NE(csv.find("0001,2,10.5,,,,,,,,broken,1 failed,1\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("0001,2,,,,,,,,,,,2: bad input\n"), std::string::npos) << csv;
    EXPECT_NE(formatText(table, "").find("broken: settling"), std::string::npos);
}

TEST(Sweep, AScenarioThatStartsBeforeTheBootRunsEachPointFromReset)
{
    fs::path dir = scratch("sweep-reset");
    fs::create_directories(dir);
    fs::path scn = dir / "early.scn";
    // The boot checkpoint lies at 19.5 s: in the trace tests a run from it until 20.5 s simulates
    // 1.0 s. Actions at 1 s and 2 s come before that, so these points cannot start from it.
    std::ofstream(scn) << "${t}  temperature 30\n3s   end\n";
    Outcome o = sweep("--grid t=1,2 --out " + (dir / "out").string() + " " + scn.string(), dir);
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* id : {"0001", "0002"}) {
        auto summary = nlohmann::json::parse(read(dir / "out" / "points" / id / "run" / "summary.json"));
        EXPECT_TRUE(summary["figures"]["main_reached"]["value"].is_number()) << id << ": the run saw the reset";
    }
    // The job log records each job's command line, so the option shows there.
    EXPECT_NE(read(dir / "out" / "joblog.txt").find("--from-reset"), std::string::npos);
}

TEST(Sweep, ASeededSampleIsTheSameEachTime)
{
    using namespace sim::sweep;
    Space space;
    // Two grid values times five samples make the ten points asserted below. A point lists its
    // grid values first and then the random ones: p[0] is Motor.Kp, p[1] Motor.Ki and p[2] load.
    space.grid = {parseGrid("Motor.Kp=1,2")};
    space.random = {parseRandom("Motor.Ki=1:10"), parseRandom("load=0.5:1.5")};
    space.samples = 5;
    space.seed = 7;
    auto first = points(space);
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(points(space), first);
    for (const auto& p : first) {
        double ki = std::stod(p[1]), load = std::stod(p[2]);
        // Bounds written as whole numbers give whole samples, so 1:10 never yields 3.7.
        EXPECT_TRUE(ki >= 1 && ki <= 10 && ki == std::floor(ki)) << p[1];
        EXPECT_TRUE(load >= 0.5 && load <= 1.5) << p[2];
        // The bound 0.5 has one decimal, so a sample has four. The difference counts the point
        // too: for "0.8132" it is 6 - 1 = 5.
        EXPECT_EQ(p[2].size() - p[2].find('.'), 5u) << "three more decimals than written: " << p[2];
    }
    // Points 0 to 4 have Kp=1 and points 5 to 9 have Kp=2, so 5 and 0 are the first sample of
    // each. The comparison skips element 0, the grid value in which they must differ.
    EXPECT_EQ(std::vector(first[5].begin() + 1, first[5].end()), std::vector(first[0].begin() + 1, first[0].end()))
        << "each grid point takes the same samples";
    space.seed = 8;
    EXPECT_NE(points(space), first);

    fs::path dir = scratch("sweep-random");
    fs::path scn = dir / "quick.scn";
    fs::create_directories(dir);
    std::ofstream(scn) << "19.6s end\n";
    std::vector<std::string> columns[2];
    // The same check through the command line: two runs with one seed, each into its own folder.
    for (int run = 0; run < 2; ++run) {
        fs::path out = dir / ("out" + std::to_string(run));
        Outcome o = sweep("--random Motor.Ki=1:10 --points 3 --seed 7 --out " + out.string() + " " + scn.string(), dir);
        ASSERT_EQ(o.status, 0) << o.err;
        for (const auto& row : readCsv(out / "sweep.csv"))
            columns[run].push_back(row.at("Motor.Ki"));
    }
    // Two empty columns would be equal as well, so the count is checked first.
    EXPECT_EQ(columns[0].size(), 3u);
    EXPECT_EQ(columns[0], columns[1]);
}

TEST(Sweep, BadNamesAndSyntaxAreOneLineAndExit2BeforeAnythingRuns)
{
    fs::path dir = scratch("sweep-bad");
    fs::path scn = shortScenario(dir);
    fs::path plain = dir / "plain.scn";
    std::ofstream(plain) << "20s tap centre\n26s end\n";
    // s still has the ${start} placeholder and p has none. A case uses p unless it is about the
    // placeholder or a value for it, since an unswept ${start} is an error of its own.
    std::string s = scn.string(), p = plain.string();
    // The message is the start of the expected line, without the "rotorsim sweep: " in front, and
    // may stop where the rest is not under test. A point's number shows which value is refused: in
    // Motor.Enable=1,256 the 1 fits a uint8_t and the 256, one past its top of 255, does not, so
    // point 0002 is named.
    struct Case {
        std::string args, message;
    } cases[] = {
        {"--grid Motor.Kx=1,2 " + p, "Motor.Kx: neither a placeholder ${Motor.Kx} in " + p +
                                         " nor a global or field of the image ("},
        {"--grid Kp=1,2 " + p, "Kp: neither a placeholder ${Kp} in " + p + " nor a global or field"},
        {"--grid Motor.Kp=1,2 " + s, s + ": ${start} is not swept (give --grid or --random start=...)"},
        {"--grid Motor.Kp=1:3 " + p, "--grid Motor.Kp=1:3: expected NAME=LO:HI:STEP or NAME=V1,V2,..."},
        {"--grid Motor.Kp=3:1:1 " + p, "--grid Motor.Kp=3:1:1: expected LO <= HI and STEP > 0"},
        {"--grid Motor.Kp=1:3:0 " + p, "--grid Motor.Kp=1:3:0: expected LO <= HI and STEP > 0"},
        {"--grid Motor.Kp=1:x:1 " + p, "--grid Motor.Kp=1:x:1: 'x' is no number"},
        {"--grid Motor.Kp=1:1e9:1 " + p, "--grid Motor.Kp=1:1e9:1: more than 100000 values"},
        {"--grid Motor.Kp " + p, "--grid Motor.Kp: expected NAME=VALUES"},
        {"--grid Motor.Kp=1,,2 " + p, "--grid Motor.Kp=1,,2: an empty value"},
        {"--grid Motor.Kp=1 --grid Motor.Kp=2 " + p, "Motor.Kp: swept twice"},
        {"--grid Motor.Enable=1,256 " + p, "point 0002 (Motor.Enable=256): Motor.Enable (uint8_t): 256 is out of its range"},
        {"--grid Motor.HALstate=1 " + p, "point 0001 (Motor.HALstate=1): "},
        {"--grid start=20,later " + s, "point 0002 (start=later): point.scn:1: "},
        {"--random Motor.Ki=1:10 " + p, "--random needs --points N"},
        {"--random Motor.Ki=5:5 --points 2 " + p, "--random Motor.Ki=5:5: expected LO < HI"},
        {"--random Motor.Ki=1 --points 2 " + p, "--random Motor.Ki=1: expected NAME=LO:HI"},
        {"--grid Motor.Ki=1 --points 2 " + p, "--points without --random"},
        {"--grid Motor.Ki=1 --points 0 " + p, "--points: bad number '0'"},
        {"--grid Motor.Ki=1 --seed -1 " + p, "--seed: bad seed '-1'"},
        {p, "nothing to sweep: give --grid or --random"},
        {"--grid Motor.Ki=1", "a scenario to sweep is needed"},
        {"--grid Motor.Ki=1 --figure speed " + p, "--figure: unknown figure 'speed'"},
        {"--grid Motor.Ki=1 --limit settling=soon " + p, "--limit: bad value 'soon' for the limit settling"},
        {"--grid Motor.Ki=1 --sshloginfile " + (dir / "none").string() + " " + p, "--sshloginfile: " + (dir / "none").string() + ": no such file"},
        {"--grid Motor.Ki=1 --image " + p + " " + p, p + ": "},
        {"--grid Motor.Ki=1 --jobs many " + p, "--jobs: bad number 'many'"},
        {"--grid Motor.Ki=1 --motor fast " + p, "--motor: 'fast' is neither 'event' nor 'reference'"},
        {"--grid Motor.Ki=1 --frobnicate " + p, "unknown option '--frobnicate'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // One folder serves every case, because no case may create it. A case that did would also
        // fail the ones after it.
        fs::path out = dir / "out";
        Outcome o = sweep("--out " + out.string() + " " + c.args, dir);
        EXPECT_EQ(o.status, 2) << o.err;
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(o.err.rfind("rotorsim sweep: " + c.message, 0), 0u) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_FALSE(fs::exists(out)) << "nothing ran";
    }
}

// Debian's sshd on 127.0.0.1 at a free port, with its own host key, config and
// authorized key in `dir`; stopped when the guard goes, however the test ends.
class LoopbackSshd {
public:
    // Returns once the server accepts connections, or throws. The folder must exist and hold no
    // keys from an earlier use: copy_file refuses to overwrite authorized_keys.
    explicit LoopbackSshd(const fs::path& dir) : dir_(dir)
    {
        const char* sshd = "/usr/sbin/sshd";
        if (!fs::exists(sshd))
            throw std::runtime_error("no /usr/sbin/sshd: install openssh-server to test sweeps over ssh");
        // Its privilege separation folder, which an init system would make; sshd
        // says so below when it is missing and cannot be made here.
        std::error_code error;
        fs::create_directories("/run/sshd", error);
        for (const char* key : {"host_key", "user_key"})
            if (std::system(("ssh-keygen -q -t ed25519 -N '' -f " + (dir / key).string() + " </dev/null").c_str()) != 0)
                throw std::runtime_error("ssh-keygen failed for " + (dir / key).string());
        fs::copy_file(dir / "user_key.pub", dir / "authorized_keys");
        // Each attempt picks a new port and writes the config anew, since the port stands in it.
        // The third failure is passed on to the caller with sshd's own log in its message.
        for (int attempt = 1;; ++attempt) {   // another process may take the free port first
            port_ = freePort();
            std::ofstream(dir / "sshd_config") << "ListenAddress 127.0.0.1\nPort " << port_ << "\nHostKey "
                                               << (dir / "host_key").string() << "\nAuthorizedKeysFile "
                                               << (dir / "authorized_keys").string() << "\nPidFile "
                                               << (dir / "sshd.pid").string()
                                               << "\nUsePAM no\nStrictModes no\nPasswordAuthentication no\n"
                                                  "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n";
            try {
                start(sshd);
                return;
            } catch (const std::exception&) {
                if (attempt == 3)
                    throw;
            }
        }
    }
    ~LoopbackSshd() { stop(); }
    // A line of GNU parallel's sshlogin file.
    std::string login() const
    {
        // The 2/ in front is GNU parallel's notation for the cores of the login. The host key is
        // new for each test, so it is neither checked nor written to the user's known_hosts, and
        // BatchMode makes ssh fail where it would otherwise wait for somebody to type.
        return "2/ssh -p " + std::to_string(port_) + " -i " + (dir_ / "user_key").string() +
               " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -o LogLevel=ERROR " +
               getpwuid(getuid())->pw_name + "@127.0.0.1";
    }

private:
    void start(const char* sshd)
    {
        // Built before the fork, so that the child has nothing to do but call execl.
        std::string config = (dir_ / "sshd_config").string(), log = (dir_ / "sshd.log").string();
        pid_ = fork();
        if (pid_ == 0) {
            // sshd must be started by its absolute path, as it executes itself again for
            // connections. With -D it stays in the foreground, so pid_ is the server itself and
            // not a parent that has already left.
            execl(sshd, sshd, "-D", "-f", config.c_str(), "-E", log.c_str(), nullptr);
            // Reached only if execl fails. _exit ends the child without running the test program's
            // exit handlers or flushing its copied buffers.
            _exit(127);
        }
        // Up to 100 tries with 50 ms between them, so about five seconds.
        for (int tries = 0; tries < 100; ++tries) {
            // With WNOHANG, waitpid returns 0 while the child lives and its pid once it has ended.
            // That call also reaps the child, so pid_ is cleared at once: stop() must not signal a
            // number the system may give to another process.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("sshd stopped at once: " + read(log));
            }
            if (listening())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();   // the constructor throws: no destructor will
        throw std::runtime_error("sshd does not listen on 127.0.0.1:" + std::to_string(port_) + ": " + read(log));
    }
    // May be called again after the child is gone, by the destructor for one. The test for a
    // positive pid matters, since kill with -1 would signal every process the user may signal.
    // Waiting after SIGTERM leaves no zombie behind.
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    // Asks by connecting, and closes the connection straight away. If no socket can be had, s is
    // -1, connect fails and the answer is false.
    bool listening() const
    {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        return ok;
    }

    fs::path dir_;
    int port_ = 0;
    // -1 means that there is no child to stop.
    pid_t pid_ = -1;
};

// The jobs' folders of sweeps that have ended, "rotorsim-sweep-HOST-PID" in
// the login's home: another sweep on this machine may still be running.
std::set<std::string> endedSweepFolders(const fs::path& home)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(home)) {
        std::string name = e.path().filename().string();
        if (name.rfind("rotorsim-sweep-", 0) != 0)
            continue;
        // The pid is what follows the last dash, so a host name may have dashes too:
        // "rotorsim-sweep-my-host-4711" gives 4711. A tail that is no number gives 0 and counts as
        // ended; it must not reach kill, where 0 means the caller's whole process group. Signal 0
        // sends nothing and only asks whether the process exists.
        pid_t pid = pid_t(std::atol(name.substr(name.rfind('-') + 1).c_str()));
        if (pid <= 0 || kill(pid, 0) != 0)
            names.insert(name);
    }
    return names;
}

TEST(Sweep, OverAnSshLoginGivesTheTableOfThisMachine)
{
    fs::path dir = scratch("sweep-ssh");
    fs::create_directories(dir);
    std::unique_ptr<LoopbackSshd> sshd;
    try {
        sshd = std::make_unique<LoopbackSshd>(dir);
    } catch (const std::exception& e) {
        // FAIL also leaves the test, so sshd is never null below. A machine without a working sshd
        // fails this test; it does not skip it.
        FAIL() << "cannot start the loopback sshd the test needs: " << e.what();
    }
    fs::path scn = shortScenario(dir), logins = dir / "logins", home = getpwuid(getuid())->pw_dir;
    std::ofstream(logins) << "# the test's own sshd\n" << sshd->login() << "\n";
    // Taken before the sweeps, so that folders left by earlier ones don't count against this one.
    // Both sweeps have ended by the comparison below, so a folder left by either would show up as
    // a new name.
    std::set<std::string> before = endedSweepFolders(home);
    std::string grid = "--grid Motor.sp=2000,3000 --grid start=19.6,20.5 " + scn.string();
    Outcome local = sweep("--out " + (dir / "local").string() + " " + grid, dir);
    ASSERT_EQ(local.status, 0) << local.err;
    Outcome remote = sweep("--sshloginfile " + logins.string() + " --out " + (dir / "remote").string() + " " + grid, dir);
    ASSERT_EQ(remote.status, 0) << remote.err << read(dir / "remote" / "parallel.log");

    // The whole files are compared, so the order of the rows and every digit must agree, whichever
    // job ended first.
    EXPECT_EQ(read(dir / "remote" / "sweep.csv"), read(dir / "local" / "sweep.csv"));
    std::istringstream joblog(read(dir / "remote" / "joblog.txt"));
    std::string line;
    // The first line holds the names of the log's columns.
    std::getline(joblog, line);
    int jobs = 0;
    // The columns are separated by tabs and the second is the host, so the ssh command must begin
    // right at the first tab.
    for (; std::getline(joblog, line); ++jobs)
        EXPECT_EQ(line.find("\tssh -p "), line.find('\t')) << "ran through the login: " << line;
    // One job for each point of the two-by-two grid. It also shows that the loop above had lines
    // to check.
    EXPECT_EQ(jobs, 4);
    EXPECT_TRUE(fs::exists(dir / "remote" / "points" / "0004" / "run" / "summary.json")) << "gathered back";
    EXPECT_EQ(endedSweepFolders(home), before) << "the jobs' folder on the login's side is removed";

    // freePort closes its socket before it returns, so nothing is expected to listen on this port
    // and ssh cannot connect.
    std::ofstream(dir / "nobody") << "ssh -p " << freePort() << " -o BatchMode=yes 127.0.0.1\n";
    Outcome lost = sweep("--sshloginfile " + (dir / "nobody").string() + " --out " + (dir / "lost").string() + " " + grid, dir);
    // Points that never ran make the sweep exit with 1, unlike points that ran and broke a limit.
    EXPECT_EQ(lost.status, 1) << lost.err;
    for (const auto& row : readCsv(dir / "lost" / "sweep.csv")) {
        EXPECT_EQ(row.at("exit"), "255: not run");
        // The point's number and its swept values are known without a run and stay in the row; all
        // other cells but the exit must be blank.
        for (const auto& [column, cell] : row)
            if (column != "point" && column != "Motor.sp" && column != "start" && column != "exit")
                EXPECT_EQ(cell, "") << column << ": no figure or verdict for a point that did not run";
    }
}

}  // namespace
