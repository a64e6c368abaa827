/*
 * Ties core, register blocks and board devices together with callbacks, then drives them from one
 * loop. The run variants and host calls all end in run, which serves due clock events, takes a
 * pending exception, checks for a stop, and otherwise lets the core execute a slice sized to the
 * next event or the time limit. Interrupt lines and newly scheduled events cut a slice short, so
 * control comes back to the loop in time. Wiring happens before the core exists, so the callbacks
 * look core_ up when they are called. Saving and restoring share one serialize, whose order is the
 * checkpoint format.
 */
#include "Board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

// The Cortex-M System Control Space. SysTick, NVIC and SCB are attached inside it at offsets
// 0x010, 0x100 and 0xD00.
constexpr uint32_t kScsBase = 0xE000E000;

// The clockBit goes to Bus::attach; the bus asks Syscon about that bit through clockEnabled.
struct BlockPlace {
    const char* name;
    uint32_t base;
    uint32_t size;
    int clockBit;
};

constexpr uint32_t kUartBase = 0x40008000;
constexpr int kUartClockBit = 12;
constexpr int kUartIrq = 21;

struct TimerPlace {
    BlockPlace block;
    int bits;
    int irq;
};
// In the order of Board::TimerId.
constexpr TimerPlace kTimers[] = {
    {{"TMR16B0", 0x4000C000, 0x4000, 7}, 16, 16},
    {{"TMR16B1", 0x40010000, 0x4000, 8}, 16, 17},
    {{"TMR32B0", 0x40014000, 0x4000, 9}, 32, 18},
    {{"TMR32B1", 0x40018000, 0x4000, 10}, 32, 19},
};

constexpr uint32_t kGpioBase = 0x50000000, kGpioSize = 0x10000;
constexpr int kGpioClockBit = 6;
// Indexed by port. The numbers fall as the port rises, so they cannot be had by adding the port to
// a base.
constexpr int kGpioIrq[] = {31, 30, 29, 28};   // ports 0 to 3


constexpr const char* kHandlerNames[] = {
    "NMI_Handler", "HardFault_Handler", "SVCall_Handler", "PendSV_Handler", "SysTick_Handler", "IntDefaultHandler",
};


}  // namespace

const char* toString(Stop::Reason reason)
{
    switch (reason) {
    case Stop::Time: return "time limit";
    case Stop::Symbol: return "reached symbol";
    case Stop::Condition: return "condition met";
    case Stop::Returned: return "returned";
    case Stop::DefaultHandler: return "default handler";
    case Stop::Lockup: return "lockup";
    case Stop::Watchpoint: return "watchpoint";
    case Stop::Bkpt: return "breakpoint instruction";
    case Stop::Step: return "stepped";
    }
    return "?";
}

// With Cortex-M numbering, where external interrupts begin at exception 16, exception 37 reads
// "IRQ 21", the UART's.
std::string exceptionName(int exception)
{
    switch (exception) {
    case 0: return "thread mode";
    case Exceptions::kNmi: return "NMI";
    case Exceptions::kHardFault: return "HardFault";
    case Exceptions::kSvCall: return "SVCall";
    case Exceptions::kPendSv: return "PendSV";
    case Exceptions::kSysTick: return "SysTick";
    default:
        return exception >= Exceptions::kFirstIrq ? "IRQ " + std::to_string(exception - Exceptions::kFirstIrq)
                                                  : "exception " + std::to_string(exception);
    }
}

Board::Board(const std::string& elfPath) : Board(Image::load(elfPath)) {}

// The order matters: the core takes references to the wired bus and exceptions, and powerOn needs
// both the core and the image.
Board::Board(Image image) : image_(std::move(image))
{
    wire();
    core_ = std::make_unique<Core>(clock_, bus_, exc_, diag_);
    collectDefaultHandlers();
    powerOn();
}

