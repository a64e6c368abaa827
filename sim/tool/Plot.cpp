#include "Plot.h"

#include "Gnuplot.h"
#include "SafeText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace sim::tool {

namespace {

constexpr int kLanes = 2;   // from the top, from the bottom

std::string markerCommands(const std::vector<MarkerPlace>& places)
{
    std::string marks;
    for (const MarkerPlace& m : places) {
        char at[32];
        std::snprintf(at, sizeof at, "%.4f", m.time);
        marks += std::string("set arrow from ") + at + ", graph 0 to " + at + ", graph 1 nohead dt 3 lc rgb 'gray40'\n";
        if (m.lane >= 0)
            marks += "set label '" + gnuplotText(m.label) + "' at " + at +
                     (m.lane == 0 ? ", graph 0.98 rotate by 90 right" : ", graph 0.02 rotate by 90 left") +
                     " offset -0.6,0 font ',7' tc rgb 'gray30'\n";
    }
    return marks;
}

// What the plot needs to know of the telemetry: its rows, its time span, and
// whether any load was on.
struct Rows {
    size_t count = 0;
    double from = 0, to = 0;
    bool loaded = false;
};

Rows scanRows(const std::string& csv)
{
    std::ifstream in(csv);
    Rows r;
    std::string line;
    std::getline(in, line);   // the header
    while (std::getline(in, line)) {
        double time = std::strtod(line.c_str(), nullptr);
        r.from = r.count++ ? r.from : time;
        r.to = time;
        r.loaded = r.loaded || std::strtod(line.c_str() + line.rfind(',') + 1, nullptr) != 0;
    }
    return r;
}

// gnuplot holds every point it draws, so a long run's plot is drawn from
// every k-th row, kPlotRows at most: its memory does not grow with the run.
// The rows go to `to` in gnuplot's private folder: a link to `csv` itself
// when it is short enough, else its header and every k-th row.
std::string plotRows(const std::string& csv, size_t rows, const std::string& to)
{
    std::error_code error;
    if (rows <= kPlotRows) {
        std::filesystem::create_symlink(std::filesystem::absolute(csv), to, error);
        return error ? "no plot: cannot reach " + csv + " (" + error.message() + ")" : "";
    }
    size_t every = (rows + 1 + kPlotRows - 1) / kPlotRows;
    std::ifstream in(csv);
    std::ofstream out(to);
    std::string line;
    for (size_t n = 0; std::getline(in, line); ++n)
        if (n == 0 || n % every == 0)
            out << line << '\n';
    return out ? "" : "no plot: cannot write the rows to plot";
}

}  // namespace

std::vector<MarkerPlace> placeMarkers(const std::vector<std::pair<double, std::string>>& markers, double from,
                                      double to)
{
    std::vector<MarkerPlace> places;
    double gap = (to - from) * kMarkerGapPx / kPlotWidthPx;
    double last[kLanes];
    std::fill(std::begin(last), std::end(last), -std::numeric_limits<double>::infinity());
    size_t shown = std::min(markers.size(), kMostMarkers);
    for (size_t i = 0; i < shown; ++i) {
        const auto& [time, label] = markers[i * markers.size() / shown];
        std::string text = label.size() > kLongestMarkerLabel ? label.substr(0, kLongestMarkerLabel) + "..." : label;
        int lane = 0;
        while (lane < kLanes && time - last[lane] < gap)
            ++lane;
        if (lane == kLanes)
            lane = -1;
        else
            last[lane] = time;
        places.push_back({time, text, lane});
    }
    return places;
}

std::string telemetryScript(const std::string& title, const std::vector<MarkerPlace>& markers, bool loaded)
{
    auto unlabelled = std::count_if(markers.begin(), markers.end(), [](const MarkerPlace& m) { return m.lane < 0; });
    std::string heading = title + (unlabelled ? " (" + std::to_string(unlabelled) + " action" +
                                                    (unlabelled > 1 ? "s" : "") + " too close to label: dotted lines without text)"
                                              : "");
    // The load's axis only when there was a load to draw.
    std::string load = loaded ? "set y2label 'load (mNm)'\n"
                                "set y2tics\n"
                                "set y2range [0:*]\n"
                              : "unset y2tics\n";
    std::string loadLine = loaded ? ", '' skip 1 using 1:14 axes x1y2 with lines lc rgb 'dark-orange' title 'load'" : "";
    // The firmware's speed and set-point carry the direction's sign, as the true speed does.
    return "set terminal pngcairo size 1100,700 font ',10'\n"
           "set output 'plot.png'\n"
           "set datafile separator ','\n"
           "set key outside right top\n"
           "set grid\n"
           "set autoscale xfix\n"
           "sign(d) = d eq 'CW' ? 1 : -1\n"
           "set multiplot layout 2,1 title '" + gnuplotText(heading) + "'\n" + markerCommands(markers) +
           "set ylabel 'rpm (CW positive)'\n" + load +
           "set ytics nomirror\n"
           "plot 'telemetry.csv' skip 1 using 1:($3*sign(strcol(13))) with lines lw 2 title 'measured', "
           "'' skip 1 using 1:2 with lines title 'true speed', "
           "'' skip 1 using 1:($4*sign(strcol(13))) with lines dt 2 lw 2 title 'set-point'" + loadLine + "\n"
           "unset label\n"
           "set xlabel 'time after reset (s)'\n"
           "set ylabel 'duty (as set)'\n"
           "set y2label 'A'\n"
           "set y2tics\n"
           "set y2range [*:*]\n"
           "plot 'telemetry.csv' skip 1 using 1:6 with lines title 'duty', "
           "'' skip 1 using 1:7 axes x1y2 with lines title 'phase A current'\n"
           "unset multiplot\n";
}

std::string plotTelemetry(const std::string& csv, const std::string& png, const std::string& title,
                          const std::vector<std::pair<double, std::string>>& markers)
{
    Gnuplot gnuplot;
    Rows rows = scanRows(csv);
    if (std::string why = plotRows(csv, rows.count, gnuplot.file("telemetry.csv")); !why.empty())
        return why;
    return gnuplot.draw(telemetryScript(title, placeMarkers(markers, rows.from, rows.to), rows.loaded), png);
}

}  // namespace sim::tool
