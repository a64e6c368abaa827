#include "RunFiles.h"

#include "Plot.h"
#include "Run.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sim::tool {

namespace fs = std::filesystem;

namespace {

// gnuplot holds every point it draws, so a long run's plot is drawn from
// every k-th row, kPlotRows at most: its memory does not grow with the run.
constexpr size_t kPlotRows = 20'000;

// The CSV to plot: `csv` itself, or its header and every k-th row written to `thin`.
std::string plotRows(const std::string& csv, const std::string& thin)
{
    std::ifstream in(csv);
    size_t rows = size_t(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    if (rows <= kPlotRows + 1)
        return csv;
    size_t every = (rows + kPlotRows - 1) / kPlotRows;
    in.clear();
    in.seekg(0);
    std::ofstream out(thin);
    std::string line;
    for (size_t n = 0; std::getline(in, line); ++n)
        if (n == 0 || n % every == 0)
            out << line << '\n';
    if (!out)
        throw OutputError(thin + ": cannot write the rows to plot");
    return thin;
}

}  // namespace

RunFiles::RunFiles(const std::string& folder, bool waves) : folder_(folder), waves_(waves)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw OutputError(folder + ": cannot make the run's folder (" + error.message() + ")");
    // A folder run again holds this run's pictures only.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::string file = entry.path().filename().string();
        if (file.rfind("display-", 0) == 0 && entry.path().extension() == ".png" && !fs::remove(entry.path(), error))
            throw OutputError(entry.path().string() + ": cannot remove the earlier run's picture");
    }
    restart();
    open({{summary_, "summary.txt"}, {json_, "summary.json"}});
}

void RunFiles::open(std::initializer_list<Stream> streams)
{
    for (const Stream& f : streams) {
        f.stream.close();
        f.stream.open(path(f.file));
        if (!f.stream)
            throw OutputError(path(f.file) + ": cannot write the file");
    }
}

void RunFiles::restart()
{
    open({{csv_, "telemetry.csv"}, {serial_, "serial.txt"}});
    if (waves_)
        open({{vcd_, "waves.vcd"}});
}

std::string RunFiles::path(const std::string& file) const { return (fs::path(folder_) / file).string(); }

std::string RunFiles::picture(const Oled& panel, int number, const std::string& name)
{
    char file[128];
    std::snprintf(file, sizeof file, "display-%02d-%s.png", number, name.c_str());
    try {
        panel.writePng(path(file));
    } catch (const std::exception& e) {
        throw OutputError(path(file) + ": cannot write the picture (" + e.what() + ")");
    }
    return file;
}

void RunFiles::plot(const std::string& title, const std::vector<std::pair<double, std::string>>& markers,
                    const std::function<void(const std::string&)>& note)
{
    csv_.close();
    if (csv_.fail())
        throw OutputError(path("telemetry.csv") + ": could not be written");
    std::string png = path("telemetry.png");
    std::error_code ignored;
    fs::remove(png, ignored);
    std::string thin = path(".telemetry-plot.csv");
    std::string why = plotTelemetry(plotRows(path("telemetry.csv"), thin), png, title, markers);
    fs::remove(thin, ignored);
    if (why.rfind("no plot: gnuplot is not installed", 0) == 0) {
        if (note)
            note(why);
    } else if (!why.empty() || !fs::is_regular_file(png)) {
        throw OutputError(png + ": cannot write the plot" + (why.empty() ? "" : " (" + why + ")"));
    }
}

void RunFiles::finish(const std::string& text, const std::string& json)
{
    summary_ << text;
    json_ << json;
    struct {
        std::ofstream& stream;
        const char* file;
    } files[] = {{csv_, "telemetry.csv"}, {serial_, "serial.txt"}, {vcd_, "waves.vcd"},
                 {summary_, "summary.txt"}, {json_, "summary.json"}};
    for (auto& f : files) {
        if (f.stream.is_open())
            f.stream.close();
        if (f.stream.fail())
            throw OutputError(path(f.file) + ": could not be written in full");
    }
}

}  // namespace sim::tool
