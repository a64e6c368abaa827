// Raw speed of the core against Unicorn (the reference the tests compare it
// with) on the same machine: M instructions per wall-clock second on a tight
// Thumb loop of loads and stores to RAM, and on a loop of arithmetic.
//
// Usage: core_speed [rounds]   (default 20,000,000 rounds of 6 instructions)
#include "cpu/Core.h"
#include "image/Image.h"

#include <unicorn/unicorn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRam = sim::MemoryMap::kRamBase;

struct Loop {
    const char* name;
    std::vector<uint16_t> code;   // at 0: r3 counts the rounds down; ends at the last halfword (b .)
};

const Loop kLoops[] = {
    {"loads and stores to RAM",
     {0x6801, 0x6041, 0x6882, 0x60C2, 0x3B01, 0xD1F9, 0xE7FE}},   // ldr, str, ldr, str, subs r3, bne; b .
    {"arithmetic",
     {0x1889, 0x404A, 0x00CC, 0x4314, 0x3B01, 0xD1F9, 0xE7FE}},   // adds, eors, lsls, orrs, subs r3, bne; b .
};

uint32_t endOf(const Loop& l) { return uint32_t(2 * (l.code.size() - 1)); }

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double ours(const Loop& l, uint32_t rounds)
{
    sim::Clock clock;
    sim::Diagnostics diag(clock);
    sim::Exceptions exc;
    sim::Bus bus(clock, diag);
    sim::Core core(clock, bus, exc, diag);
    std::vector<uint8_t> flash(2 * l.code.size());
    for (size_t i = 0; i < l.code.size(); ++i) {
        flash[2 * i] = uint8_t(l.code[i]);
        flash[2 * i + 1] = uint8_t(l.code[i] >> 8);
    }
    core.loadFlash(flash);
    core.setReg(sim::Reg::R0, kRam);
    core.setReg(sim::Reg::R3, rounds);
    core.setReg(sim::Reg::PC, 0);
    // No stop address (a run to one checks each instruction): the loop ends
    // in an idle `b .`, which the core spends at once.
    auto start = std::chrono::steady_clock::now();
    sim::Exit exit = core.execute(uint64_t(1) << 50, {});
    double wall = seconds(start);
    if (exit != sim::Exit::Slice || core.pc() != endOf(l) || core.reg(sim::Reg::R3) != 0)
        throw std::runtime_error(std::string("our core did not finish the loop: ") + core.faultText());
    return 6.0 * rounds / wall / 1e6;
}

void check(uc_err err, const char* what)
{
    if (err != UC_ERR_OK)
        throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(err));
}

double unicorn(const Loop& l, uint32_t rounds)
{
    uc_engine* uc = nullptr;
    check(uc_open(UC_ARCH_ARM, uc_mode(UC_MODE_THUMB | UC_MODE_MCLASS), &uc), "open");
    try {
        check(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M0), "cpu model");
        check(uc_mem_map(uc, 0, sim::MemoryMap::kFlashSize, UC_PROT_READ | UC_PROT_EXEC), "map flash");
        check(uc_mem_map(uc, kRam, sim::MemoryMap::kRamSize, UC_PROT_ALL), "map RAM");
        check(uc_mem_write(uc, 0, l.code.data(), 2 * l.code.size()), "load code");
        uint32_t r0 = kRam, r3 = rounds;
        check(uc_reg_write(uc, UC_ARM_REG_R0, &r0), "write r0");
        check(uc_reg_write(uc, UC_ARM_REG_R3, &r3), "write r3");
        auto start = std::chrono::steady_clock::now();
        check(uc_emu_start(uc, 1, endOf(l), 0, 0), "run");
        double wall = seconds(start);
        check(uc_reg_read(uc, UC_ARM_REG_R3, &r3), "read r3");
        if (r3 != 0)
            throw std::runtime_error("unicorn did not finish the loop");
        check(uc_close(uc), "close");
        return 6.0 * rounds / wall / 1e6;
    } catch (...) {
        uc_close(uc);
        throw;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    uint32_t rounds = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 20'000'000;
    try {
        std::printf("%-26s %16s %16s\n", "loop", "ours (M instr/s)", "Unicorn (M instr/s)");
        for (const Loop& l : kLoops)
            std::printf("%-26s %16.0f %16.0f\n", l.name, ours(l, rounds), unicorn(l, rounds));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "core_speed: %s\n", e.what());
        return 1;
    }
    return 0;
}
