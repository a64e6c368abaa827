// A value change dump (IEEE 1364 VCD) writer, for GTKWave and sigrok-cli.
//
// Signals are declared first, then changes arrive in time order; a change to
// the value a signal already has is not written. Time stamps count from
// `origin`, the start of the recorded window, so that readers which turn the
// file into samples do not fill the time before it.
#pragma once

#include "platform/Clock.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace sim::tool {

class Vcd {
public:
    explicit Vcd(std::ostream& out, Ticks origin = 0) : out_(out), origin_(origin) {}

    // Returns the signal's handle; `width` bits, initially `initial`.
    int add(const std::string& scope, const std::string& name, unsigned width = 1, uint32_t initial = 0);
    void change(Ticks time, int signal, uint32_t value);
    void finish(Ticks time);   // writes the final time stamp

private:
    struct Signal {
        std::string scope, name, code;
        unsigned width;
        uint32_t value;
    };

    void header();
    void writeValue(const Signal& s);

    std::ostream& out_;
    Ticks origin_;
    std::vector<Signal> signals_;
    bool started_ = false;
    Ticks last_ = UINT64_MAX;
};

}  // namespace sim::tool
