/*
 * Draws a plot by running gnuplot on a script in a folder that lives as long as the object. The
 * finished picture goes to the caller's path through an OutputFile.
 */
#include "Gnuplot.h"

#include "OutputFolder.h"
#include "Run.h"
#include "Spawn.h"
#include "TextFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace sim::tool {

namespace fs = std::filesystem;

Gnuplot::Gnuplot()
{
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "rotorsim-plot-XXXXXX").string();
    if (error || !mkdtemp(pattern.data()))
        throw OutputError(pattern + ": cannot make the plot's temporary folder (" + std::strerror(errno) + ")");
    folder_ = pattern;
}

Gnuplot::~Gnuplot()
{
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::string Gnuplot::draw(const std::string& script, const fs::path& png)
{
    writeTextFile(file("plot.gp"), script);
    int status = spawn({"gnuplot", "plot.gp"}, folder_, "/dev/null");
    if (status == kNotFound)
        return "no plot: gnuplot is not installed (Debian package gnuplot-nox)";
    // Opened before the status is judged, so that an exit status of 0 with no plot.png counts as a
    // failure too.
    std::ifstream picture(file("plot.png"), std::ios::binary);
    if (status != 0 || !picture)
        return "no plot: gnuplot failed (exit status " + std::to_string(status) + ")";
    OutputFile out(png);
    // Inserting an empty picture sets the failbit, so commit() throws instead of putting an empty
    // file in place.
    out.stream() << picture.rdbuf();
    out.commit();
    return "";
}

}  // namespace sim::tool