void Board::wire()
{
    bus_.clockEnabled = [this](int bit) { return syscon_.clockEnabled(bit); };
    bus_.addRegion(kUartBase, 0x4000);
    bus_.attach(uart_, kUartBase, 0x4000, kUartClockBit);
    uart_.onInterrupt = [this](bool high) { exc_.setLine(kUartIrq, high); };
    // A byte reaches the serial host only while IOCON routes TXD to its pin; otherwise carries
    // reports it and the byte is dropped. Reception below works the same way with RXD.
    uart_.onTransmit = [this](uint8_t value, Ticks start, Ticks end) {
        if (pins_.carries(BoardPins::Txd))
            serial_.frame(value, start, end);
    };
    serial_.onSend = [this](uint8_t value, Ticks start, Ticks end) {
        if (pins_.carries(BoardPins::Rxd))
            uart_.receiveLine(value, start, end);
    };
    bus_.heldInReset = [this](int bit) { return syscon_.heldInReset(bit); };
    syscon_.onResetAsserted = [this](int bit) {
        if (bit == Syscon::kI2cResetBit)
            i2c_.reset();
    };
    bus_.addRegion(0x40000000, 0x4000);
    bus_.attach(i2c_, 0x40000000, 0x4000, 5, Syscon::kI2cResetBit);
    i2c_.linesRouted = [this] {
        // Evaluated before the && so that short-circuiting cannot skip it: with both lines
        // misrouted, both get their report.
        bool scl = pins_.carries(BoardPins::Scl);
        return pins_.carries(BoardPins::Sda) && scl;
    };
    i2c_.attach(oled_, Oled::kAddress);
    i2c_.attach(lm75_, Lm75::kAddress);
    // The same sensor object answers at both addresses, so they share one state.
    i2c_.attach(lm75_, Lm75::kAddress | 1);
    wireMotorControl();
    bus_.addRegion(0x40044000, 0x4000);
    bus_.attach(iocon_, 0x40044000, 0x4000, 16);
    bus_.addRegion(0x40048000, 0x4000);
    bus_.attach(syscon_, 0x40048000, 0x4000);

    // Both SysTick and the timers get the cycle length through a callback, because core_ is still
    // null here and the length changes with the clock.
    systick_ = std::make_unique<SysTick>(clock_, diag_, exc_, [this] { return core_->cycle(); },
                                         [this] { return syscon_.systckcal(); });
    bus_.addRegion(kScsBase, 0x1000);
    bus_.attach(*systick_, kScsBase + 0x010, 0x10);
    bus_.attach(nvic_, kScsBase + 0x100, 0x400);
    bus_.attach(scb_, kScsBase + 0xD00, 0x40);

    // The request is reported once and the run goes on without a reset.
    scb_.onSystemReset = [this] {
        diag_.reportOnce(ReportKind::Unimplemented, "sysreset", "system reset request (AIRCR) is not modelled");
    };
    syscon_.onCoreClockChange = [this](uint32_t hz) {
        // A remainder means the cycle length below is rounded down to whole ticks, so simulated
        // time drifts slightly from the real frequency.
        if (Clock::kTicksPerSecond % hz)
            diag_.reportOnce(ReportKind::Unimplemented, "clk" + std::to_string(hz),
                             "core clock of " + std::to_string(hz) + " Hz is timed approximately");
        if (motor_)
            motor_->replan();
        // Must come before the retime calls: SysTick and the timers read the new length back
        // through core_->cycle().
        core_->setCycle(Clock::kTicksPerSecond / hz);
        systick_->retime();
        for (auto& t : timers_)
            t->retime();
    };
    // Ends the current slice early so that run can ask for the next exception. The null check
    // covers changes raised before the constructor has made the core.
    exc_.onChange = [this] {
        if (core_)
            core_->stopSoon();
    };
    // An event scheduled during a slice may fall before the slice's planned end, so the core is
    // told to stop by then. There is no null check: once this is set, scheduling needs a core.
    clock_.onSchedule = [this](Ticks when) { core_->stopBy(when); };
}

