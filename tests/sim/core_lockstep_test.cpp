// Our core against Unicorn, instruction by instruction, on the real image: every
// register after every step and every data access compared (see Lockstep.h).
//
// Two sets of stretches, bounded so that each test stays quick:
// - from reset through the C start-up, main, the display controller's set-up
//   and the greeting drawn into the shadow and sent as whole-screen frames
//   under I2C interrupts; further on, the credits' logo;
// - on a board whose start-up screens and banner delay are patched out, the
//   banner and the main loop's tasks, a centre-key press with bounce, a ramp
//   step, the rotor under way with its Hall edges, the telemetry line and the
//   speed control, each reached by our core alone.
#include "Lockstep.h"

#include "../firmware/probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>

namespace {

using sim::Board;

constexpr int kSysTick = 15, kI2cIrq = 16 + 15, kPort2Irq = 16 + 29;
constexpr uint32_t kGpio2Mis = 0x50028018;
constexpr uint32_t kHallBits = 0x7;   // port 2 pins 0-2
constexpr uint16_t kReturn = 0x4770;  // bx lr
constexpr uint16_t kLdrLiteral = 0x4800, kLdrLiteralMask = 0xF800;   // ldr rt, [pc, #imm8 * 4]
constexpr uint32_t kBannerDelayLiteral = 5000 - 1;

constexpr uint64_t kResetSteps = 1'000'000, kImageSteps = 600'000;
constexpr uint64_t kBannerSteps = 600'000, kPressSteps = 350'000, kRampSteps = 50'000;
constexpr uint64_t kMotorSteps = 500'000;
constexpr double kUnderWayRpm = 2500;   // still ramping up to the set point of 3000
constexpr uint64_t kTelemetrySteps = 200'000, kControlSteps = 300'000;
// The panel's 8 pages of 96 columns, one I2C interrupt per byte at least.
constexpr uint64_t kScreenBytes = 8 * 96;

uint64_t entries(const ref::LockstepCounts& c, int exception)
{
    auto it = c.entriesOf.find(exception);
    return it == c.entriesOf.end() ? 0 : it->second;
}

uint64_t entries(const ref::Lockstep& lock, int exception) { return entries(lock.counts(), exception); }

// Runs one stretch in lockstep and prints what it covered.
// The stretches reached these functions, and so compared their code.
void expectCompared(const ref::Lockstep& lock, const Board& board, std::initializer_list<const char*> functions)
{
    for (const char* f : functions)
        EXPECT_TRUE(lock.executed(board.image().symbol(f).address & ~1u)) << f << " was not run in lockstep";
    size_t all = 0, compared = 0;
    for (const auto& [name, symbol] : board.image().symbols())
        if (symbol.function) {
            ++all;
            compared += lock.executed(symbol.address & ~1u);
        }
    std::printf("functions entered in lockstep: %zu of %zu\n", compared, all);
}

void runStretch(ref::Lockstep& lock, Board& board, uint64_t steps, const char* what)
{
    ref::LockstepCounts before = lock.counts();
    double simulated = board.seconds();
    auto wall = std::chrono::steady_clock::now();
    std::string divergence = lock.run(steps);
    EXPECT_EQ(divergence, "") << what;
    const ref::LockstepCounts& c = lock.counts();
    std::string entered;
    for (auto [exception, n] : c.entriesOf)
        if (uint64_t d = n - entries(before, exception))
            entered += (entered.empty() ? "" : ", ") + sim::exceptionName(exception) + " " + std::to_string(d);
    std::printf("%s: %lu instructions, %lu exception entries (%s; %lu nested, %lu late arrivals), %lu returns "
                "(%lu tail-chained), %lu SVCs, %lu steps asleep, %lu multiples abandoned, %lu I/O reads, %lu I/O "
                "writes; %zu distinct instruction addresses so far; %.4f s simulated, %.2f s wall\n",
                what, c.instructions - before.instructions, c.entries - before.entries, entered.c_str(),
                c.nested - before.nested, c.lateArrivals - before.lateArrivals, c.returns - before.returns,
                c.tailChains - before.tailChains, c.svcs - before.svcs, c.asleep - before.asleep,
                c.abandoned - before.abandoned, c.ioReads - before.ioReads, c.ioWrites - before.ioWrites,
                lock.distinctAddresses(), board.seconds() - simulated,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
}

TEST(Lockstep, FromResetThroughTheDisplayStartUp)
{
    Board board(ROTORFW_ELF);
    ref::Lockstep lock(board);
    runStretch(lock, board, kResetSteps, "reset to the greeting on the panel");
    EXPECT_GT(entries(lock, kI2cIrq), kScreenBytes) << "the controller's set-up and a whole screen's frames";
    EXPECT_GT(entries(lock, kSysTick), 10u);
    // Further on, run by our core alone up to it: the credits' logo and its frames.
    ASSERT_EQ(board.runUntil("vGUI_printImage", 10).reason, sim::Stop::Symbol);
    lock.sync();
    runStretch(lock, board, kImageSteps, "vGUI_printImage");
    expectCompared(lock, board, {"ResetISR", "SystemInit", "main", "Appl_Init", "I2CInit", "oled_init", "oled_clearScreen",
                                 "oled_putString", "oled_line", "oled_flush", "I2CPoll",
                                 "I2C_IRQHandler", "SysTick_Handler", "vGUI_printImage"});
    EXPECT_EQ(lock.counts().faults, 0u) << (lock.faults().empty() ? "" : lock.faults()[0]);
}

// A board whose start-up screens and banner delay are patched out, at the banner.
void bootQuickly(Board& board)
{
    probe::patchLiteral(board, "Appl_Init", kBannerDelayLiteral, 0);
    board.writeBytes(board.address("vGUI_StartupMessage"), &kReturn, sizeof kReturn);
    ASSERT_EQ(board.runUntil("vCOMMS_sendBanner", 1).reason, sim::Stop::Symbol);
}

// Our core alone until port 2 interrupts for a Hall edge (the handler's first instruction).
void runToHallEdge(Board& board)
{
    uint32_t handler = board.address("PIOINT2_IRQHandler");
    for (int edges = 0; edges < 100; ++edges) {
        ASSERT_EQ(board.runUntilAddress({handler}, 5).reason, sim::Stop::Symbol) << "no port 2 interrupt";
        if (board.read32(kGpio2Mis) & kHallBits)
            return;
        board.step();
    }
    FAIL() << "no Hall edge among 100 port 2 interrupts";
}

TEST(Lockstep, KeyPressAndMotorStartUnderHallInterrupts)
{
    Board board(ROTORFW_ELF);
    bootQuickly(board);
    ref::Lockstep lock(board);
    runStretch(lock, board, kBannerSteps, "banner and main loop");
    board.joystick().press(sim::Joystick::Centre, 0.002);
    runStretch(lock, board, kPressSteps, "centre key with bounce");
    EXPECT_GE(entries(lock, kPort2Irq), 2u) << "the bounce gives several key interrupts";

    // By our core alone up to each: a ramp step forcing the bridge, the rotor's
    // Hall edges once it turns, the once-a-second telemetry and temperature line,
    // and the speed control once the ramp-up has reached the set point.
    ASSERT_EQ(board.runUntil("vBLDC_RampUp", 1).reason, sim::Stop::Symbol);
    lock.sync();
    runStretch(lock, board, kRampSteps, "ramp step");
    ASSERT_EQ(board.runUntil([&] { return board.motor().speedRpm() > kUnderWayRpm; }, 10).reason, sim::Stop::Condition);
    runToHallEdge(board);
    lock.sync();
    uint64_t keyEntries = entries(lock, kPort2Irq);
    runStretch(lock, board, kMotorSteps, "motor turning");
    EXPECT_GE(entries(lock, kPort2Irq) - keyEntries, 20u) << "the stretch covers Hall interrupts";
    for (auto [function, steps] : {std::pair{"Call_1s", kTelemetrySteps}, std::pair{"vPID_RPM", kControlSteps}}) {
        ASSERT_EQ(board.runUntil(function, 10).reason, sim::Stop::Symbol) << function;
        lock.sync();
        runStretch(lock, board, steps, function);
    }
    expectCompared(lock, board, {"vCOMMS_sendBanner", "Call_5ms", "PIOINT2_IRQHandler", "vPort2_Events", "vBLDC_RampUp",
                                 "vBLDC_SpeedAt", "vCOMMS_send", "lm75a_readTemp", "vGUI_GraphPoint", "vPID_RPM"});
    EXPECT_EQ(lock.counts().faults, 0u) << (lock.faults().empty() ? "" : lock.faults()[0]);
}

// Unicorn does not fault on an unaligned access; the chip and our core do. The
// reference then makes no step of its own but follows the board into HardFault.
TEST(Lockstep, AnUnalignedLoadFaultsAndTheReferenceFollowsIntoHardFault)
{
    constexpr uint32_t kUnaligned = sim::MemoryMap::kRamBase + 0x101, kTo = sim::MemoryMap::kRamBase + 0x200;
    Board board(ROTORFW_ELF);
    ASSERT_EQ(board.runUntil("main", 0.1).reason, sim::Stop::Symbol);
    // MemCopyDWORD(src, dst, 1) with src off a word boundary, returning to main.
    for (auto [r, v] : {std::pair{sim::Reg::R0, kUnaligned}, std::pair{sim::Reg::R1, kTo}, std::pair{sim::Reg::R2, 1u},
                        std::pair{sim::Reg::LR, board.address("main") | 1}})
        board.setReg(r, v);
    board.setReg(sim::Reg::PC, board.address("MemCopyDWORD"));
    ref::Lockstep lock(board);
    EXPECT_EQ(lock.run(20), "");
    ASSERT_EQ(lock.counts().faults, 1u);
    EXPECT_NE(lock.faults()[0].find("unaligned 4-byte read of " + sim::hex(kUnaligned)), std::string::npos)
        << lock.faults()[0];
    EXPECT_EQ(entries(lock, sim::Exceptions::kHardFault), 1u);
    EXPECT_EQ(board.image().functionAt(board.pc()), "HardFault_Handler");
}

// The stretches above are compared one step at a time. A normal run takes the
// same path in slices, spending idle loops at once: stopped at many times (the
// start-up, the main loop, a key press, the motor's start), it is in the state
// that single steps reach at the same cycle.
TEST(Lockstep, RunsInSlicesReachTheStatesOfSingleSteps)
{
    Board fast(ROTORFW_ELF), stepped(ROTORFW_ELF);
    for (Board* b : {&fast, &stepped}) {
        probe::patchLiteral(*b, "Appl_Init", kBannerDelayLiteral, 0);
        b->writeBytes(b->address("vGUI_StartupMessage"), &kReturn, sizeof kReturn);
    }
    auto registers = [](const Board& b) {
        ref::Registers r{};
        for (int i = 0; i < ref::kCompared; ++i)
            r[size_t(i)] = b.reg(sim::Reg(i));
        return r;
    };
    constexpr int kStops = 60, kPressAt = 10;
    for (int stop = 1; stop <= kStops; ++stop) {
        fast.runFor(stop < 2 * kPressAt ? 0.0137 : 0.05);
        while (stepped.cycles() < fast.cycles())
            ASSERT_EQ(stepped.step().reason, sim::Stop::Step);
        SCOPED_TRACE("stop " + std::to_string(stop) + " at " + sim::Clock::format(fast.now()));
        ASSERT_EQ(stepped.cycles(), fast.cycles()) << "no step ends where the run stopped";
        ASSERT_EQ(ref::differences(registers(stepped), registers(fast)), "") << "(the run's values in brackets)";
        ASSERT_EQ(stepped.instructions(), fast.instructions());
        ASSERT_EQ(stepped.now(), fast.now());
        std::vector<uint8_t> a(sim::MemoryMap::kRamSize), b(sim::MemoryMap::kRamSize);
        fast.readBytes(sim::MemoryMap::kRamBase, a.data(), a.size());
        stepped.readBytes(sim::MemoryMap::kRamBase, b.data(), b.size());
        ASSERT_TRUE(a == b) << "RAM differs";
        if (stop == kPressAt)
            for (Board* b : {&fast, &stepped})
                b->joystick().press(sim::Joystick::Centre, 0.002);
    }
    EXPECT_GT(fast.motor().speedRpm(), 100) << "the stops reach the motor's start";
}

// The RTOS-style image: SVC starts thread 0 on the process stack, PendSV
// switches the threads, the more urgent tick nests in it, arrives late on its
// entry and tail-chains into it, and thread 1 sleeps in WFI. The reference
// decides each of these itself and agrees, cycle costs included.
TEST(Lockstep, TwoThreadsOnTheProcessStackSwitchedByPendSv)
{
    Board board(RTOS_ELF);
    ASSERT_EQ(board.runUntil("main", 0.1).reason, sim::Stop::Symbol);
    ref::Lockstep lock(board);
    runStretch(lock, board, 400'000, "two threads");
    const ref::LockstepCounts& c = lock.counts();
    EXPECT_EQ(c.svcs, 1u);
    EXPECT_EQ(entries(lock, sim::Exceptions::kSvCall), 1u);
    EXPECT_GT(entries(lock, kSysTick), 20u);
    EXPECT_GT(entries(lock, sim::Exceptions::kPendSv) + c.tailChains, 40u) << "switches";
    EXPECT_GT(c.tailChains, 10u) << "the tick's return into PendSV";
    EXPECT_GT(c.nested, 0u) << "the tick inside PendSV";
    EXPECT_GT(c.lateArrivals, 0u) << "the tick during PendSV's entry";
    EXPECT_GT(c.asleep, 1000u) << "thread 1 in WFI";
    EXPECT_GT(board.get<uint32_t>("rtos_counts", 0), 0u);
    EXPECT_GT(board.get<uint32_t>("rtos_counts", 1), 0u);
    EXPECT_EQ(c.faults, 0u) << (lock.faults().empty() ? "" : lock.faults()[0]);
}

// The same image run in slices reaches the states single steps reach: the
// sleeps, the switches and the abandoned multiples land alike.
TEST(Lockstep, TheThreadsRunInSlicesAsInSteps)
{
    Board fast(RTOS_ELF), stepped(RTOS_ELF);
    for (int stop = 1; stop <= 20; ++stop) {
        fast.runFor(0.000317);
        while (stepped.cycles() < fast.cycles())
            ASSERT_EQ(stepped.step().reason, sim::Stop::Step);
        SCOPED_TRACE("stop " + std::to_string(stop));
        ASSERT_EQ(stepped.cycles(), fast.cycles());
        for (int r = 0; r < sim::kRegCount; ++r)
            ASSERT_EQ(stepped.reg(sim::Reg(r)), fast.reg(sim::Reg(r))) << "register " << r;
        std::vector<uint8_t> a(sim::MemoryMap::kRamSize), b(a.size());
        fast.readBytes(sim::MemoryMap::kRamBase, a.data(), a.size());
        stepped.readBytes(sim::MemoryMap::kRamBase, b.data(), b.size());
        ASSERT_TRUE(a == b) << "RAM differs";
    }
    EXPECT_GT(fast.get<uint32_t>("rtos_ticks"), 10u);
}

// Cases in RAM beside the probe image, each run in lockstep: SVC escalated
// by PRIMASK and by a handler at its level, WFI woken by a masked tick, a
// tail-chain, and a tick arriving late on PendSV's entry.
TEST(Lockstep, ExceptionCasesAgreeWithTheRules)
{
    constexpr uint32_t kCode = 0x10001000, kHandler = 0x10001200, kTickHandler = 0x10001300;
    constexpr uint32_t kIcsr = 0xE000ED04, kPendSv = 1u << 28, kPendSt = 1u << 26;
    constexpr uint32_t kShp1 = 0xE000ED20, kLoad = 0xE000E014, kVal = 0xE000E018, kCtrl = 0xE000E010;
    constexpr uint16_t kSvc = 0xDF00, kCpsid = 0xB672, kWfi = 0xBF30, kSelf = 0xE7FE, kBxLr = 0x4770, kNop = 0xBF00;
    struct Case {
        const char* what;
        std::vector<uint16_t> code, pendSv, tick;
        uint32_t shp1, pend;
        bool late;
        uint64_t faults, tailChains, lateArrivals, asleep;
    } cases[] = {
        {"SVC with PRIMASK set", {kCpsid, kSvc, kSelf}, {kBxLr}, {kBxLr}, 0, 0, false, 0, 0, 0, 0},
        {"SVC in PendSV at SVCall's level", {kSelf}, {kSvc, kBxLr}, {kBxLr}, 0, kPendSv, false, 0, 0, 0, 0},
        {"WFI, the tick masked", {kCpsid, kWfi, kNop, kSelf}, {kBxLr}, {kBxLr}, 0, 0, false, 0, 0, 0, 1},
        {"PendSV and SysTick at one level: a tail-chain", {kSelf}, {kBxLr}, {kBxLr}, 3u << 30 | 3u << 22,
         kPendSv | kPendSt, false, 0, 1, 0, 0},
        {"the tick late on PendSV's entry", {kSelf}, {kBxLr}, {kBxLr}, 3u << 22, kPendSv, true, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board board(PROBE_ELF);
        probe::bootToMain(board);
        board.holdMainLine(false);
        board.writeBytes(kCode, c.code.data(), 2 * c.code.size());
        board.writeBytes(kHandler, c.pendSv.data(), 2 * c.pendSv.size());
        board.writeBytes(kTickHandler, c.tick.data(), 2 * c.tick.size());
        board.write32(4 * sim::Exceptions::kPendSv, kHandler | 1);
        board.write32(4 * sim::Exceptions::kSysTick, kTickHandler | 1);
        board.write32(kShp1, c.shp1);
        board.setReg(sim::Reg::PC, kCode);
        board.write32(kLoad, 199);
        board.write32(kVal, 0);
        board.write32(kCtrl, 7);
        board.write32(kLoad, 0xFFFFFF);
        if (c.late)
            do
                board.step();
            while (board.read32(kVal) > 8);
        board.write32(kIcsr, c.pend);
        ref::Lockstep lock(board);
        EXPECT_EQ(lock.run(c.asleep ? 400 : 40), "");
        const ref::LockstepCounts& n = lock.counts();
        bool escalates = c.code[1] == kSvc || c.pendSv[0] == kSvc;
        EXPECT_EQ(n.svcs, escalates ? 1u : 0u);
        EXPECT_EQ(entries(lock, sim::Exceptions::kHardFault), escalates ? 1u : 0u);
        EXPECT_EQ(n.tailChains, c.tailChains);
        EXPECT_EQ(n.lateArrivals, c.lateArrivals);
        EXPECT_EQ(n.asleep > 0, c.asleep > 0);
    }
}

// The harness itself: a register or a memory word that our core alone holds
// differently is reported with the place and both values.
TEST(Lockstep, ReportsWhereAndWhatDiffers)
{
    Board board(ROTORFW_ELF);
    ref::Lockstep lock(board);
    uint32_t pc = board.pc();
    board.setReg(sim::Reg::R11, 0x0BADF00D);
    std::string divergence = lock.run(1);
    EXPECT_NE(divergence.find("at " + sim::hex(pc) + " in ResetISR ("), std::string::npos) << divergence;
    EXPECT_NE(divergence.find("r11 0x0BADF00D (reference 0x00000000)"), std::string::npos) << divergence;

    Board patched(ROTORFW_ELF);
    ref::Lockstep other(patched);
    // The word that ResetISR's second instruction loads from its literal pool.
    uint32_t second = patched.pc() + 2;
    uint16_t insn = uint16_t(patched.read32(second & ~3u) >> 8 * (second & 2));
    ASSERT_EQ(insn & kLdrLiteralMask, kLdrLiteral) << "ResetISR's second instruction loads a literal";
    uint32_t literal = ((second + 4) & ~3u) + 4 * (insn & 0xFF);
    uint32_t value = patched.read32(literal);
    patched.write32(literal, value + 4);
    divergence = other.run(2);
    EXPECT_NE(divergence.find("data access 1: our core made a read of " + sim::hex(value + 4) + " (4 bytes) at " +
                              sim::hex(literal) + ", the reference a read of " + sim::hex(value)),
              std::string::npos)
        << divergence;
}

}  // namespace
