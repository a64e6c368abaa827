// NVIC: interrupt set/clear-enable, set/clear-pending and the priority registers
// IPR0-7 (two priority bits per interrupt, the upper two of each byte).
#pragma once

#include "platform/Exceptions.h"
#include "platform/Peripheral.h"

#include <array>

namespace sim {

class Nvic : public Peripheral {
public:
    explicit Nvic(Exceptions& exceptions);

    void serialize(Archive& a) override { a(ipr_); }

private:
    void writePriority(int word, uint32_t value);

    Exceptions& exc_;
    std::array<uint32_t, 8> ipr_{};
};

}  // namespace sim
