// The telemetry as a picture, drawn by gnuplot (Debian package gnuplot-nox)
// run as a subprocess: the speeds and the set-point above, duty and phase
// current below.
#pragma once

#include <string>

namespace sim::tool {

// Writes `png` from the telemetry CSV; returns an empty string, or why there is no plot.
std::string plotTelemetry(const std::string& csv, const std::string& png, const std::string& title);

}  // namespace sim::tool
