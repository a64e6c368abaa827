// The virtual board: the core, the chip's register blocks and the board's
// devices behind one bus and one clock, running a firmware image from reset.
//
// This is also the test API: run until a symbol, a time or a condition; call a
// firmware function by name; read and write globals by symbol and registers by
// address; see the register access trace and every report.
#pragma once

#include "board/Bridge.h"
#include "board/HallLines.h"
#include "board/Joystick.h"
#include "board/Lm75.h"
#include "board/Motor.h"
#include "board/Oled.h"
#include "board/SerialHost.h"
#include "BoardPins.h"
#include "chip/Gpio.h"
#include "chip/I2c.h"
#include "chip/Iocon.h"
#include "chip/Syscon.h"
#include "chip/Timer.h"
#include "chip/Uart.h"
#include "platform/Bus.h"
#include "platform/Clock.h"
#include "cpu/Core.h"
#include "platform/Diagnostics.h"
#include "platform/Exceptions.h"
#include "image/Image.h"
#include "platform/Nvic.h"
#include "platform/Scb.h"
#include "platform/SysTick.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct Stop {
    enum Reason {
        Time,            // the run's time limit passed
        Symbol,          // reached the requested address
        Condition,       // the run's condition became true
        Returned,        // a host call returned
        DefaultHandler,  // the firmware sits in a default handler
        Lockup,          // a fault the core cannot take (fault in HardFault, bad frame)
        Watchpoint,      // a data access touched a watched range (after the instruction)
        Bkpt,            // a BKPT instruction with the debugger attached (PC at it)
        Step,            // `step` did its one instruction or exception entry
    } reason;
    std::string text;
    uint32_t address = 0;   // Watchpoint: the data address the access touched
};

const char* toString(Stop::Reason reason);
std::string exceptionName(int exception);

class Board {
public:
    explicit Board(const std::string& elfPath);
    explicit Board(Image image);

    const Image& image() const { return image_; }

    // --- running -----------------------------------------------------------
    Stop runFor(double seconds);
    Stop runUntil(const std::string& symbol, double timeoutSeconds);
    // Stops at the first of several symbols; the stop's text names it.
    Stop runUntilAny(const std::vector<std::string>& symbols, double timeoutSeconds);
    // Stops at the first of several code addresses (a return address, say).
    // A run that begins at one of its stops runs that instruction first. A
    // stop is one arrival: a PUSH, POP, LDM or STM there that an exception
    // abandons part-way runs again after the return without stopping again
    // (as a probe that masks interrupts while it steps off a breakpoint
    // shows), for the tests' hooks, the tools and GDB alike.
    Stop runUntilAddress(const std::vector<uint32_t>& addresses, double timeoutSeconds);
    Stop runUntil(const std::function<bool()>& condition, double timeoutSeconds);
    // Calls a firmware function in thread mode with up to four integer or
    // pointer arguments (more go on the stack, as AAPCS wants); interrupts stay
    // live. Throws std::runtime_error when it does not return in time.
    uint32_t call(const std::string& function, const std::vector<uint32_t>& args = {}, double timeoutSeconds = 1.0);

    // One instruction, or the entry of one pending exception, at its cycle
    // cost; time and the models advance with it. Asleep, a step is one cycle;
    // a PUSH, POP, LDM or STM with an event inside it stops there, part-way.
    Stop step();
    // A data access by the core that touches a watched range stops the run
    // after that instruction (Stop::Watchpoint, its text names the address).
    void setWatchpoints(std::vector<Watchpoint> watchpoints) { core_->setWatchpoints(std::move(watchpoints)); }
    // While attached, a BKPT stops the run (Stop::Bkpt) instead of faulting.
    void setDebuggerAttached(bool attached) { core_->setDebuggerAttached(attached); }

    // While held, the main line stands still, as if the core slept between
    // interrupts: handlers and devices run, and host calls still execute. Tests
    // that drive the firmware by calls hold it at main.
    void holdMainLine(bool hold) { holdMainLine_ = hold; }

    double seconds() const { return clock_.seconds(); }
    Ticks now() const { return clock_.now(); }
    uint64_t instructions() const { return core_->instructions(); }
    uint64_t cycles() const { return core_->cycles(); }
    // The stack pointer at reset, and the lowest it has been since (exception frames included).
    uint32_t initialSp() const { return initialSp_; }
    uint32_t stackLowWater() const { return core_->lowestSp(); }
    // Simulated time spent with some exception active, entry included, since
    // power-on or the last restore (a statistic, not part of a checkpoint).
    Ticks handlerTicks() const { return handlerTicks_ + (exc_.depth() ? clock_.now() - handlerSince_ : 0); }

    // --- memory and registers ----------------------------------------------
    uint32_t read32(uint32_t address);
    void write32(uint32_t address, uint32_t value);
    void readBytes(uint32_t address, void* out, size_t size);
    void writeBytes(uint32_t address, const void* data, size_t size);
    uint32_t address(const std::string& symbol) const { return image_.symbol(symbol).address; }

