// The telemetry as a picture, drawn by gnuplot (Debian package gnuplot-nox)
// run as a subprocess: the signed speeds, the set-point and the load above,
// duty and phase current below, a marker at each scenario action.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sim::tool {

// Writes `png` from the telemetry CSV; returns an empty string, or why there is no plot.
std::string plotTelemetry(const std::string& csv, const std::string& png, const std::string& title,
                          const std::vector<std::pair<double, std::string>>& markers = {});

}  // namespace sim::tool
