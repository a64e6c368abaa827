#include "Plot.h"

#include <cstdio>
#include <cstdlib>

namespace sim::tool {

namespace {

// Text inside a single-quoted gnuplot string.
std::string quoted(const std::string& text)
{
    std::string q;
    for (char c : text)
        q += c == '\'' ? std::string("''") : std::string(1, c);
    return q;
}

}  // namespace

std::string plotTelemetry(const std::string& csv, const std::string& png, const std::string& title,
                          const std::vector<std::pair<double, std::string>>& markers)
{
    if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
        return "no plot: gnuplot is not installed (Debian package gnuplot-nox)";
    FILE* gp = popen("gnuplot 2>/dev/null", "w");
    if (!gp)
        return "no plot: cannot start gnuplot";
    std::string marks;
    for (const auto& [time, label] : markers) {
        char line[512];
        std::snprintf(line, sizeof line,
                      "set arrow from %.4f, graph 0 to %.4f, graph 1 nohead dt 3 lc rgb 'gray40'\n"
                      "set label '%s' at %.4f, graph 0.98 rotate by 90 right offset -0.6,0 font ',7' tc rgb 'gray30'\n",
                      time, time, quoted(label).c_str(), time);
        marks += line;
    }
    // The firmware's speed and set-point carry the direction's sign, as the true speed does.
    std::fprintf(gp,
                 "set terminal pngcairo size 1100,700 font ',10'\n"
                 "set output '%s'\n"
                 "set datafile separator ','\n"
                 "set key outside right top\n"
                 "set grid\n"
                 "set autoscale xfix\n"
                 "sign(d) = d eq 'CW' ? 1 : -1\n"
                 "set multiplot layout 2,1 title '%s'\n"
                 "%s"
                 "set ylabel 'rpm (CW positive)'\n"
                 "set y2label 'load (mNm)'\n"
                 "set y2tics\n"
                 "set y2range [0:*]\n"
                 "set ytics nomirror\n"
                 "plot '%s' skip 1 using 1:($3*sign(strcol(13))) with lines lw 2 title 'measured', "
                 "'' skip 1 using 1:2 with lines title 'true speed', "
                 "'' skip 1 using 1:($4*sign(strcol(13))) with lines dt 2 lw 2 title 'set-point', "
                 "'' skip 1 using 1:14 axes x1y2 with lines lc rgb 'dark-orange' title 'load'\n"
                 "set xlabel 'time after reset (s)'\n"
                 "set ylabel 'duty'\n"
                 "set y2label 'A'\n"
                 "set y2range [*:*]\n"
                 "plot '%s' skip 1 using 1:6 with lines title 'duty', "
                 "'' skip 1 using 1:7 axes x1y2 with lines title 'phase A current'\n"
                 "unset multiplot\n",
                 png.c_str(), quoted(title).c_str(), marks.c_str(), csv.c_str(), csv.c_str());
    return pclose(gp) == 0 ? "" : "no plot: gnuplot failed on " + csv;
}

}  // namespace sim::tool
