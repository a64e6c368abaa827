// gnuplot (Debian package gnuplot-nox) as a child process without a shell, in
// a private temporary folder (mkdtemp) where its script, its data and its
// picture have fixed names: no name the user chose is ever in its command
// text, and text for its strings goes through gnuplotText().
#pragma once

#include <filesystem>
#include <string>

namespace sim::tool {

class Gnuplot {
public:
    Gnuplot();    // throws OutputError when the folder cannot be made
    ~Gnuplot();   // removes the folder
    Gnuplot(const Gnuplot&) = delete;
    Gnuplot& operator=(const Gnuplot&) = delete;

    // A file of the folder, by the name the script uses for it.
    std::filesystem::path file(const std::string& name) const { return folder_ / name; }
    // Runs `script`, which writes the picture 'plot.png', and copies it to
    // `png` (aside and renamed). Returns an empty string, or why there is no
    // plot ("no plot: gnuplot is not installed ..." when it is missing).
    std::string draw(const std::string& script, const std::filesystem::path& png);

private:
    std::filesystem::path folder_;
};

}  // namespace sim::tool
