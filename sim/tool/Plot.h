// The telemetry as a picture, drawn by gnuplot (Gnuplot): the signed speeds,
// the set-point and the load above, duty and phase current below, a marker at
// each scenario action (at most kMostMarkers, spread evenly over the run).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace sim::tool {

constexpr size_t kMostMarkers = 100;       // gnuplot slows with each label it places
constexpr size_t kLongestMarkerLabel = 60;
constexpr size_t kPlotRows = 20'000;          // rows of the telemetry drawn at most

// Writes `png` from the telemetry CSV; returns an empty string, or why there is no plot.
std::string plotTelemetry(const std::string& csv, const std::string& png, const std::string& title,
                          const std::vector<std::pair<double, std::string>>& markers = {});

}  // namespace sim::tool
