// What the live board shows: the panel in Unicode half blocks (two pixel
// rows a character: 96 x 32), a status line and the last serial lines.
#pragma once

#include "board/Oled.h"
#include "tool/Telemetry.h"

#include <string>
#include <vector>

namespace sim::live {

// 32 lines of 96 characters, each ending in '\n': the panel, dark while it is off.
std::string panelText(const Oled& oled);
// The same from the panel's text form (64 lines of 96, '#' lit).
std::string halfBlocks(const std::string& pixels);

struct Status {
    tool::Sample sample;
    double temperature;
    std::vector<std::string> faults;   // the faults switched on
    double pace;                       // 0: flat out
};
std::string statusLine(const Status& s);

// Columns and lines of a terminal.
struct Size {
    int columns, rows;
};
// What screen() needs with `serialLines` serial lines: the framed panel's and
// the keys line's width, and every line.
Size screenSize(int serialLines);
// Empty when `have` holds `need`, else the line that says both.
std::string sizeProblem(Size need, Size have);

// The panel framed, the status line, the last `serialLines` serial lines and the keys.
std::string screen(const Oled& oled, const Status& status, const std::vector<std::string>& serial,
                   const std::string& message);

}  // namespace sim::live
