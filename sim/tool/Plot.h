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

// An action's marker on the plot. Its label, rotated, hangs from the top of
// the speed panel (lane 0) or stands on its bottom (lane 1), in the first lane
// where it keeps clear of the label before it; with no room in either it has
// its line but no label (lane -1), and the plot says how many lost theirs.
struct MarkerPlace {
    double time;
    std::string label;
    int lane;
};
constexpr double kPlotWidthPx = 850;    // of the panels' drawing area, about
constexpr double kMarkerGapPx = 12;     // a rotated label's height and a little room
std::vector<MarkerPlace> placeMarkers(const std::vector<std::pair<double, std::string>>& markers, double from,
                                      double to);

// gnuplot's script of the plot; the load's axis only when a load was on.
std::string telemetryScript(const std::string& title, const std::vector<MarkerPlace>& markers, bool loaded);

// Writes `png` from the telemetry CSV; returns an empty string, or why there is no plot.
std::string plotTelemetry(const std::string& csv, const std::string& png, const std::string& title,
                          const std::vector<std::pair<double, std::string>>& markers = {});

}  // namespace sim::tool
