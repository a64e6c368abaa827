/*
 * Builds the live display as plain text, with no cursor control, so that Terminal::draw can
 * compare and place whole frames. screen() puts the panel, status, serial, keys and message lines
 * together in that order. screenSize() counts the same lines by hand, so a line added to one must
 * be added to the other.
 */
#include "Screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim::live {

namespace {

// The index is a bit pair, 1 for the upper pixel and 2 for the lower, so the order matters to
// halfBlocks().
constexpr const char* kBlock[4] = {" ", "\u2580", "\u2584", "\u2588"};   // none, upper, lower, both lit
constexpr const char* kKeys = "keys: arrows up/down/right/left, Enter or space centre, l/L load up/down, "
                              "s snapshot, q quit";

std::string repeat(const char* s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Tabs to spaces (stops every 8) and no other control characters: a skipped
// cell would keep what the last frame left there.
std::string printable(const std::string& line)
{
    std::string out;
    for (char c : line) {
        if (c == '\t')
            out.append(8 - out.size() % 8, ' ');
        else if (uint8_t(c) >= 0x20 && c != 0x7F)
            out += c;
    }
    return out;
}

}  // namespace

std::string halfBlocks(const std::string& pixels)
{
    std::vector<std::string> rows;
    for (size_t start = 0; start < pixels.size();) {
        size_t end = pixels.find('\n', start);
        rows.push_back(pixels.substr(start, end - start));
        start = end == std::string::npos ? pixels.size() : end + 1;
    }
    // Missing rows become dark and extra ones are cut, so the output has the full height even for
    // an empty string, which is how panelText() shows a panel that is off.
    rows.resize(Oled::kHeight, std::string(Oled::kWidth, '.'));
    std::string out;
    for (int row = 0; row < Oled::kHeight / 2; ++row) {
        const std::string &upper = rows[size_t(2 * row)], &lower = rows[size_t(2 * row + 1)];
        for (size_t x = 0; x < size_t(Oled::kWidth); ++x)
            out += kBlock[int(x < upper.size() && upper[x] == '#') | int(x < lower.size() && lower[x] == '#') << 1];
        out += '\n';
    }
    return out;
}

std::string panelText(const Oled& oled) { return halfBlocks(oled.displayOn() ? oled.text() : std::string()); }

std::string statusLine(const Status& s)
{
    std::string faults;
    for (const std::string& f : s.faults)
        faults += (faults.empty() ? "" : ",") + f;
    char pace[32];
    // A pace of 1 reads "x1" and 0.5 reads "x0.5"; 0 means no pacing.
    if (s.pace > 0)
        std::snprintf(pace, sizeof pace, "x%g", s.pace);
    else
        std::snprintf(pace, sizeof pace, "flat out");
    char line[256];
    std::snprintf(line, sizeof line, "%9.3f s  %4u rpm (true %5.0f)  sp %4u  mv %4u  %-7s %-3s  %5.1f C  faults: %s  [%s]",
                  s.sample.time, s.sample.rpm, s.sample.trueRpm, s.sample.sp, s.sample.mv, tool::runState(s.sample),
                  s.sample.cw ? "CW" : "CCW", s.temperature, faults.empty() ? "none" : faults.c_str(), pace);
    return line;
}

Size screenSize(int serialLines)
{
    // The 2 is the frame's top and bottom. With 64 pixel rows and 6 serial lines the height is 34
    // + 3 + 6 = 43.
    constexpr int kFramedRows = Oled::kHeight / 2 + 2, kOtherRows = 3;   // the status, keys and message lines
    return {std::max(Oled::kWidth + 2, int(std::strlen(kKeys))), kFramedRows + kOtherRows + serialLines};
}

std::string sizeProblem(Size need, Size have)
{
    if (have.columns >= need.columns && have.rows >= need.rows)
        return "";
    return "--live needs a terminal of at least " + std::to_string(need.columns) + " x " + std::to_string(need.rows) +
           " characters (columns x lines); this one is " + std::to_string(have.columns) + " x " +
           std::to_string(have.rows);
}

std::string screen(const Oled& oled, const Status& status, const std::vector<std::string>& serial,
                   const std::string& message)
{
    std::string out = "\u250c" + repeat("\u2500", Oled::kWidth) + "\u2510\n";
    std::string panel = panelText(oled);
    for (size_t start = 0; start < panel.size();) {
        // The panel text ends each row with a newline, so the search finds one for each row.
        size_t end = panel.find('\n', start);
        out += "\u2502" + panel.substr(start, end - start) + "\u2502\n";
        start = end + 1;
    }
    out += "\u2514" + repeat("\u2500", Oled::kWidth) + "\u2518\n";
    out += statusLine(status) + "\n";
    for (const std::string& line : serial)
        out += "  " + printable(line) + "\n";
    out += std::string(kKeys) + "\n" + message + "\n";
    return out;
}

}  // namespace sim::live
