// Loading images: bad inputs give one clear error naming the file and the problem.
#include "Board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Checks the image loader against one good ELF file and damaged copies of it. Each Patch alters
// its own copy of the bytes, writeTemp() puts that on disk, and loadError() turns the loader's
// exception into text to compare. The good file is also loaded as it is, and its symbols are
// checked against the flash contents and a fixed RAM address.
std::vector<char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string writeTemp(const std::string& name, const std::vector<char>& bytes)
{
    std::string path = ::testing::TempDir() + name;
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the loader opens the path.
    std::ofstream(path, std::ios::binary).write(bytes.data(), long(bytes.size()));
    return path;
}

uint32_t word(const std::vector<char>& b, size_t at)
{
    // Copying avoids a misaligned read. The value comes out in the host's byte order, which must
    // be little-endian to match the file.
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void setWord(std::vector<char>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

std::string loadError(const std::string& path)
{
    try {
        sim::Image::load(path);
    } catch (const sim::LoadError& e) {
        return e.what();
    }
    return "";
}

// ELF32: e_machine at 18, e_phoff at 28; program header: p_paddr at 12, p_memsz at 20.
struct Patch {
    const char* what;
    void (*apply)(std::vector<char>&);
    const char* message;
};

const Patch kPatches[] = {
    {"not ARM", [](std::vector<char>& b) { b[18] = 62; }, "not a 32-bit little-endian ARM ELF file (machine 62)"},
    {"not ELF", [](std::vector<char>& b) { b[1] = 'X'; }, "not an ELF file"},
    {"flash overflow",
     [](std::vector<char>& b) {
         // The first segment moves to 0x7F00, 256 bytes below the flash end at 0x8000, so a longer
         // one runs over.
         size_t ph = word(b, 28);
         setWord(b, ph + 12, 0x7F00);
     },
     "does not fit the 32 KB flash"},
    {"RAM overflow",
     [](std::vector<char>& b) {
         size_t ph = word(b, 28);
         // Headers are 32 bytes apart with p_vaddr at 8; the segment at 0x10000000 is given 0x3000
         // bytes, 12 KB.
         for (size_t i = 0; i < 8; ++i, ph += 32)
             if (word(b, ph + 8) == 0x10000000)
                 setWord(b, ph + 20, 0x3000);
     },
     "does not fit the 8 KB RAM"},
};

TEST(Image, BadInputsNameTheFileAndTheProblem)
{
    std::string missing = loadError("/nonexistent/rotorfw.elf");
    EXPECT_EQ(missing, "/nonexistent/rotorfw.elf: No such file or directory");
    std::vector<char> good = readFile(ROTORFW_ELF);
    // The patches index into the bytes unchecked, so an unreadable file has to stop the test here.
    ASSERT_FALSE(good.empty());
    for (const Patch& p : kPatches) {
        SCOPED_TRACE(p.what);
        std::vector<char> bytes = good;
        p.apply(bytes);
        std::string path = writeTemp(std::string("bad-") + p.what + ".elf", bytes);
        std::string error = loadError(path);
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(p.message), std::string::npos) << error;
    }
}

TEST(Image, LoadsSymbolsAndFlash)
{
    sim::Image image = sim::Image::load(ROTORFW_ELF);
    // Word 1 of the vector table is the reset handler's address with the Thumb bit set, hence
    // minus 1. Two bytes are enough below 0x8000: 0x01 and 0x02 give 0x200.
    EXPECT_EQ(image.symbol("ResetISR").address, image.flash()[4] - 1u + (image.flash()[5] << 8));
    EXPECT_TRUE(image.symbol("IntDefaultHandler").weak);
    EXPECT_FALSE(image.symbol("SysTick_Handler").weak);
    EXPECT_EQ(image.symbol("SystemCoreClock").address, 0x10000000u);
}

}  // namespace
