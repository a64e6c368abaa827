// I2C controller in master mode, with the bus it drives and the devices on it.
//
// Modelled: CONSET/CONCLR (AA, SI, STO, STA, I2EN), STAT with the master
// status codes in the order a real bus produces them, DAT, ADR0 (stored),
// SCLH/SCLL setting the bit clock (peripheral clock / (SCLH + SCLL); a byte
// with its acknowledge takes 9 bit clocks, START, repeated START and STOP one
// each). SI drives the interrupt line while I2EN is set; the controller holds
// the bus until software clears SI. Devices are attached by address byte and
// answer address, data and read bytes. Every transaction is logged as text.
// After a bus error the controller does nothing more until software sets STO
// and clears SI, as the chip's recovery requires.
//
// Faults that tests switch on: a device absent (its address not acknowledged),
// data bytes refused, a bus error on the next byte, lost arbitration on the
// next address byte, and a controller that never signals (its START never
// completes, as when something holds the clock line low).
//
// The block's reset (SYSCON PRESETCTRL) puts every register back to its reset
// value and lets go of the bus. While its pins do not carry SCL and SDA the
// controller drives an unconnected bus: its START goes out, no device sees the
// address and the pulled-up line reads as NACK (0x20 or 0x48).
//
// Not modelled: slave mode, other masters, clock stretching by devices.
#pragma once

#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/Peripheral.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

// A device on the bus: the controller calls it for its own address bytes.
class I2cDevice {
public:
    virtual ~I2cDevice() = default;
    // Addressed after a START; `read` when the master reads from it.
    virtual void select(bool read) = 0;
    // A byte the master writes; returns the device's acknowledge.
    virtual bool write(uint8_t byte) = 0;
    // The next byte the device sends.
    virtual uint8_t read() = 0;
    // The phase ended: STOP or repeated START.
    virtual void deselect() {}
    virtual void serialize(Archive&) {}
};

enum class I2cFault {
    None,
    DeviceAbsent,     // no address byte is acknowledged
    DataRefused,      // no written data byte is acknowledged
    BusError,         // once: the next byte ends in a bus error (status 0x00)
    ArbitrationLost,  // once: the next address byte loses arbitration (status 0x38)
    NoInterrupt,      // a requested START never completes, nothing is signalled (the last)
};

class I2c : public Peripheral {
public:
    static constexpr uint32_t kAA = 0x04, kSI = 0x08, kSTO = 0x10, kSTA = 0x20, kI2EN = 0x40;

    // `pclkHz`: the peripheral clock; `interrupt`: drives the interrupt line.
    I2c(Clock& clock, Diagnostics& diagnostics, std::function<uint32_t()> pclkHz,
        std::function<void(bool)> interrupt);

    // A later device at the same address byte replaces the earlier one.
    void attach(I2cDevice& device, uint8_t addressByte);
    void detach(uint8_t addressByte);

    // Back to the reset values, as the block's reset in SYSCON gives them.
    void reset();

    // True while the pins carry SCL and SDA to the bus; unset: always.
    std::function<bool()> linesRouted;

    void setFault(I2cFault fault);
    I2cFault fault() const { return fault_; }

    // Finished transactions, each as "S 78+ 00+ AF+ P": S START, Sr repeated
    // START, a byte in hex with + for ACK and - for NACK, P STOP, and "bus
    // error" or "arbitration lost" where the controller lost the bus. The
    // last kLogged at least: a long run keeps no more.
    static constexpr size_t kLogged = 1024;
    const std::vector<std::string>& transactions() const { return transactions_; }
    void clearTransactions() { transactions_.clear(); }

    double bitSeconds() const;
    // Each token of the transaction log as its bus phase ends (for tools that
    // draw the lines): S and Sr and P took one bit time, a byte nine.
    std::function<void(const std::string& token)> onToken;
    uint32_t status() const { return stat_; }
    bool busBusy() const { return owned_; }
    void serialize(Archive& a) override;

private:
    enum class Action { None, Start, RepeatedStart, Address, Send, Receive, Stop };   // Stop the last

    void writeConset(uint32_t v);
    void writeConclr(uint32_t v);
    void proceed();
    void requestStart();
    void begin(Action action, unsigned bits);
    void complete();
    void finishAddress();
    void signal(uint32_t status);
    void release(const char* why);
    void log(const std::string& token);
    void updateIrq();
    I2cDevice* device(uint8_t addressByte) const;

    Clock& clock_;
    Diagnostics& diag_;
    std::function<uint32_t()> pclkHz_;
    std::function<void(bool)> interrupt_;
    Clock::Event done_;
    std::map<uint8_t, I2cDevice*> devices_;
    I2cFault fault_ = I2cFault::None;

    static constexpr uint32_t kIdleStatus = 0xF8, kResetSclPeriod = 4;
    uint32_t conset_ = 0, stat_ = kIdleStatus, dat_ = 0, adr0_ = 0, sclh_ = kResetSclPeriod, scll_ = kResetSclPeriod;
    Action action_ = Action::None;
    bool owned_ = false;      // the master holds the bus: between START and STOP
    bool stuck_ = false;      // after a bus error, until STO is set with SI cleared
    bool line_ = false;
    I2cDevice* selected_ = nullptr;
    uint8_t outgoing_ = 0;
    std::string current_;
    std::vector<std::string> transactions_;
};

}  // namespace sim
