// The files of one run's folder: opened before the run so that a folder that
// cannot be written stops it at once, the display pictures, the plot, and the
// summary; any file that cannot be written is an OutputError naming it.
#pragma once

#include "board/Oled.h"

#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace sim::tool {

class RunFiles {
public:
    // Makes the folder, drops the pictures of an earlier run there, opens the
    // streams (the VCD only with `waves`).
    RunFiles(const std::string& folder, bool waves);

    std::string path(const std::string& file) const;
    std::ofstream& csv() { return csv_; }
    std::ofstream& serial() { return serial_; }
    std::ofstream& vcd() { return vcd_; }

    // The telemetry, serial and VCD streams empty again, for a run that goes
    // back to reset; the pictures stay.
    void restart();
    // Writes display-NN-NAME.png and returns its file name.
    std::string picture(const Oled& panel, int number, const std::string& name);
    // telemetry.png from the CSV (closed first); `note` hears why there is none without gnuplot.
    void plot(const std::string& title, const std::vector<std::pair<double, std::string>>& markers,
              const std::function<void(const std::string&)>& note);
    // Writes both summaries and closes every file, checking each.
    void finish(const std::string& text, const std::string& json);

private:
    struct Stream {
        std::ofstream& stream;
        const char* file;
    };
    void open(std::initializer_list<Stream> streams);

    std::string folder_;
    bool waves_;
    std::ofstream csv_, serial_, vcd_, summary_, json_;
};

}  // namespace sim::tool