// GPIO ports, counter/timers, and the bridge, motor and joystick on them.
void Board::wireMotorControl()
{
    // Ports and timers are pushed in index order, since gpio(port) and timer(id) use the position
    // in the vector. Port 2, for example, lands at 0x50020000.
    for (int n = 0; n < 4; ++n) {
        gpio_.push_back(std::make_unique<Gpio>("GPIO" + std::to_string(n)));
        gpio_.back()->onInterrupt = [this, irq = kGpioIrq[n]](bool high) { exc_.setLine(irq, high); };
        uint32_t base = kGpioBase + uint32_t(n) * kGpioSize;
        bus_.addRegion(base, kGpioSize);
        bus_.attach(*gpio_.back(), base, kGpioSize, kGpioClockBit);
    }
    for (const TimerPlace& t : kTimers) {
        timers_.push_back(std::make_unique<Timer>(t.block.name, t.bits, clock_, diag_, [this] { return core_->cycle(); }));
        timers_.back()->onInterrupt = [this, irq = t.irq](bool high) { exc_.setLine(irq, high); };
        bus_.addRegion(t.block.base, t.block.size);
        bus_.attach(*timers_.back(), t.block.base, t.block.size, t.block.clockBit);
    }

    // Needs timers_ filled already. The timers live on the heap, so the pointers taken here hold.
    // Phase index 1, for example, is TMR16B0 with match output 0 as the high gate and 1 as the low
    // gate.
    std::array<Bridge::Phase, 3> phases;
    for (int p = 0; p < 3; ++p)
        phases[p] = {&timer(kBridgeGates[p].timer), kBridgeGates[p].high, kBridgeGates[p].low};
    bridge_ = std::make_unique<Bridge>(clock_, diag_, phases);
    motor_ = std::make_unique<Motor>(clock_, *bridge_);
    wirePins();
}

// What each pin carries, by its IOCON function.
void Board::wirePins()
{
    // Runs before a change takes effect, so the bridge accounts for the time so far while the old
    // gate levels still stand. The test hook comes last and also sees the old levels.
    auto gatesChanging = [this] {
        bridge_->account();
        motor_->wake();
        if (onGateInputsChanging)
            onGateInputsChanging();
    };
    // TMR16B1 is left out because no gate in kBridgeGates uses it.
    for (TimerId id : {TMR32B0, TMR16B0, TMR32B1})
        timer(id).onOutputsChanging = gatesChanging;
    iocon_.onChanging = gatesChanging;
    // The routing mask can be worked out only from the new IOCON word, hence a second hook after
    // the write.
    iocon_.onChanged = [this] { bridge_->setUnrouted(pins_.unroutedGates()); };
    bridge_->setUnrouted(pins_.unroutedGates());
    // Gates are numbered from Gate1High in the order of kWiring, so gate 3 is the phase 2 low
    // gate.
    bridge_->pinLevel = [this](int gate, bool used) {
        auto pin = BoardPins::Pin(BoardPins::Gate1High + gate);
        return pins_.gateLevel(pin, used, gpio(BoardPins::kWiring[pin].port));
    };
    for (int port : {0, 1})
        gpio(port).onOutputsChanging = gatesChanging;
    // The result of carries is dropped; the call is made for its report when firmware drives the
    // LED's bit as an output but IOCON selects something else.
    gpio(0).onOutputChange = [this](uint32_t) {
        if (gpio(0).direction() >> BoardPins::kWiring[BoardPins::Led].bit & 1)
            pins_.carries(BoardPins::Led);
    };
    // A change on a misrouted pin is reported and lost. Nothing here replays it when the pin is
    // configured later.
    auto input = [this](BoardPins::Pin pin, bool level) {
        if (pins_.carries(pin))
            gpio(BoardPins::kWiring[pin].port).drive(BoardPins::kWiring[pin].bit, level);
    };
    // The lambda holds its own copy of input, which is a local and is gone when wirePins returns.
    // A Hall edge travels from the motor through hall_.sense to this callback and on to port 2.
    hall_.onLine = [input](int line, bool level) { input(BoardPins::Pin(BoardPins::HallA + line), level); };
    motor_->connectHall([this](int sensor, bool level) { hall_.sense(sensor, level); });
    for (int line = 0; line < 3; ++line)
        hall_.onLine(line, hall_.level(line));   // the harness reports changes only
    joystick_.onLine = [input](Joystick::Key key, bool level) {
        input(BoardPins::Pin(BoardPins::KeyCentre + int(key)), level);
    };
}

