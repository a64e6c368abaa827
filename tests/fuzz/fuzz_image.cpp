// Fuzz target of image loading: the ELF file's headers, segments, sections
// and symbols, and its DWARF types. Any file loads or gives one LoadError;
// what loads has its flash in the chip's and names whose types describe.
#include "image/Image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void visit(const sim::DebugInfo& debug, const std::string& path, int depth)
{
    auto v = debug.find(path);
    if (!v || depth > 3)
        return;
    const sim::DebugType& t = debug.type(v->type);
    debug.describe(v->type);
    if (t.kind == sim::DebugType::Array)
        visit(debug, path + "[0]", depth + 1);
    for (const auto& m : t.members)
        if (!m.name.empty())
            visit(debug, path + "." + m.name, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fd = memfd_create("image", 0);
    if (write(fd, data, size) != ssize_t(size))
        std::abort();
    try {
        sim::Image image = sim::Image::load("/proc/self/fd/" + std::to_string(fd));
        if (image.flash().size() != sim::MemoryMap::kFlashSize || image.ramUsed() > sim::MemoryMap::kRamSize)
            std::abort();
        image.functionAt(0x100);
        for (const auto& [name, where] : image.debug().globals())
            visit(image.debug(), name, 0);
    } catch (const sim::LoadError&) {
    }
    close(fd);
    return 0;
}
