// One GPIO port: 12 pins with masked data access, direction, and the edge or
// level interrupt logic (IS, IBE, IEV, IE, RIS, MIS, IC) behind one interrupt
// line. Board devices drive input pins from outside; an undriven input reads
// high (the pins' pull-ups).
//
// Not modelled: open-drain and repeater modes, pins driven both ways at once
// (an output pin shows its output latch), synchroniser delays.
#pragma once

#include "platform/Peripheral.h"

#include <functional>

namespace sim {

class Gpio : public Peripheral {
public:
    static constexpr int kPins = 12;
    static constexpr uint32_t kPinMask = (1u << kPins) - 1;

    explicit Gpio(std::string name);

    // A board device drives `pin` of this port, or lets it go to its pull-up.
    void drive(int pin, bool level);
    void release(int pin);

    bool level(int pin) const { return levels() >> pin & 1; }
    uint32_t levels() const;
    uint32_t outputs() const { return data_; }
    uint32_t direction() const { return dir_; }

    std::function<void(bool high)> onInterrupt;
    // Called when the level of an output pin changes.
    std::function<void(uint32_t levels)> onOutputChange;
    // Called before a write that can change an output (DIR, the data).
    std::function<void()> onOutputsChanging;

    std::optional<uint32_t> read(uint32_t offset) override;
    bool write(uint32_t offset, uint32_t value) override;
    std::string registerName(uint32_t offset) const override;

    void serialize(Archive& a) override { a(data_)(driven_)(drivenLevel_)(dir_)(is_)(ibe_)(iev_)(ie_)(ris_)(line_); }
private:
    static constexpr uint32_t kDataEnd = 0x4000;

    // Runs the edge detectors and the interrupt line after anything that can
    // change a pin level or the trigger set-up.
    void update(uint32_t before);

    uint32_t data_ = 0;         // output latch
    uint32_t driven_ = 0;       // pins a device drives
    uint32_t drivenLevel_ = 0;  // their levels
    uint32_t dir_ = 0, is_ = 0, ibe_ = 0, iev_ = 0, ie_ = 0, ris_ = 0;
    bool line_ = false;
};

}  // namespace sim