// Asks selected, not carries, so that polling the LED never files a report.
std::optional<bool> Board::led()
{
    const BoardPins::Wiring& w = BoardPins::kWiring[BoardPins::Led];
    if (!pins_.selected(BoardPins::Led) || !(gpio(w.port).direction() >> w.bit & 1))
        return std::nullopt;
    return gpio(w.port).outputs() >> w.bit & 1;
}

void Board::collectDefaultHandlers()
{
    // A weak symbol means the firmware did not supply its own handler; a strong one is skipped. A
    // symbol of size 0 is widened to 2 bytes, one Thumb halfword, as an empty range would match no
    // pc.
    for (const char* name : kHandlerNames)
        if (auto s = image_.find(name); s && s->weak && s->function)
            defaultHandlers_.push_back({s->address, std::max<uint32_t>(s->size, 2), name});
}

// Does what a Cortex-M does at reset: word 0 of the vector table becomes SP and word 1 the PC.
// Flash must be loaded first, since both are read from it. Bit 24 of XPSR is the Thumb state, and
// bit 0 of the reset vector is only the Thumb marker, so 0x1C1 starts at 0x1C0. The stack watch is
// reset after SP is set, so the low-water mark does not include an older value.
void Board::powerOn()
{
    core_->loadFlash(image_.flash());
    core_->clearRam();
    core_->setCycle(Clock::kTicksPerSecond / syscon_.coreHz());
    uint32_t sp = 0, reset = 0;
    core_->readMemory(0, &sp, 4);
    core_->readMemory(4, &reset, 4);
    core_->setReg(Reg::SP, sp);
    core_->setReg(Reg::XPSR, 1u << 24);
    core_->setReg(Reg::PC, reset & ~1u);
    core_->resetStackWatch();
    initialSp_ = sp;
}

Stop Board::runFor(double seconds) { return run(Clock::fromSeconds(seconds), {}, nullptr); }

Stop Board::runUntil(const std::string& symbol, double timeoutSeconds)
{
    return runUntilAny({symbol}, timeoutSeconds);
}

Stop Board::runUntilAny(const std::vector<std::string>& symbols, double timeoutSeconds)
{
    std::vector<uint32_t> stops;
    for (const std::string& s : symbols)
        stops.push_back(address(s));
    return runUntilAddress(stops, timeoutSeconds);
}

Stop Board::runUntilAddress(const std::vector<uint32_t>& addresses, double timeoutSeconds)
{
    return run(Clock::fromSeconds(timeoutSeconds), addresses, nullptr);
}

Stop Board::runUntil(const std::function<bool()>& condition, double timeoutSeconds)
{
    return run(Clock::fromSeconds(timeoutSeconds), {}, condition);
}

// Latches: later runs and steps return this stop at once, and the report is made only the first
// time. Restoring a checkpoint replaces the latch with the saved one.
Stop Board::lockup(const std::string& why)
{
    if (!lockedUp_)
        diag_.report(ReportKind::Fault, "core locked up: " + why);
    lockedUp_ = true;
    lockupText_ = why;
    return {Stop::Lockup, why};
}

// The entry's cycles may pass events: served before anything runs, and one
// that pends a more urgent exception meanwhile arrives late, on the frame.
bool Board::enterException(int n, Stop& stop)
{
    // Taken before enter moves the pc to the handler; the default-handler message needs the
    // interrupted address.
    enteredFrom_[n] = core_->pc();
    // Only an entry from thread mode starts the interval, and before the entry's cycles pass, so
    // those are counted. Nested entries fall inside it.
    if (exc_.depth() == 0)
        handlerSince_ = clock_.now();
    bool entered = core_->enter(n);
    if (entered) {
        clock_.serveDue();
        // The first handler has not run an instruction yet, so the late exception inherits its
        // interrupted pc.
        if (int late = exc_.next(core_->primask()); late >= 0) {
            enteredFrom_[late] = enteredFrom_[n];
            entered = core_->arriveLate(late);
        }
    }
    if (!entered)
        stop = lockup(core_->faultText());
    return entered;
}

