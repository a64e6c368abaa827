// A checkpoint restored into a fresh board continues exactly as the saved one does.
#include "probe.h"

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

}  // namespace
