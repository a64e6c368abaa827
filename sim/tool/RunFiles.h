// The files of one run's folder: the folder made or checked (prepareFolder)
// before the run, the streams opened at once so that a file that cannot be
// written stops it before it starts, the display pictures, the plot, and the
// summary. Each file is written aside and put in its place when whole
// (OutputFile); any that cannot be written is an OutputError naming it.
#pragma once

#include "OutputFolder.h"
#include "board/Oled.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim::tool {

// A run's earlier summaries, which a run that does not finish must not leave
// claiming its exit status: removed from a folder that is rotorsim's.
void removeEarlierSummaries(const std::string& folder);

class RunFiles {
public:
    // Prepares the folder (`force`: one that is not rotorsim's), drops the
    // summaries and pictures of an earlier run there, opens the streams (the
    // VCD only with `waves`).
    RunFiles(const std::string& folder, bool waves, bool force);

    std::string path(const std::string& file) const;
    std::ostream& csv() { return csv_->stream(); }
    std::ostream& serial() { return serial_->stream(); }
    std::ostream& vcd() { return vcd_->stream(); }

    // The telemetry, serial and VCD streams empty again, for a run that goes
    // back to reset; the pictures stay.
    void restart();
    // Writes display-TIME-NAME.png and returns its file name: TIME the
    // simulated seconds from reset (display-00023.000s-ramp.png), so that a
    // picture has one name whether the run started from reset or from a
    // checkpoint, and the names sort in time order.
    std::string picture(const Oled& panel, double seconds, const std::string& name);
    // telemetry.png from the CSV; `note` hears why there is none without gnuplot.
    void plot(const std::string& title, const std::vector<std::pair<double, std::string>>& markers,
              const std::function<void(const std::string&)>& note);
    // A file written whole at the end (profile.txt), put in its place at once.
    void write(const std::string& file, const std::string& text);
    // Writes both summaries and puts every file in its place.
    void finish(const std::string& text, const std::string& json);

private:
    std::string folder_;
    std::unique_ptr<OutputFile> csv_, serial_, vcd_, summary_, json_;
    std::set<std::string> pictures_;   // written in this run
};

}  // namespace sim::tool