bool Board::parkedInDefaultHandler(Stop& stop)
{
    // Back in thread mode, the next parking is a new one and is reported again.
    if (exc_.depth() == 0) {
        parked_ = false;
        return false;
    }
    uint32_t pc = core_->pc();
    for (const Handler& h : defaultHandlers_) {
        // One unsigned comparison checks both ends. With address 0x200 and size 2, pc 0x201 gives
        // 1 and matches, while pc 0x1FE wraps to 0xFFFFFFFE and does not.
        if (pc - h.address >= h.size)
            continue;
        int n = exc_.active();
        std::string text = "firmware stopped in " + h.name + " for vector " + std::to_string(n) + " (" +
                           exceptionName(n) + "), entered from pc " + hex(enteredFrom_[n]);
        // Each run that finds the firmware still parked gets the stop, but the report is not
        // repeated.
        if (!parked_)
            diag_.report(ReportKind::DefaultHandler, text);
        parked_ = true;
        stop = {Stop::DefaultHandler, text};
        return true;
    }
    return false;
}

// False when the run must end, with `stop` saying why.
bool Board::handleExit(Exit exit, Stop& stop)
{
    switch (exit) {
    case Exit::Slice: return true;
    case Exit::Breakpoint: stop = {Stop::Symbol, image_.functionAt(core_->pc()).value_or(hex(core_->pc()))}; return false;
    case Exit::CallReturn: stop = {Stop::Returned, ""}; return false;
    case Exit::Svc: exc_.pend(Exceptions::kSvCall); return true;
    case Exit::ExceptionReturn:
        // A return to an outer handler leaves the depth above 0, and the interval stays open.
        if (exc_.depth() == 0)
            handlerTicks_ += clock_.now() - handlerSince_;
        return true;
    case Exit::Lockup: stop = lockup(core_->faultText()); return false;
    case Exit::Bkpt: stop = {Stop::Bkpt, hex(core_->pc())}; return false;
    case Exit::Watchpoint: stop = {Stop::Watchpoint, core_->watchHit().text, core_->watchHit().address}; return false;
    case Exit::Fault:
        // A fault inside HardFault or NMI has no higher handler to escalate to, so the core locks
        // up.
        if (exc_.isActive(Exceptions::kHardFault) || exc_.isActive(Exceptions::kNmi)) {
            stop = lockup(core_->faultText() + " while in " + exceptionName(exc_.active()));
            return false;
        }
        diag_.report(ReportKind::Fault, "HardFault: " + core_->faultText());
        exc_.pend(Exceptions::kHardFault);
        return true;
    }
    return true;
}

Stop Board::run(Ticks limit, const std::vector<uint32_t>& stops, const std::function<bool()>& condition)
{
    if (lockedUp_)
        return {Stop::Lockup, lockupText_};
    Ticks end = clock_.now() + limit;
    // Without this, a run that begins at one of its stops would end again with no progress.
    if (std::find(stops.begin(), stops.end(), core_->pc()) != stops.end())
        steppingOff_ = {core_->pc(), exc_.depth(), true};
    Stop stop{Stop::Time, ""};
    for (;;) {
        clock_.serveDue();
        int n = exc_.next(core_->primask());
        // The parking check follows the entry, so a default handler is recognised at its first
        // address, before any of it runs.
        if ((n >= 0 && !enterException(n, stop)) || parkedInDefaultHandler(stop))
            return stop;
        // Tested once per pass, not per instruction: a condition that is true only briefly inside
        // a slice can be missed. It comes before the time check, so one that becomes true right at
        // the limit counts as met.
        if (condition && condition())
            return {Stop::Condition, ""};
        if (clock_.now() >= end)
            return {Stop::Time, ""};
        // The entry took time, so events and more urgent exceptions are looked at again before the
        // handler runs.
        if (n >= 0)
            continue;
        Ticks until = std::min(clock_.nextEvent(), end);
        // With the main line held, time jumps straight to the next event or the limit. Handlers
        // and host calls still execute.
        if (holdMainLine_ && !inCall_ && exc_.depth() == 0) {
            clock_.advanceTo(until);
            continue;
        }
        // Ticks to cycles, rounded up so that the slice reaches the event: 10 ticks at 4 per cycle
        // give (10 + 3) / 4 = 3 cycles. The minimum of 1 keeps the loop moving.
        uint64_t budget = std::max<uint64_t>(1, (until - clock_.now() + core_->cycle() - 1) / core_->cycle());
        if (!handleExit(execute(budget, stops), stop))
            return stop;
    }
}

