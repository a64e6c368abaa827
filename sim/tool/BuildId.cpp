/*
 * Reads the program's own build ID from its loaded segments. buildId asks dl_iterate_phdr for the
 * first object, programsBuildId goes through its note segments, and buildIdNote walks the notes in
 * one of them until it finds the ID.
 */
#include "BuildId.h"

#include <elf.h>
#include <link.h>

#include <cstdio>
#include <cstring>

namespace sim::tool {

namespace {

// Rounds up to a multiple of `align`: with 4, a size of 5 gives 8 and 8 stays 8.
size_t padded(size_t size, size_t align) { return (size + align - 1) / align * align; }

// The build-ID note's bytes among the notes of one PT_NOTE segment, as hex.
std::string buildIdNote(const uint8_t* p, const uint8_t* end, size_t align)
{
    while (size_t(end - p) >= sizeof(ElfW(Nhdr))) {
        const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
        const uint8_t* name = p + sizeof *note;
        const uint8_t* desc = name + padded(note->n_namesz, align);
        // `desc > end` must be tested first: a negative difference would turn into a huge size_t
        // and pass.
        if (desc > end || size_t(end - desc) < note->n_descsz)
            break;
        // The name's size of 4 counts its closing zero byte.
        if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
            std::string hex;
            char digits[3];
            for (size_t i = 0; i < note->n_descsz; ++i) {
                std::snprintf(digits, sizeof digits, "%02x", desc[i]);
                hex += digits;
            }
            return hex;
        }
        p = desc + padded(note->n_descsz, align);
    }
    return "";
}

// The first object dl_iterate_phdr reports is the program itself.
int programsBuildId(dl_phdr_info* info, size_t, void* out)
{
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        const auto* begin = reinterpret_cast<const uint8_t*>(info->dlpi_addr + segment.p_vaddr);
        // Alignments other than 8 count as 4; a 0 would make padded divide by zero.
        std::string id = buildIdNote(begin, begin + segment.p_memsz, segment.p_align == 8 ? 8 : 4);
        if (!id.empty()) {
            *static_cast<std::string*>(out) = id;
            break;
        }
    }
    // A non-zero result ends the iteration, so no shared library's ID is taken.
    return 1;
}

}  // namespace

const std::string& buildId()
{
    static const std::string id = [] {
        std::string found;
        dl_iterate_phdr(programsBuildId, &found);
        return found;
    }();
    return id;
}

}  // namespace sim::tool
