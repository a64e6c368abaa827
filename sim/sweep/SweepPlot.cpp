/*
 * Draws the sweep's table as a picture through gnuplot. plotSweep picks one of three builders by
 * the number of parameters and the kind of sweep; the builder appends the points to a data string
 * and returns the commands that plot them. The columns it writes and the `using` numbers in its
 * commands must therefore change together. plotSweep then stores the data in a file and puts the
 * title and axis settings in front of those commands.
 */
#include "sweep/SweepPlot.h"

#include "platform/Number.h"
#include "tool/Gnuplot.h"
#include "tool/SafeText.h"
#include "tool/TextFiles.h"

#include <algorithm>
#include <cstdio>

namespace sim::sweep {

namespace {

// The column's index comes from pointer subtraction, so `figure` must refer to an element of
// kFigureColumns itself; a copy would give a meaningless index.
std::optional<double> valueOf(const Row& r, const FigureColumn& figure)
{
    return r.result ? r.figures[size_t(&figure - kFigureColumns)] : std::nullopt;
}

// The 0 only gives snprintf something to print when there is no value; that text is then dropped
// for NaN, which gnuplot treats as undefined.
std::string cell(const std::optional<double>& v, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v.value_or(0));
    return v ? text : "NaN";
}

// One word among the numbers makes the whole column count as words; a table without rows counts as
// numeric.
bool numeric(const Table& t, size_t column)
{
    return std::all_of(t.rows.begin(), t.rows.end(), [&](const Row& r) { return parseNumber(r.values[column]).has_value(); });
}

// The distinct values of a column in order of first appearance.
std::vector<std::string> distinct(const Table& t, size_t column)
{
    std::vector<std::string> out;
    for (const Row& r : t.rows)
        if (std::find(out.begin(), out.end(), r.values[column]) == out.end())
            out.push_back(r.values[column]);
    return out;
}

// CW and CCW give ('CW' 0, 'CCW' 1): each label stands at its index, the coordinate that indexOf
// gives the points.
std::string tics(const std::vector<std::string>& values)
{
    std::string t = "(";
    for (size_t i = 0; i < values.size(); ++i)
        t += (i ? ", '" : "'") + tool::gnuplotText(values[i]) + "' " + std::to_string(i);
    return t + ")";
}

// A missing value would give values.size(); callers look up values of the column that the list was
// made from, so they find them.
size_t indexOf(const std::vector<std::string>& values, const std::string& v)
{
    return size_t(std::find(values.begin(), values.end(), v) - values.begin());
}

// One parameter: x its value (or its place, for words), y the figure.
std::string line(const Table& t, const FigureColumn& f, std::string& data)
{
    bool byValue = numeric(t, 0);
    std::vector<std::string> values = distinct(t, 0);
    std::vector<const Row*> rows;
    for (const Row& r : t.rows)
        rows.push_back(&r);
    // linespoints joins the points in file order, so unsorted numbers would draw a zigzag. The
    // dereferences rely on byValue, which says that every value parses.
    if (byValue)
        std::sort(rows.begin(), rows.end(),
                  [](const Row* a, const Row* b) { return *parseNumber(a->values[0]) < *parseNumber(b->values[0]); });
    for (const Row* r : rows)
        data += (byValue ? r->values[0] : std::to_string(indexOf(values, r->values[0]))) + " " +
                cell(valueOf(*r, f), 6) + "\n";
    return std::string(byValue ? "" : "set xtics " + tics(values) + "\n") +
           "plot DATA using 1:2 with linespoints lw 2 pt 7 notitle\n";
}

// Two parameters of a grid: one cell a point, its value written in it (a
// point without the figure: NaN, left blank).
std::string heatMap(const Table& t, const FigureColumn& f, std::string& data)
{
    std::vector<std::string> xs = distinct(t, 0), ys = distinct(t, 1);
    for (const Row& r : t.rows) {
        std::optional<double> v = valueOf(r, f);
        data += std::to_string(indexOf(xs, r.values[0])) + " " + std::to_string(indexOf(ys, r.values[1])) + " " +
                cell(v, 6) + " \"" + (v ? cell(v, f.decimals) : "-") + "\"\n";
        // A blank line ends a block after the last y value. With x 1,2 and y 5,10, and y changing
        // fastest, that makes two blocks of two rows.
        if (indexOf(ys, r.values[1]) + 1 == ys.size())
            data += "\n";
    }
    // Cells are centred on whole numbers, so the range reaches half a cell beyond: three values
    // give [-0.5:3-0.5], which gnuplot works out as 2.5.
    return "set xtics " + tics(xs) + "\nset ytics " + tics(ys) + "\n" +
           "set xrange [-0.5:" + std::to_string(xs.size()) + "-0.5]\nset yrange [-0.5:" + std::to_string(ys.size()) +
           "-0.5]\n" + "set palette defined (0 '#2c7bb6', 1 '#ffffbf', 2 '#d7191c')\n"
           "plot DATA using 1:2:3 with image notitle, '' using 1:2:4 with labels font ',11' notitle\n";
}

// Two parameters of a random sample: one coloured point each.
std::string scatter(const Table& t, const FigureColumn& f, std::string& data)
{
    for (const Row& r : t.rows) {
        std::optional<double> v = valueOf(r, f);
        data += r.values[0] + " " + r.values[1] + " " + cell(v, 6) + " \"" + (v ? cell(v, f.decimals) : "-") + "\"\n";
    }
    return "set palette defined (0 '#2c7bb6', 1 '#ffffbf', 2 '#d7191c')\n"
           "set offsets graph 0.06, graph 0.06, graph 0.08, graph 0.06\n"
           "plot DATA using 1:2:3 with points pt 7 ps 2.5 lc palette notitle, "
           "'' using 1:2:4 with labels offset 0,1.2 font ',8' notitle\n";
}

}  // namespace

std::string plotSweep(const Table& t, const FigureColumn& f, bool grid, const std::string& title,
                      const std::filesystem::path& png)
{
    if (t.names.empty() || t.names.size() > 2)
        return "no plot: it shows one or two parameters";
    // Only scatter writes the values themselves as both coordinates; a grid or a single parameter
    // can place words by index.
    if (t.names.size() == 2 && !grid && !(numeric(t, 0) && numeric(t, 1)))
        return "no plot: a random sample's values must be numbers";
    // `data` has to be declared before `plot`, whose initializer fills it.
    std::string data, plot = t.names.size() == 1 ? line(t, f, data) : grid ? heatMap(t, f, data) : scatter(t, f, data);
    tool::Gnuplot gnuplot;
    tool::writeTextFile(gnuplot.file("data.dat"), data);
    std::string label = std::string(f.name) + " (" + f.unit + ")";
    std::string axes = "set xlabel '" + tool::gnuplotText(t.names[0]) + "'\n" +
                       (t.names.size() == 2 ? "set ylabel '" + tool::gnuplotText(t.names[1]) + "'\nset cblabel '" +
                                                  tool::gnuplotText(label) + "'\n"
                                            : "set ylabel '" + tool::gnuplotText(label) + "'\nset grid\n");
    // The settings come before `plot`, because gnuplot applies them only to the plots that follow.
    return gnuplot.draw("set terminal pngcairo size 900,700 font ',10'\n"
                        "set output 'plot.png'\n"
                        "set title '" + tool::gnuplotText(title) + "'\n"
                        "DATA = 'data.dat'\n" + axes + plot,
                        png);
}

}  // namespace sim::sweep