// The stop a run began at is stepped off first: one instruction, no stops.
Exit Board::execute(uint64_t budget, const std::vector<uint32_t>& stops)
{
    // The depth must match too: a handler that passes the same pc still stops there.
    bool off = steppingOff_.armed && steppingOff_.pc == core_->pc() && steppingOff_.depth == exc_.depth();
    static const std::vector<uint32_t> kNone;
    Exit exit = core_->execute(off ? 1 : budget, off ? kNone : stops);
    // Waiting without being asleep means the instruction was left part-way, so the mark stays
    // armed for its rerun after the exception returns.
    if (off && (!core_->waiting() || core_->asleep()))
        steppingOff_.armed = false;
    return exit;
}

// The results of enterException and handleExit can be ignored, because both overwrite stop when
// something other than a plain step happened.
Stop Board::step()
{
    if (lockedUp_)
        return {Stop::Lockup, lockupText_};
    clock_.serveDue();
    Stop stop{Stop::Step, ""};
    if (int n = exc_.next(core_->primask()); n >= 0)
        enterException(n, stop);
    else
        handleExit(execute(1, {}), stop);
    clock_.serveDue();
    return stop;
}

uint32_t Board::call(const std::string& function, const std::vector<uint32_t>& args, double timeoutSeconds)
{
    Symbol fn = image_.symbol(function);
    if (exc_.depth())
        throw std::runtime_error("call of " + function + " from " + exceptionName(exc_.active()) +
                                 ": calls are made in thread mode");
    // SP stands at index 13, which the stack setup below relies on.
    static constexpr Reg kSaved[] = {Reg::R0, Reg::R1, Reg::R2,  Reg::R3,  Reg::R4,  Reg::R5, Reg::R6, Reg::R7, Reg::R8,
                                     Reg::R9, Reg::R10, Reg::R11, Reg::R12, Reg::SP, Reg::LR, Reg::PC, Reg::XPSR};
    uint32_t saved[std::size(kSaved)];
    for (size_t i = 0; i < std::size(kSaved); ++i)
        saved[i] = core_->reg(kSaved[i]);

    // Leaves 64 bytes below the interrupted SP and aligns to 8, as AAPCS requires: 0x10001FF4
    // becomes 0x10001FB0. Two stack arguments then lower it to 0x10001FA8, with the fifth argument
    // at the lowest address.
    uint32_t sp = (saved[13] - 64) & ~7u;
    if (args.size() > 4) {
        size_t extra = args.size() - 4;
        sp = (sp - uint32_t(4 * extra)) & ~7u;
        writeBytes(sp, args.data() + 4, 4 * extra);
    }
    for (size_t i = 0; i < std::min<size_t>(args.size(), 4); ++i)
        core_->setReg(lowReg(unsigned(i)), args[i]);
    core_->setReg(Reg::SP, sp);
    // Returning to this address makes the core exit with CallReturn, which ends the run as
    // Returned. Bit 0 marks Thumb state.
    core_->setReg(Reg::LR, Core::kCallTrap | 1);
    core_->setReg(Reg::PC, fn.address);

    // Lets the function execute even while holdMainLine keeps thread mode still.
    inCall_ = true;
    Stop stop = run(Clock::fromSeconds(timeoutSeconds), {}, nullptr);
    inCall_ = false;
    uint32_t result = core_->reg(Reg::R0);
    if (stop.reason != Stop::Returned)
        throw std::runtime_error("call of " + function + " did not return: " + toString(stop.reason) +
                                 (stop.text.empty() ? "" : " (" + stop.text + ")"));
    // R0 is among these, so the result has to be read first.
    for (size_t i = 0; i < std::size(kSaved); ++i)
        core_->setReg(kSaved[i], saved[i]);
    return result;
}

