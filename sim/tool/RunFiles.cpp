/*
 * Keeps the output folder of one run. The constructor clears what an earlier run left and opens
 * the streams, the run writes through them and adds pictures, and finish() fills in the summaries
 * and commits the open files. plot() reads the telemetry from its temporary, so it has to be
 * called before finish().
 */
#include "RunFiles.h"

#include "Plot.h"
#include "Run.h"
#include "SafeText.h"
#include "TextFiles.h"

#include <filesystem>
#include <set>

namespace sim::tool {

namespace fs = std::filesystem;

namespace {

// The constructor uses these names to recognise leftover temporaries; finished files so named are
// not removed by its loop.
const std::set<std::string> kOutputs = {"telemetry.csv", "serial.txt", "waves.vcd", "summary.txt", "summary.json",
                                        "telemetry.png"};
// Written only when asked for: an earlier run's are removed.
const std::set<std::string> kOnRequest = {"profile.txt", "profile.folded", "coverage.info"};

// The two fixed parts take 8 and 4 characters, so a size above 12 demands at least one between
// them: "display-.png" is no picture. The size test also has to come before `size() - 4`, which
// would wrap on a short name.
bool isPicture(const std::string& file)
{
    return file.rfind("display-", 0) == 0 && file.size() > 12 && file.compare(file.size() - 4, 4, ".png") == 0;
}

}  // namespace

void removeEarlierSummaries(const std::string& folder)
{
    // Removal is best effort and errors are dropped. The status is that of the entry itself, not
    // of a link's target, so a link to a folder is removed as a link while a real folder stays,
    // even an empty one that fs::remove would take.
    std::error_code ignored;
    if (!folder.empty() && madeByRotorsim(folder))
        for (const char* file : {"summary.txt", "summary.json"})
            if (!fs::is_directory(fs::symlink_status(fs::path(folder) / file, ignored)))
                fs::remove(fs::path(folder) / file, ignored);
}

RunFiles::RunFiles(const std::string& folder, bool waves, bool force) : folder_(folder)
{
    prepareFolder(folder, force);
    removeEarlierSummaries(folder);
    // A folder run again holds this run's pictures only, and none of the
    // temporaries of a run that was killed.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::string file = entry.path().filename().string();
        if ((isPicture(file) || kOnRequest.count(file)) && !fs::remove(entry.path(), error))
            throw OutputError(entry.path().string() + ": cannot remove the earlier run's " +
                              (kOnRequest.count(file) ? file : "picture"));
        // A temporary is named as a dot, its output's name, a dot and six characters.
        // ".serial.txt.a1b2c3" has 18 characters, a dot at index 11, and gives "serial.txt". Other
        // dot files are left alone.
        if (file.size() <= 8 || file[0] != '.' || file[file.size() - 7] != '.')
            continue;
        std::string made = file.substr(1, file.size() - 8);   // the temporary's output
        if (isPicture(made) || kOutputs.count(made) || kOnRequest.count(made))
            fs::remove(entry.path(), error);
    }
    auto open = [this](const char* file) { return std::make_unique<OutputFile>(path(file)); };
    csv_ = open("telemetry.csv");
    serial_ = open("serial.txt");
    // Without `waves` this pointer stays null: vcd() must not be called then, and the loops over
    // the files test for it.
    if (waves)
        vcd_ = open("waves.vcd");
    summary_ = open("summary.txt");
    json_ = open("summary.json");
}

void RunFiles::restart()
{
    for (OutputFile* f : {csv_.get(), serial_.get(), vcd_.get()})
        if (f)
            f->empty();
}

std::string RunFiles::path(const std::string& file) const { return (fs::path(folder_) / file).string(); }

std::string RunFiles::picture(const Oled& panel, double seconds, const std::string& name)
{
    if (std::string why = fileNameProblem(name); !why.empty())
        throw InputError("snapshot: " + why);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "display-%09.3fs-", seconds);
    std::string file = prefix + name + ".png";
    // A name already used in this run gets a number: a second "ramp" at 23 s becomes
    // display-00023.000s-ramp-2.png, the next one -3.
    for (int n = 2; !pictures_.insert(file).second; ++n)
        file = prefix + name + "-" + std::to_string(n) + ".png";
    OutputFile png(path(file));
    try {
        panel.writePng(png.temporary());
    } catch (const std::exception& e) {
        throw OutputError(path(file) + ": cannot write the picture (" + e.what() + ")");
    }
    png.commit();
    return file;
}

void RunFiles::plot(const std::string& title, const std::vector<std::pair<double, std::string>>& markers,
                    const std::function<void(const std::string&)>& note)
{
    // plotTelemetry opens the CSV by path, so rows still in the stream's buffer would be absent
    // from the plot.
    if (!csv_->stream().flush())
        throw OutputError(path("telemetry.csv") + ": could not be written");
    std::string png = path("telemetry.png");
    std::error_code ignored;
    // Goes first, so that without gnuplot no earlier run's plot is left beside the new data.
    fs::remove(png, ignored);
    std::string why = plotTelemetry(csv_->temporary(), png, title, markers);
    // Matches the start of plotTelemetry's message; rewording it there would turn a missing
    // gnuplot from a note into an error.
    if (why.rfind("no plot: gnuplot is not installed", 0) == 0) {
        if (note)
            note(why);
    } else if (!why.empty()) {
        throw OutputError(png + ": cannot write the plot (" + why + ")");
    }
}

void RunFiles::write(const std::string& file, const std::string& text) { writeTextFile(path(file), text); }

void RunFiles::finish(const std::string& text, const std::string& json)
{
    summary_->stream() << text;
    json_->stream() << json;
    // The summaries are committed last, so a failure on a data file leaves no summary in place.
    for (OutputFile* f : {csv_.get(), serial_.get(), vcd_.get(), summary_.get(), json_.get()})
        if (f)
            f->commit();
}

}  // namespace sim::tool
