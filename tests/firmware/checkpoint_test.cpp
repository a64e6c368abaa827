// A checkpoint restored into a fresh board continues exactly as the saved one does.
#include "probe.h"

#include <algorithm>
#include <cstring>

namespace {

TEST(Checkpoint, RestoredBoardRunsLikeTheOriginal)
{
    sim::Board original(ROTORFW_ELF);
    probe::bootToMain(original);
    original.write32(0xE000E014, 35999);
    original.write32(0xE000E018, 0);
    original.write32(0xE000E010, 7);
    original.runFor(0.0123);
    std::vector<uint8_t> state = original.saveState();

    sim::Board restored(ROTORFW_ELF);
    restored.restoreState(state);
    restored.holdMainLine(true);
    EXPECT_EQ(restored.now(), original.now());
    EXPECT_EQ(restored.pc(), original.pc());

    original.runFor(0.0105);
    restored.runFor(0.0105);
    EXPECT_EQ(restored.get<uint32_t>("SysTick_cntr"), original.get<uint32_t>("SysTick_cntr"));
    EXPECT_EQ(restored.get<uint32_t>("SysTick_cntr"), 22u);
    EXPECT_EQ(restored.read32(0xE000E018), original.read32(0xE000E018));
    EXPECT_EQ(restored.instructions(), original.instructions());
    EXPECT_EQ(restored.coreHz(), 36'000'000u);
    EXPECT_EQ(restored.saveState(), original.saveState()) << "the same state, byte for byte";
}

TEST(Checkpoint, ATruncatedCheckpointIsRefused)
{
    sim::Board board(ROTORFW_ELF);
    std::vector<uint8_t> state = board.saveState();
    state.resize(state.size() / 2);
    sim::Board other(ROTORFW_ELF);
    EXPECT_THROW(other.restoreState(state), std::runtime_error);
}

// The core's part of a state: its 16 registers, found by their values, then
// the flags, T, IPSR, PRIMASK, CONTROL, the other SP, the lowest SP, the ticks
// per cycle, the cycle and instruction counts, the sleep state, the cycle a
// multiple begun part-way started at, and the RAM and flash as counted
// sequences. Each damaged value is refused with one line that says what it
// is, before anything is allocated for it or run from it.
TEST(Checkpoint, ACoreStateTheCoreCannotHoldIsRefused)
{
    sim::Board board(ROTORFW_ELF);
    ASSERT_EQ(board.runUntil("SysTick_Handler", 0.1).reason, sim::Stop::Symbol);
    const std::vector<uint8_t> state = board.saveState();
    uint32_t regs[16];
    for (unsigned i = 0; i < 16; ++i)
        regs[i] = board.reg(sim::Reg(i));
    auto at = std::search(state.begin(), state.end(), reinterpret_cast<const uint8_t*>(regs),
                          reinterpret_cast<const uint8_t*>(regs) + sizeof regs);
    ASSERT_NE(at, state.end());
    const size_t core = size_t(at - state.begin());
    constexpr size_t kThumb = 64 + 16, kIpsr = kThumb + 4, kControl = kIpsr + 8, kCycle = kControl + 12,
                     kSleep = kCycle + 24, kRamCount = kSleep + 16;
    uint64_t ramCount = 0;
    std::memcpy(&ramCount, state.data() + core + kRamCount, sizeof ramCount);
    ASSERT_EQ(ramCount, sim::MemoryMap::kRamSize + 4u) << "the RAM's count after the core state (4 bytes of padding)";

    struct Damage {
        const char* what;
        size_t offset;
        uint64_t value;
        size_t size;
        const char* said;
        size_t erased = 0;   // bytes taken out after the value, so that the rest still parses
    } cases[] = {
        {"T of 2", kThumb, 2, 4, "a core flag of 2"},
        {"IPSR past the vector table", kIpsr, 48, 4, "exception number 48 in IPSR"},
        {"CONTROL with bits no core has", kControl, 4, 4, "CONTROL 0x00000004"},
        {"CONTROL.nPRIV, which this core lacks", kControl, 1, 4, "CONTROL 0x00000001"},
        {"a sleep state past WFE's", kSleep, 3, 4, "a core sleep state of 3"},
        {"no ticks per cycle", kCycle, 0, 8, "a core cycle of 0 ticks"},
        {"a RAM a word short", kRamCount, sim::MemoryMap::kRamSize, 8, "8188 bytes of RAM", 4},
        {"a RAM of 2^40 bytes", kRamCount, uint64_t(1) << 40, 8, "1099511627776 elements where"},
    };
    for (const Damage& d : cases) {
        std::vector<uint8_t> damaged = state;
        std::memcpy(damaged.data() + core + d.offset, &d.value, d.size);
        auto after = damaged.begin() + std::ptrdiff_t(core + d.offset + d.size);
        damaged.erase(after, after + std::ptrdiff_t(d.erased));
        sim::Board other(ROTORFW_ELF);
        try {
            other.restoreState(damaged);
            ADD_FAILURE() << d.what << ": restored";
        } catch (const std::runtime_error& e) {
            std::string text = e.what();
            EXPECT_NE(text.find(d.said), std::string::npos) << d.what << ": " << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << d.what << ": one line";
        }
    }
    sim::Board other(ROTORFW_ELF);
    EXPECT_NO_THROW(other.restoreState(state)) << "the undamaged state";
}

}  // namespace
