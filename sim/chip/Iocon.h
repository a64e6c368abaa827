// Pin configuration: the function, mode and hysteresis words of the pins the
// firmware uses. The values are stored and read back; pin multiplexing itself
// is not modelled (board devices are wired to the pins directly).
#pragma once

#include "platform/Peripheral.h"

#include <map>

namespace sim {

class Iocon : public Peripheral {
public:
    Iocon();
    uint32_t pin(uint32_t offset) const { return values_.at(offset); }

    void serialize(Archive& a) override
    {
        for (auto& [offset, value] : values_)
            a(value);
    }

private:
    std::map<uint32_t, uint32_t> values_;
};

}  // namespace sim
