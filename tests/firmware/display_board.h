// A board brought up to where the start-up sequence leaves the display: at
// main, with the millisecond tick running, the I2C engine initialised, the
// display controller started and the screen cleared. Drawing changes the
// driver's shadow only; call() sends what changed, as the main loop would.
// Helpers read the panel and the I2C transactions.
#pragma once

#include "Board.h"
#include "MotorBoard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace display {

constexpr uint32_t kBlack = 0, kWhite = 1;
constexpr double kStopSeconds = 10e-6;

// The glyph's eight rows, top first, bit 7 the leftmost pixel, from the five
// column bytes the image keeps (bit 0 the top row).
inline std::vector<uint8_t> glyph(sim::Board& board, uint8_t code)
{
    uint8_t columns[5];
    board.readBytes(board.address("font5x7") + 5u * (code - 32u), columns, sizeof columns);
    std::vector<uint8_t> rows(8);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 5; ++j)
            if (columns[j] & (1 << i))
                rows[size_t(i)] = uint8_t(rows[size_t(i)] | (0x80 >> j));
    return rows;
}

// What a 6 x 8 cell of `code` looks like, as rows of '#' (ink) and '.'.
inline std::string cell(sim::Board& board, uint8_t code)
{
    std::string out;
    for (uint8_t row : glyph(board, code)) {
        for (int j = 0; j < 6; ++j)
            out += row & (0x80 >> j) ? '#' : '.';
        out += '\n';
    }
    return out;
}

// Rows 1 to 8 of the panel with the temperature line: the fixed text
// "Temp: xx.x C" drawn at x = 1, the sign cell and the digit cells painted
// over it where the firmware places them.
inline std::string temperatureLine(sim::Board& board, char sign, const std::string& digits)
{
    std::vector<std::string> canvas(8, std::string(96, '.'));
    auto paint = [&](int x, char c) {
        std::string picture = cell(board, uint8_t(c));
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 6 && x + col < 96; ++col)
                canvas[size_t(row)][size_t(x + col)] = picture[size_t(row * 7 + col)];
    };
    const std::string fixed = "Temp: xx.x C";
    for (size_t i = 0; i < fixed.size(); ++i)
        paint(1 + 6 * int(i), fixed[i]);
    paint(30, sign);
    paint(36, digits[0]);
    paint(42, digits[1]);
    paint(54, digits[2]);
    std::string out;
    for (const std::string& row : canvas)
        out += row + "\n";
    return out;
}

struct DisplayBoard {
    sim::Board board{ROTORFW_ELF};

    DisplayBoard()
    {
        sim::Stop stop = board.runUntil("main", 0.1);
        if (stop.reason != sim::Stop::Symbol)
            throw std::runtime_error("board did not reach main: " + stop.text);
        board.holdMainLine(true);
        fixture::startTick(board);
        call("I2CInit", {1});
        call("oled_init");
        call("oled_clearScreen", {kBlack});
        board.i2c().clearTransactions();
    }

    // Calls a firmware function, sends the display's changes and lets the bus
    // finish the last STOP, which the engine does not wait for.
    uint32_t call(const std::string& fn, const std::vector<uint32_t>& args = {}, double timeout = 1.0)
    {
        uint32_t result = board.call(fn, args, timeout);
        board.call("oled_flush", {}, timeout);
        board.runFor(kStopSeconds);
        fixture::leaveHandlers(board);
        return result;
    }

    // Runs the main loop's bus service until it has nothing more to do: the
    // temperature read, the line drawn from it, the frames when they are due.
    void serviceBus()
    {
        for (int pass = 0; pass < 1000; ++pass) {
            if (board.call("vGUI_BusWanted") != 0) {
                board.call("vGUI_BusService");
                board.runFor(20e-6);
            } else if (board.get<uint8_t>("oled_unsent") != 0) {
                board.runFor(1e-3);   // the changes wait for others to join them
            } else {
                break;
            }
            fixture::leaveHandlers(board);
        }
        board.runFor(kStopSeconds);
        fixture::leaveHandlers(board);
    }

    const std::vector<std::string>& transactions() { return board.i2c().transactions(); }

    // The lit pixels of a rectangle as rows of '#' and '.'.
    std::string region(int x, int y, int width, int height)
    {
        std::string out;
        for (int row = y; row < y + height; ++row) {
            for (int col = x; col < x + width; ++col)
                out += board.oled().pixel(col, row) ? '#' : '.';
            out += '\n';
        }
        return out;
    }

    std::vector<std::pair<int, int>> litPixels()
    {
        std::vector<std::pair<int, int>> lit;
        for (int y = 0; y < sim::Oled::kHeight; ++y)
            for (int x = 0; x < sim::Oled::kWidth; ++x)
                if (board.oled().pixel(x, y))
                    lit.emplace_back(x, y);
        return lit;
    }

    // Places bytes in the free RAM between the data and the stack and returns
    // their address, for the calls that take a string or an image.
    uint32_t place(const void* bytes, size_t size)
    {
        uint32_t at = (board.address("_ebss") + 7) & ~7u;
        board.writeBytes(at, bytes, size);
        return at;
    }

    uint32_t string(const std::string& s) { return place(s.c_str(), s.size() + 1); }

    std::vector<uint8_t> glyph(uint8_t code) { return display::glyph(board, code); }
    std::string cell(uint8_t code) { return display::cell(board, code); }

    // The ink pixels of the cells of a text.
    size_t ink(const std::string& text)
    {
        size_t n = 0;
        for (char c : text)
            for (char p : cell(uint8_t(c)))
                n += p == '#';
        return n;
    }

    void putString(int x, int y, const std::string& s)
    {
        call("oled_putString", {uint32_t(x), uint32_t(y), string(s), kWhite, kBlack});
    }
};

}  // namespace display
