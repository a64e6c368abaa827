#include "Plot.h"

#include "Gnuplot.h"
#include "SafeText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sim::tool {

namespace {

// At most kMostMarkers, evenly spread, each label cut short.
std::string markerCommands(const std::vector<std::pair<double, std::string>>& markers)
{
    std::string marks;
    size_t shown = std::min(markers.size(), kMostMarkers);
    for (size_t i = 0; i < shown; ++i) {
        const auto& [time, label] = markers[i * markers.size() / shown];
        std::string text = label.size() > kLongestMarkerLabel ? label.substr(0, kLongestMarkerLabel) + "..." : label;
        char at[32];
        std::snprintf(at, sizeof at, "%.4f", time);
        marks += std::string("set arrow from ") + at + ", graph 0 to " + at + ", graph 1 nohead dt 3 lc rgb 'gray40'\n" +
                 "set label '" + gnuplotText(text) + "' at " + at +
                 ", graph 0.98 rotate by 90 right offset -0.6,0 font ',7' tc rgb 'gray30'\n";
    }
    return marks;
}

// gnuplot holds every point it draws, so a long run's plot is drawn from
// every k-th row, kPlotRows at most: its memory does not grow with the run.
// The rows go to `to` in gnuplot's private folder: a link to `csv` itself
// when it is short enough, else its header and every k-th row.
std::string plotRows(const std::string& csv, const std::string& to)
{
    std::ifstream in(csv);
    size_t rows = size_t(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    std::error_code error;
    if (rows <= kPlotRows + 1) {
        std::filesystem::create_symlink(std::filesystem::absolute(csv), to, error);
        return error ? "no plot: cannot reach " + csv + " (" + error.message() + ")" : "";
    }
    size_t every = (rows + kPlotRows - 1) / kPlotRows;
    in.clear();
    in.seekg(0);
    std::ofstream out(to);
    std::string line;
    for (size_t n = 0; std::getline(in, line); ++n)
        if (n == 0 || n % every == 0)
            out << line << '\n';
    return out ? "" : "no plot: cannot write the rows to plot";
}

}  // namespace

std::string plotTelemetry(const std::string& csv, const std::string& png, const std::string& title,
                          const std::vector<std::pair<double, std::string>>& markers)
{
    Gnuplot gnuplot;
    if (std::string why = plotRows(csv, gnuplot.file("telemetry.csv")); !why.empty())
        return why;
    // The firmware's speed and set-point carry the direction's sign, as the true speed does.
    std::string script =
        "set terminal pngcairo size 1100,700 font ',10'\n"
        "set output 'plot.png'\n"
        "set datafile separator ','\n"
        "set key outside right top\n"
        "set grid\n"
        "set autoscale xfix\n"
        "sign(d) = d eq 'CW' ? 1 : -1\n"
        "set multiplot layout 2,1 title '" + gnuplotText(title) + "'\n" + markerCommands(markers) +
        "set ylabel 'rpm (CW positive)'\n"
        "set y2label 'load (mNm)'\n"
        "set y2tics\n"
        "set y2range [0:*]\n"
        "set ytics nomirror\n"
        "plot 'telemetry.csv' skip 1 using 1:($3*sign(strcol(13))) with lines lw 2 title 'measured', "
        "'' skip 1 using 1:2 with lines title 'true speed', "
        "'' skip 1 using 1:($4*sign(strcol(13))) with lines dt 2 lw 2 title 'set-point', "
        "'' skip 1 using 1:14 axes x1y2 with lines lc rgb 'dark-orange' title 'load'\n"
        "set xlabel 'time after reset (s)'\n"
        "set ylabel 'duty'\n"
        "set y2label 'A'\n"
        "set y2range [*:*]\n"
        "plot 'telemetry.csv' skip 1 using 1:6 with lines title 'duty', "
        "'' skip 1 using 1:7 axes x1y2 with lines title 'phase A current'\n"
        "unset multiplot\n";
    return gnuplot.draw(script, png);
}

}  // namespace sim::tool
