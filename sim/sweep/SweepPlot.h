// The sweep's plot (gnuplot): the chosen figure against one parameter as a
// line, against two as a heat map of the grid with each cell's value written
// in it (a random sample: coloured points), in sweep.png.
#pragma once

#include "sweep/Results.h"

#include <string>

namespace sim::sweep {

// Returns an empty string, or why there is no plot.
std::string plotSweep(const Table& table, const FigureColumn& figure, bool grid, const std::string& title,
                      const std::filesystem::path& png);

}  // namespace sim::sweep
