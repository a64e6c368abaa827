// Text on the display, read back from the panel through the image's own font:
// the cells of 5 x 8 pixels, at any position, whose pixels are exactly one of
// the font's glyphs, in rows as the firmware draws them: a cell every 6
// pixels, or one nearer or farther where a field was drawn off the grid.
#pragma once

#include "Board.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace sim::tool {

class PanelText {
public:
    // Reads the font (`font5x7`, 96 glyphs from code 32, each 5 column bytes
    // with bit 0 the top row) from the image; throws LoadError when the image
    // has none.
    explicit PanelText(Board& board);

    // Whether `text` stands on the panel now, its characters in cells 5 to 7 pixels apart.
    bool shows(const Oled& panel, const std::string& text) const;
    // The runs of text on the panel, top to bottom, for a message.
    std::vector<std::string> lines(const Oled& panel) const;

private:
    static constexpr int kCellWidth = 6, kCellHeight = 8, kGlyphColumns = 5;
    using Cell = std::array<uint8_t, kCellWidth>;   // a column byte each, bit 0 the top row
    // The character whose glyph the cell at (x, y) shows, or 0.
    char at(const std::vector<char>& cells, int x, int y) const;
    std::vector<char> read(const Oled& panel) const;

    std::map<Cell, char> glyphs_;
};

}  // namespace sim::tool
