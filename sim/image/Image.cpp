/*
 * Turns an ARM ELF file into flash contents, memory use, symbols and debug information, or throws
 * a LoadError that starts with the path. Image::load opens the file through openImage, has libelf
 * parse the headers, and passes the loadable segments through ElfChecks before copying their
 * bytes. The file size taken at opening bounds the later offset checks, so it must match what
 * libelf reads. readSymbols also checks the sections, which has to happen before DebugInfo reads
 * from them. The query methods use only what load() stored.
 */
#include "image/Image.h"

#include "platform/Diagnostics.h"

#include <fcntl.h>
#include <gelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace sim {

namespace {

// Owns the descriptor and the libelf handle, so a throw in load() releases whatever was opened by
// then.
struct ElfFile {
    int fd = -1;
    Elf* elf = nullptr;
    ~ElfFile()
    {
        // The handle is ended first, as libelf may still use the descriptor behind it.
        if (elf)
            elf_end(elf);
        if (fd >= 0)
            close(fd);
    }
};

constexpr uint64_t kRamRegion = 0x10000000;   // the address space from the RAM's base to the next region

// A half-open stretch of addresses. The fields are 64 bits wide while a 32-bit ELF file gives
// 32-bit values, so start + size cannot wrap.
struct Range {
    uint64_t start, size;
    bool overlaps(const Range& o) const { return start < o.start + o.size && o.start < start + size; }
};

bool within(const Range& r, uint32_t base, uint32_t limit)
{
    // The limit is a size, not an end address: for the RAM, 0x200 bytes from 0x10001F00 end at
    // 0x10002100, past 0x10002000, and are refused.
    return r.start >= base && r.start + r.size <= uint64_t(base) + limit;
}

std::string describe(const char* what, const Range& r)
{
    return std::string(what) + " at " + hex(uint32_t(r.start)) + " of " + std::to_string(r.size) + " bytes";
}

// Every field a segment or section gives is checked against the file and the
// chip's memories before anything is read through it.
class ElfChecks {
public:
    ElfChecks(const std::string& path, size_t fileSize) : path_(path), fileSize_(fileSize) {}

    LoadError fail(const std::string& why) const { return LoadError(path_ + ": " + why); }

    void inFile(uint64_t offset, uint64_t size, const std::string& what) const
    {
        // The subtraction is reached only when the offset is inside the file, so it cannot wrap.
        // In a 100-byte file, 20 bytes at offset 90 fail because 20 > 10.
        if (offset > fileSize_ || size > fileSize_ - offset)
            throw fail("truncated: " + what + " beyond the end of the file (" + std::to_string(fileSize_) + " bytes)");
    }

    // A loadable segment: its bytes for flash, its place in flash or RAM.
    void segment(const GElf_Phdr& ph, int index)
    {
        std::string name = "segment " + std::to_string(index);
        if (ph.p_memsz < ph.p_filesz)
            throw fail(name + " occupies " + std::to_string(ph.p_memsz) + " bytes of memory, fewer than its " +
                       std::to_string(ph.p_filesz) + " bytes in the file");
        // A segment has a place at run time (virtual address, memory size) and a place where its
        // bytes are stored (physical address, file size). Initialised data has the first in RAM
        // and the second in flash, so each is checked separately.
        Range image{ph.p_vaddr, ph.p_memsz}, load{ph.p_paddr, ph.p_filesz};
        bool ram = image.start >= MemoryMap::kRamBase;
        if (image.start >= MemoryMap::kRamBase + kRamRegion)
            throw fail(describe(name.c_str(), image) + " lies outside the 32 KB flash and the 8 KB RAM");
        if (ram ? !within(image, MemoryMap::kRamBase, MemoryMap::kRamSize)
                : !within(image, MemoryMap::kFlashBase, MemoryMap::kFlashSize))
            throw fail(describe(name.c_str(), image) + (ram ? " does not fit the 8 KB RAM" : " does not fit the 32 KB flash"));
        if (ram)
            claim(ram_, image, name, "RAM");
        // Zero-initialised data has no bytes in the file: it takes RAM but no flash, so its load
        // address does not matter.
        if (ph.p_filesz == 0)
            return;
        if (!within(load, MemoryMap::kFlashBase, MemoryMap::kFlashSize))
            throw fail(describe(name.c_str(), load) + " does not fit the 32 KB flash");
        inFile(ph.p_offset, ph.p_filesz, name + "'s data lies");
        claim(flash_, load, name, "flash");
    }

