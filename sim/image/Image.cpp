#include "image/Image.h"

#include "platform/Diagnostics.h"

#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace sim {

namespace {

struct ElfFile {
    int fd = -1;
    Elf* elf = nullptr;
    ~ElfFile()
    {
        if (elf)
            elf_end(elf);
        if (fd >= 0)
            close(fd);
    }
};

bool within(uint64_t start, uint64_t size, uint32_t base, uint32_t limit)
{
    return start >= base && start + size <= uint64_t(base) + limit;
}


}  // namespace

Image Image::load(const std::string& path)
{
    auto fail = [&path](const std::string& why) { return LoadError(path + ": " + why); };
    if (elf_version(EV_CURRENT) == EV_NONE)
        throw fail("libelf is not usable");
    ElfFile file;
    file.fd = open(path.c_str(), O_RDONLY);
    if (file.fd < 0)
        throw fail(std::strerror(errno));
    file.elf = elf_begin(file.fd, ELF_C_READ, nullptr);
    GElf_Ehdr eh;
    if (!file.elf || elf_kind(file.elf) != ELF_K_ELF || !gelf_getehdr(file.elf, &eh))
        throw fail("not an ELF file");
    if (eh.e_machine != EM_ARM || eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_ident[EI_DATA] != ELFDATA2LSB)
        throw fail("not a 32-bit little-endian ARM ELF file (machine " + std::to_string(eh.e_machine) + ")");

    size_t fileSize = 0;
    elf_rawfile(file.elf, &fileSize);
    if (eh.e_shoff + uint64_t(eh.e_shnum) * eh.e_shentsize > fileSize)
        throw fail("truncated: its section headers lie beyond the end of the file (" + std::to_string(fileSize) +
                   " bytes)");

    Image image;
    image.path_ = path;
    image.flash_.assign(MemoryMap::kFlashSize, 0xFF);
    size_t count = 0;
    elf_getphdrnum(file.elf, &count);
    for (size_t i = 0; i < count; ++i) {
        GElf_Phdr ph;
        if (!gelf_getphdr(file.elf, int(i), &ph) || ph.p_type != PT_LOAD || ph.p_memsz == 0)
            continue;
        if (ph.p_filesz) {
            if (!within(ph.p_paddr, ph.p_filesz, MemoryMap::kFlashBase, MemoryMap::kFlashSize))
                throw fail("segment at " + hex(uint32_t(ph.p_paddr)) + " of " + std::to_string(ph.p_filesz) +
                           " bytes does not fit the 32 KB flash");
            size_t got = 0;
            char* raw = elf_rawfile(file.elf, &got);
            if (!raw || ph.p_offset + ph.p_filesz > got)
                throw fail("segment data lies outside the file");
            std::memcpy(image.flash_.data() + ph.p_paddr, raw + ph.p_offset, ph.p_filesz);
            image.flashUsed_ = std::max<uint32_t>(image.flashUsed_, uint32_t(ph.p_paddr + ph.p_filesz));
        }
        if (ph.p_vaddr >= MemoryMap::kRamBase && ph.p_vaddr < MemoryMap::kRamBase + 0x10000000u) {
            if (!within(ph.p_vaddr, ph.p_memsz, MemoryMap::kRamBase, MemoryMap::kRamSize))
                throw fail("RAM segment at " + hex(uint32_t(ph.p_vaddr)) + " of " + std::to_string(ph.p_memsz) +
                           " bytes does not fit the 8 KB RAM");
            image.ramUsed_ += uint32_t(ph.p_memsz);
        }
    }
    if (image.flashUsed_ == 0)
        throw fail("no code for flash");

    Elf_Scn* scn = nullptr;
    while ((scn = elf_nextscn(file.elf, scn))) {
        GElf_Shdr sh;
        if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_SYMTAB)
            continue;
        Elf_Data* data = elf_getdata(scn, nullptr);
        for (size_t i = 0; data && i < sh.sh_size / sh.sh_entsize; ++i) {
            GElf_Sym s;
            gelf_getsym(data, int(i), &s);
            const char* name = elf_strptr(file.elf, sh.sh_link, s.st_name);
            int type = GELF_ST_TYPE(s.st_info);
            if (!name || !*name || s.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE))
                continue;
            bool function = type == STT_FUNC;
            image.symbols_[name] = {uint32_t(s.st_value & (function ? ~1u : ~0u)), uint32_t(s.st_size), function,
                                    GELF_ST_BIND(s.st_info) == STB_WEAK};
        }
    }
    image.debug_ = DebugInfo::read(file.elf, path);
    return image;
}

std::optional<Symbol> Image::find(const std::string& name) const
{
    auto it = symbols_.find(name);
    if (it == symbols_.end())
        return std::nullopt;
    return it->second;
}

Symbol Image::symbol(const std::string& name) const
{
    if (auto s = find(name))
        return *s;
    throw LoadError(path_ + ": no symbol '" + name + "'");
}

std::optional<std::string> Image::functionAt(uint32_t address) const
{
    for (const auto& [name, s] : symbols_)
        if (s.function && address - s.address < std::max<uint32_t>(s.size, 2))
            return name;
    return std::nullopt;
}

}  // namespace sim
