#include "Plot.h"

#include <cstdio>
#include <cstdlib>

namespace sim::tool {

std::string plotTelemetry(const std::string& csv, const std::string& png, const std::string& title)
{
    if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
        return "no plot: gnuplot is not installed (Debian package gnuplot-nox)";
    FILE* gp = popen("gnuplot 2>/dev/null", "w");
    if (!gp)
        return "no plot: cannot start gnuplot";
    std::fprintf(gp,
                 "set terminal pngcairo size 1100,700 font ',10'\n"
                 "set output '%s'\n"
                 "set datafile separator ','\n"
                 "set key outside right top\n"
                 "set grid\n"
                 "set autoscale xfix\n"
                 "set multiplot layout 2,1 title '%s'\n"
                 "set ylabel 'rpm'\n"
                 "plot '%s' skip 1 using 1:3 with lines lw 2 title 'measured', "
                 "'' skip 1 using 1:(abs($2)) with lines title 'true |speed|', "
                 "'' skip 1 using 1:4 with lines dt 2 lw 2 title 'set-point'\n"
                 "set xlabel 'time after reset (s)'\n"
                 "set ylabel 'duty'\n"
                 "set y2label 'A'\n"
                 "set y2tics\n"
                 "set ytics nomirror\n"
                 "plot '%s' skip 1 using 1:6 with lines title 'duty', "
                 "'' skip 1 using 1:7 axes x1y2 with lines title 'phase A current'\n"
                 "unset multiplot\n",
                 png.c_str(), title.c_str(), csv.c_str(), csv.c_str());
    return pclose(gp) == 0 ? "" : "no plot: gnuplot failed on " + csv;
}

}  // namespace sim::tool
