#include "PanelText.h"

#include "Variables.h"

#include <algorithm>

namespace sim::tool {

namespace {

constexpr const char* kFont = "font5x7";
constexpr int kFirstCode = 32;
constexpr int kColumns = Oled::kWidth - 5, kRows = Oled::kHeight - 7;   // positions a whole cell fits at

}  // namespace

PanelText::PanelText(Board& board)
{
    Variable font = variable(board, kFont);
    const DebugType& t = board.image().debug().type(font.type);
    if (t.kind != DebugType::Array || board.image().debug().type(t.element).size != kGlyphColumns)
        throw LoadError(board.image().path() + ": " + kFont + " is a " + board.image().debug().describe(font.type) +
                        ", not glyphs of 5 column bytes");
    for (uint32_t code = 0; code < t.count; ++code) {
        Cell columns{};   // the sixth column, the gap, stays dark
        board.readBytes(font.address + code * kGlyphColumns, columns.data(), kGlyphColumns);
        glyphs_.emplace(columns, char(kFirstCode + code));
    }
}

std::vector<char> PanelText::read(const Oled& panel) const
{
    std::vector<char> cells(size_t(kColumns * kRows), 0);
    if (!panel.displayOn())
        return cells;
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x) {
            Cell columns{};   // the glyph's own columns: the gap after it may hold the next one's first
            for (int j = 0; j < kGlyphColumns; ++j)
                for (int i = 0; i < kCellHeight; ++i)
                    columns[size_t(j)] = uint8_t(columns[size_t(j)] | (panel.pixel(x + j, y + i) ? 1 << i : 0));
            auto glyph = glyphs_.find(columns);
            if (glyph != glyphs_.end())
                cells[size_t(y * kColumns + x)] = glyph->second;
        }
    return cells;
}

char PanelText::at(const std::vector<char>& cells, int x, int y) const
{
    return x < kColumns && y < kRows ? cells[size_t(y * kColumns + x)] : 0;
}

// Where the character after one at x may start: a cell on, or a pixel
// nearer or farther, since the firmware draws some fields off the line's grid
// (the temperature's sign and digits).
constexpr int kNextCell[] = {6, 5, 7};

bool PanelText::shows(const Oled& panel, const std::string& text) const
{
    if (text.empty())
        return true;
    std::vector<char> cells = read(panel);
    for (int y = 0; y < kRows; ++y) {
        // The positions at which the text so far can end: a character's x.
        std::vector<bool> ends(kColumns + 1, false), next(kColumns + 1);
        for (int x = 0; x < kColumns; ++x)
            ends[size_t(x)] = at(cells, x, y) == text[0];
        for (size_t i = 1; i < text.size(); ++i) {
            std::fill(next.begin(), next.end(), false);
            for (int x = 0; x < kColumns; ++x)
                if (ends[size_t(x)])
                    for (int step : kNextCell)
                        if (x + step < kColumns && at(cells, x + step, y) == text[i])
                            next[size_t(x + step)] = true;
            ends.swap(next);
        }
        if (std::find(ends.begin(), ends.end(), true) != ends.end())
            return true;
    }
    return false;
}

std::vector<std::string> PanelText::lines(const Oled& panel) const
{
    std::vector<char> cells = read(panel);
    std::vector<std::string> found;
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x) {
            if (!at(cells, x, y) || at(cells, x, y) == ' ')
                continue;
            std::string run;
            int end = x, last = x;
            while (at(cells, end, y)) {
                run += at(cells, end, y);
                last = end;
                int from = end;
                end = kColumns;
                for (int step : kNextCell)
                    if (at(cells, from + step, y)) {
                        end = from + step;
                        break;
                    }
            }
            run.erase(run.find_last_not_of(' ') + 1);
            found.push_back(run);
            x = last + kGlyphColumns - 1;
        }
    return found;
}

}  // namespace sim::tool