// Runs for both saving and loading, so the order here is the format; moving or adding an entry
// makes older checkpoints unreadable.
void Board::serialize(Archive& a)
{
    clock_.serialize(a);
    diag_.serialize(a);
    exc_.serialize(a);
    bus_.serialize(a);
    core_->serialize(a);
    serial_.serialize(a);
    oled_.serialize(a);
    lm75_.serialize(a);
    bridge_->serialize(a);
    motor_->serialize(a);
    hall_.serialize(a);
    joystick_.serialize(a);
    for (Peripheral* p : stateful())
        p->serialize(a);
    a(enteredFrom_)(parked_)(lockedUp_)(lockupText_)(initialSp_);
}

// This order is part of the checkpoint format as well.
std::vector<Peripheral*> Board::stateful()
{
    std::vector<Peripheral*> parts = {&syscon_, &iocon_, &nvic_, &scb_, systick_.get(), &uart_, &i2c_};
    for (auto& g : gpio_)
        parts.push_back(g.get());
    for (auto& t : timers_)
        parts.push_back(t.get());
    return parts;
}

std::vector<uint8_t> Board::saveState()
{
    Saver saver(clock_);
    uint64_t imageSize = image_.flash().size();
    saver(imageSize);
    serialize(saver);
    return saver.bytes();
}

void Board::restoreState(std::vector<uint8_t> bytes)
{
    Loader loader(clock_, std::move(bytes));
    uint64_t imageSize = 0;
    loader(imageSize);
    serialize(loader);
    // The bridge's mask is derived from the IOCON words, so it is worked out again once they are
    // loaded.
    bridge_->setUnrouted(pins_.unroutedGates());
    handlerTicks_ = 0;
    handlerSince_ = clock_.now();
    // Found only after the state has been overwritten, so the board is no longer what it was
    // before the call.
    if (!loader.atEnd())
        throw std::runtime_error("checkpoint has more state than this board: it was written by another build");
}

uint32_t Board::read32(uint32_t address)
{
    uint32_t v = 0;
    readBytes(address, &v, 4);
    return v;
}

void Board::write32(uint32_t address, uint32_t value) { writeBytes(address, &value, 4); }

// The first address alone decides between registers and memory. Registers are peeked a word at a
// time: 6 bytes take two peeks and copy 4 bytes, then 2.
void Board::readBytes(uint32_t address, void* out, size_t size)
{
    if (bus_.isIo(address)) {
        for (size_t i = 0; i < size; i += 4) {
            uint32_t v = bus_.peek(address + uint32_t(i));
            std::memcpy(static_cast<uint8_t*>(out) + i, &v, std::min<size_t>(4, size - i));
        }
        return;
    }
    if (!core_->readMemory(address, out, size))
        throw std::runtime_error("read of " + std::to_string(size) + " bytes at " + hex(address) + ": not memory");
}

void Board::writeBytes(uint32_t address, const void* data, size_t size)
{
    if (bus_.isIo(address)) {
        for (size_t i = 0; i < size; i += 4) {
            // A tail shorter than a word is poked as a full word with zeros above it: the single
            // byte 0x5A goes out as 0x0000005A.
            uint32_t v = 0;
            std::memcpy(&v, static_cast<const uint8_t*>(data) + i, std::min<size_t>(4, size - i));
            bus_.poke(address + uint32_t(i), v);
        }
        return;
    }
    if (!core_->writeMemory(address, data, size))
        throw std::runtime_error("write of " + std::to_string(size) + " bytes at " + hex(address) + ": not memory");
}

}  // namespace sim