    template <class T> T get(const std::string& symbol, size_t index = 0)
    {
        T v;
        readBytes(address(symbol) + uint32_t(index * sizeof(T)), &v, sizeof v);
        return v;
    }
    template <class T> void set(const std::string& symbol, T value, size_t index = 0)
    {
        writeBytes(address(symbol) + uint32_t(index * sizeof(T)), &value, sizeof value);
    }

    uint32_t reg(Reg r) const { return core_->reg(r); }
    void setReg(Reg r, uint32_t value)
    {
        if (r == Reg::PC)
            steppingOff_.armed = false;
        core_->setReg(r, value);
    }
    uint32_t pc() const { return core_->pc(); }
    Core& core() { return *core_; }

    // --- what happened -------------------------------------------------------
    Diagnostics& diagnostics() { return diag_; }
    Bus& bus() { return bus_; }
    Exceptions& exceptions() { return exc_; }
    Clock& clock() { return clock_; }

    uint32_t coreHz() const { return syscon_.coreHz(); }

    // --- checkpoints ---------------------------------------------------------
    // The whole board's state; a board made from the same image restores it.
    // A state it refuses (std::runtime_error) may leave it half restored.
    std::vector<uint8_t> saveState();
    void restoreState(std::vector<uint8_t> bytes);
    Syscon& syscon() { return syscon_; }
    Uart& uart() { return uart_; }
    SerialHost& serial() { return serial_; }
    I2c& i2c() { return i2c_; }
    Oled& oled() { return oled_; }
    Lm75& lm75() { return lm75_; }
    Gpio& gpio(int port) { return *gpio_.at(port); }
    enum TimerId { TMR16B0, TMR16B1, TMR32B0, TMR32B1 };
    Timer& timer(TimerId id) { return *timers_.at(id); }
    // The bridge's gates: each phase's timer, and its high and low side's match outputs.
    struct BridgeGates {
        TimerId timer;
        int high, low;
    };
    static constexpr BridgeGates kBridgeGates[3] = {{TMR32B0, 2, 3}, {TMR16B0, 0, 1}, {TMR32B1, 0, 1}};
    Bridge& bridge() { return *bridge_; }
    Motor& motor() { return *motor_; }
    // Between the motor's Hall outputs and port 2: where sensor faults go on.
    HallLines& hall() { return hall_; }
    const HallLines& hall() const { return hall_; }
    Joystick& joystick() { return joystick_; }
    // The LED's level while its pin drives it (a GPIO output), else nullopt.
    std::optional<bool> led();
    // Called before anything that can move a gate input of the bridge: a write
    // to a bridge timer, to a pin's IOCON word, or to GPIO port 0 or 1.
    std::function<void()> onGateInputsChanging;

private:
    static constexpr int kI2cIrq = 15;

    void serialize(Archive& a);
    std::vector<Peripheral*> stateful();
    void wire();
    void wireMotorControl();
    void wirePins();
    void powerOn();
    Stop run(Ticks limit, const std::vector<uint32_t>& stops, const std::function<bool()>& condition);
    Exit execute(uint64_t budget, const std::vector<uint32_t>& stops);
    bool enterException(int n, Stop& stop);
    bool handleExit(Exit exit, Stop& stop);
    bool parkedInDefaultHandler(Stop& stop);
    Stop lockup(const std::string& why);
    void collectDefaultHandlers();

    struct Handler {
        uint32_t address;
        uint32_t size;
        std::string name;
    };

    Image image_;
    Clock clock_;
    Diagnostics diag_{clock_};
    Exceptions exc_;
    Bus bus_{clock_, diag_};
    Syscon syscon_{clock_, diag_};
    Iocon iocon_;
    BoardPins pins_{iocon_, diag_};
    I2c i2c_{clock_, diag_, [this] { return syscon_.coreHz(); },
             [this](bool high) { exc_.setLine(kI2cIrq, high); }};
    Oled oled_{diag_};
    Lm75 lm75_;
    Nvic nvic_{exc_};
    Scb scb_{exc_};
    Uart uart_{clock_, diag_, [this] { return syscon_.uartClockHz(); }};
    SerialHost serial_{clock_, diag_};
    std::unique_ptr<SysTick> systick_;
    std::vector<std::unique_ptr<Gpio>> gpio_;
    std::vector<std::unique_ptr<Timer>> timers_;
    std::unique_ptr<Bridge> bridge_;
    std::unique_ptr<Motor> motor_;
    HallLines hall_{clock_};
    Joystick joystick_{clock_};
    std::unique_ptr<Core> core_;

    std::vector<Handler> defaultHandlers_;
    uint32_t enteredFrom_[Exceptions::kCount] = {};
    bool parked_ = false;
    // The stop a run began at, until its instruction is done (its depth: the
    // context an abandoning exception returns to).
    struct SteppingOff {
        uint32_t pc = 0;
        size_t depth = 0;
        bool armed = false;
    } steppingOff_;
    bool holdMainLine_ = false;
    bool inCall_ = false;
    uint32_t initialSp_ = 0;
    bool lockedUp_ = false;
    std::string lockupText_;
    Ticks handlerTicks_ = 0;
    Ticks handlerSince_ = 0;
};

}  // namespace sim