    // The claims lie within the RAM and do not overlap, so the sum counts no byte twice and fits
    // 32 bits. Gaps between segments are left out.
    uint32_t ramUsed() const
    {
        uint64_t used = 0;
        for (const auto& r : ram_)
            used += r.first.size;
        return uint32_t(used);
    }

private:
    void claim(std::vector<std::pair<Range, std::string>>& taken, const Range& r, const std::string& name,
               const char* memory)
    {
        for (const auto& [other, owner] : taken)
            if (r.overlaps(other))
                throw fail(name + " overlaps " + owner + " in " + memory + " (" + hex(uint32_t(r.start)) + ")");
        taken.push_back({r, name});
    }

    std::string path_;
    size_t fileSize_;
    std::vector<std::pair<Range, std::string>> flash_, ram_;
};

// A regular file of at most kMaxImageBytes, opened without waiting on a FIFO or a device.
int openImage(const std::string& path, size_t& size)
{
    auto fail = [&path](const std::string& why) { return LoadError(path + ": " + why); };
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw fail(std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // The caller has no descriptor to release until this function returns, so a refusal after
        // open() closes it here.
        close(fd);
        throw fail("not a regular file");
    }
    if (uint64_t(st.st_size) > Image::kMaxImageBytes) {
        close(fd);
        throw fail(std::to_string(st.st_size) + " bytes is larger than an image may be (" +
                   std::to_string(Image::kMaxImageBytes) + " bytes)");
    }
    size = size_t(st.st_size);
    return fd;
}

// Every section is checked, since the debug information is read from them too.
std::map<std::string, Symbol> readSymbols(Elf* elf, const ElfChecks& checks, size_t shnum)
{
    std::map<std::string, Symbol> symbols;
    Elf_Scn* scn = nullptr;
    while ((scn = elf_nextscn(elf, scn))) {
        GElf_Shdr sh;
        std::string name = "section " + std::to_string(elf_ndxscn(scn));
        if (!gelf_getshdr(scn, &sh))
            throw checks.fail("damaged header of " + name);
        // A SHT_NOBITS section such as .bss has a size but no bytes in the file, so its extent
        // says nothing about truncation.
        if (sh.sh_type != SHT_NOBITS)
            checks.inFile(sh.sh_offset, sh.sh_size, name + " lies");
        if (sh.sh_type != SHT_SYMTAB)
            continue;
        // The loop below divides by this entry size and looks names up in section sh_link, so both
        // are settled before a symbol is read.
        if (sh.sh_entsize != sizeof(Elf32_Sym) || sh.sh_size % sizeof(Elf32_Sym) || sh.sh_link >= shnum)
            throw checks.fail("damaged symbol table (" + name + ": entries of " + std::to_string(sh.sh_entsize) +
                              " bytes, " + std::to_string(sh.sh_size) + " bytes in all, strings in section " +
                              std::to_string(sh.sh_link) + ")");
        Elf_Data* data = elf_getdata(scn, nullptr);
        size_t count = data ? data->d_size / sizeof(Elf32_Sym) : 0;
        for (size_t i = 0; i < count; ++i) {
            GElf_Sym s;
            if (!gelf_getsym(data, int(i), &s))
                throw checks.fail("damaged symbol " + std::to_string(i) + " in " + name);
            const char* symbol = elf_strptr(elf, sh.sh_link, s.st_name);
            int type = GELF_ST_TYPE(s.st_info);
            if (!symbol || !*symbol || s.st_shndx == SHN_UNDEF ||
                (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE))
                continue;
            bool function = type == STT_FUNC;
            // Bit 0 of an ARM function symbol marks Thumb code and is not part of the address:
            // 0x1D5 is stored as 0x1D4. Data may lie at an odd address, so other values stay
            // whole. A name met again replaces the earlier entry.
            symbols[symbol] = {uint32_t(s.st_value & (function ? ~1u : ~0u)), uint32_t(s.st_size), function,
                               GELF_ST_BIND(s.st_info) == STB_WEAK};
        }
    }
    return symbols;
}

}  // namespace

