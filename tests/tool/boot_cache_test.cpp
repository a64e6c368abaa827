// The boot cache: named by the linker's build ID of the program that made it
// (read from the running program, no hash of the binary), written only once
// the run's folder is known to be writable, and never a reason for a run to fail.
#include "tool_fixture.h"

#include "tool/BuildId.h"
#include "tool/Checkpoint.h"

#include <elf.h>
#include <fcntl.h>
#include <gelf.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace tooltest;

// The GNU build-ID note of an ELF file, as hex, read from its sections.
std::string buildIdOf(const std::string& file)
{
    elf_version(EV_CURRENT);
    int fd = open(file.c_str(), O_RDONLY);
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    std::string hex;
    for (Elf_Scn* section = nullptr; hex.empty() && (section = elf_nextscn(elf, section));) {
        GElf_Shdr header;
        Elf_Data* data = elf_getdata(section, nullptr);
        if (!gelf_getshdr(section, &header) || header.sh_type != SHT_NOTE || !data)
            continue;
        GElf_Nhdr note;
        size_t name, desc;
        for (size_t at = 0, next; hex.empty() && (next = gelf_getnote(data, at, &note, &name, &desc)) > 0; at = next) {
            const auto* bytes = static_cast<const unsigned char*>(data->d_buf);
            if (note.n_type != NT_GNU_BUILD_ID || note.n_namesz != 4 || std::memcmp(bytes + name, "GNU", 4) != 0)
                continue;
            for (size_t i = 0; i < note.n_descsz; ++i)
                hex += "0123456789abcdef"[bytes[desc + i] >> 4], hex += "0123456789abcdef"[bytes[desc + i] & 15];
        }
    }
    elf_end(elf);
    close(fd);
    return hex;
}

std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(folder, ignored))
        names.push_back(e.path().filename().string());
    return names;
}

TEST(BootCache, TheBuildIdIsTheLinkersNoteOfTheRunningProgram)
{
    std::string id = buildIdOf("/proc/self/exe");
    ASSERT_EQ(id.size(), 40u) << "linked with --build-id=sha1";
    EXPECT_EQ(sim::tool::buildId(), id);
}

TEST(BootCache, ACachedCheckpointIsNamedByTheImageAndRotorsimsBuildId)
{
    fs::path dir = scratch("cache-name"), cache = dir / "cache";
    Outcome o = shell(std::string(ROTORSIM) + " --from-boot --until 19.6 --quiet --brief --cache " + cache.string() +
                          " --out " + (dir / "out").string(),
                      dir);
    ASSERT_EQ(o.status, 0) << o.err;
    std::string image = sim::tool::imageIdentity(sim::Image::load(ROTORFW_ELF));
    EXPECT_EQ(filesIn(cache), std::vector<std::string>{"boot-" + image + "-" + buildIdOf(ROTORSIM).substr(0, 16) + ".ckpt"});
}

// A folder that cannot be made refuses the run, the campaign and the sweep
// before any boot checkpoint is made for them.
TEST(BootCache, NoCacheIsWrittenForARunWhoseFolderCannotBeWritten)
{
    fs::path dir = scratch("cache-unwritable"), cache = dir / "cache", scn = dir / "s.scn";
    fs::create_directories(dir);
    std::ofstream(dir / "a-file") << "";
    std::ofstream(scn) << "${start} tap centre\n20.5s end\n";
    const std::string out = (dir / "a-file" / "out").string();
    for (const std::string& mode : {std::string("--from-boot --until 19.6 --quiet --brief"),
                                    std::string("campaign --runs 1"), "sweep --quiet --grid start=20 " + scn.string()}) {
        SCOPED_TRACE(mode);
        Outcome o = shell(std::string(ROTORSIM) + " " + mode + " --cache " + cache.string() + " --out " + out, dir);
        EXPECT_NE(o.status, 0) << o.err;
        EXPECT_NE(o.err.find(out), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("making the boot checkpoint"), std::string::npos) << o.err;
        EXPECT_TRUE(filesIn(cache).empty());
    }
}

TEST(BootCache, AHomeThatCannotBeWrittenBootsTheRunFromReset)
{
    fs::path dir = scratch("cache-home"), home = dir / "home";
    fs::create_directories(dir);
    std::ofstream(home) << "";   // a file: nothing can be made under it, not even by root
    Outcome o = shell("env -u XDG_CACHE_HOME HOME=" + home.string() + " " + ROTORSIM +
                          " --from-boot --until 19.6 --quiet --brief --out " + (dir / "out").string(),
                      dir);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "rotorsim: no boot checkpoint (" + home.string() +
                         "/.cache/rotorsim: cannot make the folder (Not a directory)): the run boots from reset\n");
    EXPECT_NE(read(dir / "out" / "summary.txt").find("(simulated, from 0.000 s after reset)"), std::string::npos)
        << read(dir / "out" / "summary.txt");
}

}  // namespace
