// The rotorsim program as its user calls it: bad input refused with one line
// and exit 2 before anything runs; --opt=value; a brief run; a broken limit and a failed
// expectation exit 1 and say so; summary.json against summary.txt.
#include "tool_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>
#include <set>

namespace {

using namespace tooltest;

// The files and folders that the rows name are made first, then each row is run as a command line
// of its own. A row passes with status 2, a single line that starts with its message, and no
// output folder.
TEST(Cli, BadInputIsOneLineAndExit2BeforeAnythingRuns)
{
    fs::path dir = scratch("cli-bad");
    fs::create_directories(dir / "scenario-folder");
    // Half the real image still begins with a whole ELF header, so it passes for an ELF file. The
    // section headers it points to lie past the cut, and that is what the row expects to be told.
    fs::path half = dir / "half.elf";
    {
        std::string elf = read(ROTORFW_ELF);
        std::ofstream(half, std::ios::binary) << elf.substr(0, elf.size() / 2);
    }
    // A folder stands where the run would write its summary. Opening a folder for writing fails
    // for root as well, so this row does not depend on permission bits or on who runs the tests.
    fs::create_directories(dir / "unwritable" / "summary.txt");
    // Nobody writes into this FIFO, so a plain open for reading would block. The rows that name it
    // hang, rather than fail, if the kind of file is not checked before it is opened.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::ofstream(dir / "huge.scn").close();
    // The size is set without writing data, so the file costs almost no disk where sparse files
    // are supported. 1 << 32 is 4294967296 bytes, which would be 0 in 32 bits. The cast comes
    // before the shift because an int cannot be shifted that far.
    fs::resize_file(dir / "huge.scn", uintmax_t(1) << 32);
    // The placeholder stands on the second line, which is why the expected message has ":2:" after
    // the file's name.
    std::ofstream(dir / "sweep.scn") << "20s tap centre\n30s load ${load} mNm\n";
    {
        // The inner block closes the stream, so that the whole file is on disk before rotorsim
        // reads it. The loop runs from 0 to 1000 inclusive and so writes 1001 lines, one more than
        // the 1000 pictures allowed.
        std::ofstream many(dir / "snapshots.scn");
        for (int i = 0; i <= 1000; ++i)
            many << "20 snapshot\n";
    }
    // The message needs to be no more than the start of the line. The --at row for Motor.Direction
    // uses this and stops before the list of enumerators, which the --set row spells out.
    struct Case {
        std::string args, message;
    } cases[] = {
        {"--at '20s load 1.5Nm'", "rotorsim: --at: load must lie from 0 to 1 Nm (1000 mNm)"},
        {"--at '20s load -1mNm'", "rotorsim: --at: load must lie from 0 to 1 Nm (1000 mNm)"},
        {"--at '20s tap up bounce 0.2s'", "rotorsim: --at: bounce time over 0.1 s (keys chatter for a few ms)"},
        {"--at '1e15 tap up'", "rotorsim: --at: time beyond 86400 s (24 h), the longest a run simulates"},
        {"--at '20 tap up hold 1e15'", "rotorsim: --at: hold time beyond 86400 s (24 h), the longest a run simulates"},
        {"--until 1e15", "rotorsim: --until: time beyond 86400 s (24 h), the longest a run simulates"},
        {(dir / "scenario-folder").string(), "rotorsim: " + (dir / "scenario-folder").string() + ": a folder, not a scenario file"},
        {"--image " + half.string(), "rotorsim: " + half.string() + ": truncated: its section headers lie beyond the end of the file"},
        {"--image " PROBE_ELF, "rotorsim: " PROBE_ELF ": no global variable 'Motor' in the debug information"},
        {"--at '20s set Motor.Kx 5'", "rotorsim: --at: " ROTORFW_ELF ": 'Motor' (_MOTORstr) has no field 'Kx'"},
        {"--set Motor.Enable=256", "rotorsim: --set Motor.Enable=256: Motor.Enable (uint8_t): 256 is out of its range 0 to 255"},
        {"--set Motor.Direction=7", "rotorsim: --set Motor.Direction=7: Motor.Direction (rotation): 7 is none of its "
                                    "enumerators (CCW = 0, CW = 1)"},
        {"--at '20s set Motor.Direction 7'", "rotorsim: --at: Motor.Direction (rotation): 7 is none of its enumerators"},
        {"--until 1e9", "rotorsim: --until: time beyond 86400 s (24 h), the longest a run simulates"},
        {(dir / "snapshots.scn").string(), "rotorsim: 1001 snapshot actions, more than the 1000 pictures a run writes"},
        {(dir / "fifo").string(), "rotorsim: " + (dir / "fifo").string() + ": not a regular file"},
        {"--start-from " + (dir / "fifo").string(), "rotorsim: " + (dir / "fifo").string() + ": not a regular file"},
        {(dir / "huge.scn").string(), "rotorsim: " + (dir / "huge.scn").string() +
                                          ": 4294967296 bytes is larger than a scenario may be (16777216 bytes)"},
        {"--at '20s expect Motor.HALstate 1..2'", "rotorsim: --at: Motor.HALstate is a uint32_t[2], not a single value"},
        {"--limit settling=soon", "rotorsim: --limit: bad value 'soon' for the limit settling"},
        {(dir / "sweep.scn").string(), "rotorsim: " + (dir / "sweep.scn").string() +
                                           ":2: '${load}' where the torque belongs: ${load} is a placeholder that only "
                                           "rotorsim sweep fills in (rotorsim sweep FILE --grid load=V1,V2,...)"},
        {"--rate=0", "rotorsim: --rate: bad number '0'"},
        {"--motor fast", "rotorsim: --motor: 'fast' is neither 'event' nor 'reference'"},
        {"--out " + (dir / "out").string() + " --until", "rotorsim: --until needs a value"},
        {"--force --out " + (dir / "unwritable").string(), "rotorsim: " + (dir / "unwritable" / "summary.txt").string() + ": cannot write the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // The rows share this folder because none of them may create it. If one does, the rows
        // after it fail too, so look at the first failure.
        fs::path out = dir / "out";
        // A row that names --out itself is left as it is. The row that ends in a bare --until
        // needs this: with --out added behind it, --until would no longer be the last word and
        // would have something after it to take as its value.
        Outcome o = cachedRotorsim(c.args + (c.args.find("--out") == std::string::npos ? " --out " + out.string() : ""), dir);
        EXPECT_EQ(o.status, 2) << o.err;
        // rfind with position 0 can match only at the very start, so this is a test for a prefix
        // and does not search the rest of the text.
        EXPECT_EQ(o.err.rfind(c.message, 0), 0u) << o.err;
        // Exactly one newline rules out a second remark, and also a message that does not end its
        // line.
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_FALSE(fs::exists(out)) << "nothing ran";
    }
}

// ELF32 offsets: the header's e_phoff at 28, e_shoff at 32, e_shnum at 48; a
// program header's p_vaddr at 8, p_paddr at 12, p_memsz at 20 (32 bytes
// each); a section header's sh_type at 4, sh_offset at 16, sh_entsize at 36
// (40 bytes each).
uint32_t word(const std::string& b, size_t at)
{
    // The bytes are copied because an offset into a string need not be aligned for a uint32_t.
    // They are taken in the host's byte order, which must therefore be the image's too. The four
    // bytes at the offset must lie inside the string.
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Overwrites four bytes in place, so the length and all other offsets of the image stay as they
// were.
void setWord(std::string& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
// The file offset of program header n, counted from 0. With a table at 52, segment 1 is at 52 + 32
// = 84, and its p_paddr at 84 + 12 = 96. The number is not compared with the count of headers.
size_t segment(const std::string& b, int n) { return word(b, 28) + 32 * size_t(n); }

// Gives the file offset of the first section header of this type, not the section's index. The
// walk ends only at a match, so the image must have such a section; the callers here ask for type
// 2, the symbol table.
size_t sectionOfType(const std::string& b, uint32_t type)
{
    size_t at = word(b, 32);
    while (word(b, at + 4) != type)
        at += 40;
    return at;
}

// An image is data: every field is checked before it is used, and what the
// chip cannot hold is refused; never a crash, a hang or gigabytes read.
TEST(Cli, MalformedImagesAreRefusedWithOneLineAndExit2)
{
    fs::path dir = scratch("cli-images");
    fs::create_directories(dir);
    const std::string good = read(ROTORFW_ELF);
    // The rows that move segment 1 make sense only if it is the RAM segment. An image linked in
    // another order stops here, and not later with messages that are hard to explain.
    ASSERT_EQ(word(good, segment(good, 1) + 8), 0x10000000u) << "segment 1 is the RAM segment";
    // The messages name the image's own sizes: the symbol table's, segment 0's in the file, segment 1's in memory.
    const std::string symtab = std::to_string(word(good, sectionOfType(good, 2) + 20));
    // Offset 16 of a program header is p_filesz, the bytes in the file, while 20 is p_memsz.
    // Reading the sizes from the image keeps the messages right when the firmware grows.
    const std::string flashBytes = std::to_string(word(good, segment(good, 0) + 16));
    const std::string ramBytes = std::to_string(word(good, segment(good, 1) + 20));
    // Each patch damages one field or the length. Where the segment lands decides the message:
    // 0x20000000 is in neither memory, but 0x10001F00 is inside the 8 KB RAM, which ends at
    // 0x10002000, and leaves room for just 256 bytes, so that segment "does not fit".
    struct Case {
        // The name is also the image's file name, and "fifo" is compared below to choose how the
        // file is made. Renaming that row would turn it into the sparse file.
        const char* name;
        std::function<void(std::string&)> patch;   // none: the file is made below
        std::string message;
    } cases[] = {
        {"symtab-entry-size-0", [](std::string& b) { setWord(b, sectionOfType(b, 2) + 36, 0); },
         "damaged symbol table (section 16: entries of 0 bytes, " + symtab + " bytes in all, strings in section 17)"},
        {"truncated", [](std::string& b) { b.resize(0x2000); },
         "truncated: its section headers lie beyond the end of the file (8192 bytes)"},
        {"section-beyond-the-file", [](std::string& b) { setWord(b, sectionOfType(b, 2) + 16, 0x7FFFFFF0); },
         "truncated: section 16 lies beyond the end of the file"},
        {"overlapping-segments", [](std::string& b) { setWord(b, segment(b, 1) + 12, 0x2000); },
         "segment 1 overlaps segment 0 in flash (0x00002000)"},
        {"memsz-below-filesz", [](std::string& b) { setWord(b, segment(b, 0) + 20, 0x100); },
         "segment 0 occupies 256 bytes of memory, fewer than its " + flashBytes + " bytes in the file"},
        {"segment-outside-flash-and-ram", [](std::string& b) { setWord(b, segment(b, 1) + 8, 0x20000000); },
         "segment 1 at 0x20000000 of " + ramBytes + " bytes lies outside the 32 KB flash and the 8 KB RAM"},
        {"ram-segment-past-ram", [](std::string& b) { setWord(b, segment(b, 1) + 8, 0x10001F00); },
         "segment 1 at 0x10001F00 of " + ramBytes + " bytes does not fit the 8 KB RAM"},
        {"fifo", nullptr, "not a regular file"},
        {"sparse-2-GB", nullptr, "2147483648 bytes is larger than an image may be (16777216 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path image = dir / (std::string(c.name) + ".elf"), out = dir / "out";
        if (c.patch) {
            // The patch works on a fresh copy, so damage from one row does not carry over into the
            // next.
            std::string bytes = good;
            c.patch(bytes);
            std::ofstream(image, std::ios::binary) << bytes;
        } else if (std::string(c.name) == "fifo") {
            ASSERT_EQ(mkfifo(image.c_str(), 0600), 0);
        } else {
            // resize_file changes only a file that exists, so an empty one is made first. 2 << 30
            // is 2147483648, one more than a signed 32-bit size can hold.
            std::ofstream(image).close();
            fs::resize_file(image, uintmax_t(2) << 30);
        }
        Outcome o = cachedRotorsim("--image " + image.string() + " --out " + out.string(), dir);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_EQ(o.err.rfind("rotorsim: " + image.string() + ": " + c.message, 0), 0u) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_FALSE(fs::exists(out)) << "nothing ran";
        fs::remove(image);
    }
}

// An output that cannot be written is bad input too, never exit 0 with the file missing.
TEST(Cli, AnOutputThatCannotBeWrittenIsExit2WithItsPath)
{
    fs::path dir = scratch("cli-output");
    // The picture's name carries the time at which the run ends, so it has to change together with
    // the --until 19.6 below.
    for (const char* file : {"telemetry.png", "display-00019.600s-end.png", "waves.vcd"}) {
        SCOPED_TRACE(file);
        fs::path out = dir / file;
        // The output folder is named after the file, and inside it a folder of the same name takes
        // the file's place. That folder is not empty, so it can be neither opened as a file, nor
        // replaced by a rename, nor removed by a plain remove.
        fs::create_directories(out / file / "in-the-way");
        // Joining an empty name adds a slash at the end of the folder. The message expected below
        // still has a single slash before the file's name.
        Outcome o = cachedRotorsim("--from-boot --until 19.6 --quiet --force --out " + (out / "").string(), dir);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find("rotorsim: " + (out / file).string() + ": "), std::string::npos) << o.err;
    }
}

TEST(Cli, BrokenLimitsAndFailedExpectationsExit1AndSaySo)
{
    fs::path dir = scratch("cli-fail");
    // The stall figures follow from the times in the rows. Set at 21 s with the task due 9 ms
    // later, the loop stands still from 21.009 s to the end at 24 s: 2991 ms. Set at 21.8 s and
    // ended at 22 s, it is 200 - 9 = 191 ms, which breaks the limit only because that row lowers
    // it from 500 ms to 100 ms.
    struct Case {
        std::string args;
        int status;
        std::string message;   // on standard error
        std::string figure;    // a line of summary.txt, to its unit
    } cases[] = {
        {"--at '20s tap centre' --until 23 --limit settling=1s", 1, "rotorsim: limit broken: settling time <= 1 s\n", ""},
        // The tick counter (5368 at 21 s) set back to 0: every task waits for it
        // to come round again, so no task runs and no report goes out. The 10 ms
        // task was due 9 ms after the set.
        {"--at '20s tap centre' --at '21s set SysTick_cntr 0' --until 24", 1,
         "rotorsim: limit broken: main-loop stall <= 500 ms\nrotorsim: limit broken: report gap <= 1.1 s\n",
         "main-loop stall:    2991 ms"},
        {"--at '20s tap centre' --at '21.8s set SysTick_cntr 0' --until=22 --limit=stall=100ms", 1,
         "rotorsim: limit broken: main-loop stall <= 100 ms\n",
         "main-loop stall:    191 ms"},
        // A bus that never answers holds neither the main loop nor the reports.
        {"--at '20s tap centre' --at '21s fault i2c-silent on' --until 24", 0, "", "main-loop stall:    0 ms"},
        {"--at '20s tap centre' --at '22s expect Motor.RPM 5000..6000' --until 23 --limit settling=25s", 1,
         "rotorsim: --at: expectation failed: expected Motor.RPM within 5000..6000 at 22.000 s; seen ", ""},
        {"--at '19.6s expect serial \"Disabled\\tCW\\n\" within 1.1s' --until 21", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // The rows write into one folder in turn, so each run has to replace the summaries of the
        // run before it. The files read below would otherwise belong to an earlier row.
        fs::path out = dir / "out";
        Outcome o = cachedRotorsim(c.args + " --quiet --out=" + out.string(), dir);
        EXPECT_EQ(o.status, c.status) << o.err;
        if (!c.message.empty())
            EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        nlohmann::json j = nlohmann::json::parse(read(out / "summary.json"));
        // The status is checked in three places, the process, summary.json and summary.txt, which
        // have to agree.
        EXPECT_EQ(j["exit_status"], c.status);
        std::string summary = read(out / "summary.txt");
        EXPECT_NE(summary.find("exit status:        " + std::to_string(c.status)), std::string::npos);
        // A row without a figure has an empty string here, which is found in any text, so it needs
        // no condition.
        EXPECT_NE(summary.find(c.figure), std::string::npos) << summary;
        if (c.status == 0)
            EXPECT_EQ(o.err.find("limit broken"), std::string::npos) << o.err;
        // The times in the rows count from reset and not from the start of the run, so a tap at 20
        // s comes half a second into it.
        EXPECT_NE(summary.find("from 19.500 s after reset"), std::string::npos) << "a scenario after the boot";
        EXPECT_EQ(o.err.find("from the boot checkpoint"), std::string::npos) << "--quiet: no remark that only informs";
    }
}

// --quiet says only what went wrong: making a boot checkpoint in a fresh
// cache is no remark for it.
TEST(Cli, AQuietRunThatMakesTheBootCheckpointSaysNothing)
{
    fs::path dir = scratch("cli-quiet-boot");
    // The cache is a new folder inside this test's own, so no checkpoint from an earlier test can
    // be found there and the run has to make one.
    Outcome o = cachedRotorsim("--cache " + (dir / "cache").string() + " --from-boot --until 19.6 --quiet --out " +
                                   (dir / "out").string(),
                               dir);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_FALSE(fs::is_empty(dir / "cache")) << "the checkpoint was made";
}

// A run without a start: the control figures do not apply, the run passes.
TEST(Cli, ARunWithoutAStartSaysTheControlFiguresDoNotApply)
{
    fs::path dir = scratch("cli-idle");
    Outcome o = cachedRotorsim("--from-boot --until 21.5 --out " + (dir / "out").string(), dir);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("motor start:        none in this run: the control figures and their limits do not apply"),
              std::string::npos) << o.out;
    EXPECT_NE(o.out.find("verdict:            pass"), std::string::npos) << o.out;
    nlohmann::json j = nlohmann::json::parse(read(dir / "out" / "summary.json"));
    EXPECT_TRUE(j["figures"]["settling_time"]["value"].is_null());
    // The limit is picked by its place in the list, so a limit added or moved ahead of it changes
    // this index.
    EXPECT_EQ(j["limits"][3]["verdict"], "n/a");
    EXPECT_EQ(j["image"]["path"], ROTORFW_ELF);
    // Only the length is compared, because the hash itself changes with the firmware.
    EXPECT_EQ(j["image"]["hash"].get<std::string>().size(), 16u);
    EXPECT_EQ(j["scenario"], "quick");
    EXPECT_EQ(j["motor"], "event");
    std::string text = read(dir / "out" / "summary.txt");
    // The run goes from 19.5 s to 21.5 s, which makes 2.0 s. The small tolerance allows for the
    // rounding of a double.
    EXPECT_NEAR(j["figures"]["simulated_time"]["value"].get<double>(), 2.0, 1e-6);
    EXPECT_NE(text.find("run:                2.000 s (simulated, from 19.500 s after reset)"), std::string::npos) << text;
}

// A brief run, one of many, writes the serial text, the telemetry and the
// summaries only: a snapshot action takes no picture.
TEST(Cli, ABriefRunWritesNoPicturesPlotOrWaveforms)
{
    fs::path dir = scratch("cli-brief");
    // The snapshot at 20.5 s falls between the start at 19.5 s and the end at 21 s, so it does
    // come due, and its picture is missing because of --brief alone.
    Outcome o = cachedRotorsim("--from-boot --until 21 --brief --quiet --at '20.5s snapshot x' --out " + (dir / "out").string(), dir);
    EXPECT_EQ(o.status, 0) << o.err;
    // A folder is listed in no fixed order. The set sorts the names, and comparing whole sets
    // catches a file too many as well as one that is missing.
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{".rotorsim-output", "serial.txt", "summary.json", "summary.txt", "telemetry.csv"}));
    EXPECT_TRUE(nlohmann::json::parse(read(dir / "out" / "summary.json"))["snapshots"].empty());
}

}  // namespace