Image Image::load(const std::string& path, bool sources)
{
    auto fail = [&path](const std::string& why) { return LoadError(path + ": " + why); };
    // libelf requires this call before elf_begin.
    if (elf_version(EV_CURRENT) == EV_NONE)
        throw fail("libelf is not usable");
    ElfFile file;
    size_t fileSize = 0;
    file.fd = openImage(path, fileSize);
    file.elf = elf_begin(file.fd, ELF_C_READ, nullptr);
    GElf_Ehdr eh;
    if (!file.elf || elf_kind(file.elf) != ELF_K_ELF || !gelf_getehdr(file.elf, &eh))
        throw fail("not an ELF file");
    if (eh.e_machine != EM_ARM || eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_ident[EI_DATA] != ELFDATA2LSB)
        throw fail("not a 32-bit little-endian ARM ELF file (machine " + std::to_string(eh.e_machine) + ")");

    ElfChecks checks(path, fileSize);
    size_t phnum = 0, shnum = 0;
    if (elf_getphdrnum(file.elf, &phnum) != 0 || elf_getshdrnum(file.elf, &shnum) != 0)
        throw fail("damaged ELF header");
    checks.inFile(eh.e_phoff, uint64_t(phnum) * eh.e_phentsize, "its program headers lie");
    checks.inFile(eh.e_shoff, uint64_t(shnum) * eh.e_shentsize, "its section headers lie");
    size_t got = 0;
    const char* raw = elf_rawfile(file.elf, &got);
    // The offsets are checked against fileSize but read through raw, so a file that changed length
    // since it was opened is refused.
    if (!raw || got != fileSize)
        throw fail("cannot be read whole");

    Image image;
    image.path_ = path;
    image.flash_.assign(MemoryMap::kFlashSize, 0xFF);
    for (size_t i = 0; i < phnum; ++i) {
        GElf_Phdr ph;
        if (!gelf_getphdr(file.elf, int(i), &ph))
            throw fail("damaged program header " + std::to_string(i));
        if (ph.p_type != PT_LOAD || ph.p_memsz == 0)
            continue;
        checks.segment(ph, int(i));
        if (ph.p_filesz) {
            // The load address serves directly as the index because flash starts at 0. The segment
            // check above has bounded both source and destination.
            std::memcpy(image.flash_.data() + ph.p_paddr, raw + ph.p_offset, ph.p_filesz);
            // The end of the highest segment, gaps included: 0x100 bytes at 0 and 0x40 at 0x200
            // give 0x240, in whichever order they come.
            image.flashUsed_ = std::max<uint32_t>(image.flashUsed_, uint32_t(ph.p_paddr + ph.p_filesz));
        }
    }
    image.ramUsed_ = checks.ramUsed();
    if (image.flashUsed_ == 0)
        throw fail("no code for flash");
    image.symbols_ = readSymbols(file.elf, checks, shnum);
    image.debug_ = DebugInfo::read(file.elf, path, sources);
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
    // The subtraction is unsigned, so an address below the symbol wraps to a huge offset and fails
    // the same comparison. A size of 0 counts as 2, so a sizeless function at 0x100 covers 0x100
    // and 0x101. The map is sorted by name, which decides between symbols that share an address.
    for (const auto& [name, s] : symbols_)
        if (s.function && address - s.address < std::max<uint32_t>(s.size, 2))
            return name;
    return std::nullopt;
}

uint32_t Image::handlerAddress(int exception) const
{
    const uint8_t* v = flash_.data() + 4 * size_t(exception);
    // Vectors are little-endian words: bytes D5 01 00 00 give 0x1D5, then 0x1D4. The top byte is
    // cast first because shifting a promoted int by 24 could reach its sign bit.
    return (v[0] | v[1] << 8 | v[2] << 16 | uint32_t(v[3]) << 24) & ~1u;
}

}  // namespace sim
