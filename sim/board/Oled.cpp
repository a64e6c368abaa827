/*
 * Turns the byte stream of a bus write into display memory and settings, and renders the visible
 * part of that memory. Each frame starts with select(), after which write() sorts bytes into
 * control bytes, data and commands, and passes them to data() or command(). Both work on the same
 * page and column, so addressing commands must come before the data they place. Rendering reads
 * the memory alone; the display on/off state matters only to writePng().
 */
#include "Oled.h"

#include "PanelImage.h"

#include <cstdio>

namespace sim {

namespace {

// Argument bytes that follow each command which takes any.
size_t argumentCount(uint8_t command)
{
    switch (command) {
    case 0x81: case 0x82: case 0xA8: case 0xAD: case 0xD3: case 0xD5:
    case 0xD8: case 0xD9: case 0xDA: case 0xDB:
        return 1;
    case 0x91:
        return 4;
    default:
        return 0;
    }
}

}  // namespace

Oled::Oled(Diagnostics& diagnostics) : diag_(diagnostics)
{
    // The seed is fixed, so every new display starts with the same noise and runs are repeatable.
    uint32_t noise = 0x2545F491;
    for (auto& page : memory_)
        for (uint8_t& b : page) {
            // Unsigned 32-bit arithmetic wraps by definition; the top byte is taken because the
            // low bits of such a generator repeat with short periods.
            noise = noise * 1664525 + 1013904223;
            b = uint8_t(noise >> 24);
        }
}

void Oled::select(bool read)
{
    (void)read;
    // Only the framing restarts here: a command still waiting for arguments keeps waiting, and
    // takes them from the next frame.
    expectControl_ = true;
}

bool Oled::write(uint8_t byte)
{
    if (expectControl_) {
        singleByte_ = byte & 0x80;
        dataBytes_ = byte & 0x40;
        expectControl_ = false;
        if (byte & 0x3F) {
            char text[64];
            std::snprintf(text, sizeof text, "display control byte 0x%02X has its low bits set", byte);
            diag_.reportOnce(ReportKind::Board, "oledctl", text);
        }
        return true;
    }
    if (dataBytes_)
        data(byte);
    else
        command(byte);
    // After 0x80 0xAE the next byte is a control byte again; after 0x40 all bytes up to the next
    // select() are data.
    expectControl_ = singleByte_;
    return true;
}

void Oled::data(uint8_t byte)
{
    // The two nibble commands may pass through an address beyond the memory; only a write there is wrong.
    if (column_ >= kColumns) {
        diag_.reportOnce(ReportKind::Board, "oledcol", "display data written at column " + std::to_string(column_) +
                                                           ", beyond 131: taken as column " +
                                                           std::to_string(column_ % kColumns));
        column_ %= kColumns;
    }
    memory_[page_][column_] = byte;
    column_ = (column_ + 1) % kColumns;
}

void Oled::command(uint8_t byte)
{
    // Arguments are taken before any decoding, since a value such as 0xAF would otherwise act as a
    // command. The setting is stored only once its last argument is in.
    if (pendingArgs_) {
        args_.push_back(byte);
        if (--pendingArgs_ == 0)
            settings_[pendingCommand_] = args_;
        return;
    }
    if (size_t n = argumentCount(byte)) {
        pendingCommand_ = byte;
        pendingArgs_ = n;
        args_.clear();
        return;
    }
    // Each nibble command keeps the other half of the column: 0x02 then 0x11 gives 0x12, column
    // 18, the first visible one.
    if (byte <= 0x0F)
        column_ = (column_ & 0xF0) | byte;
    else if (byte <= 0x1F)
        column_ = ((byte & 0x0F) << 4) | (column_ & 0x0F);
    else if (byte >= 0xB0 && byte <= 0xB7)
        page_ = byte - 0xB0;
    else if (byte == 0xAE || byte == 0xAF)
        displayOn_ = byte == 0xAF;
    else if (byte == 0xA0 || byte == 0xA1)
        segmentRemap_ = byte == 0xA1;
    else if (byte == 0xC0 || byte == 0xC8)
        comScanReversed_ = byte == 0xC8;
    else if (byte == 0xA6 || byte == 0xA7)
        inverted_ = byte == 0xA7;
    else if (byte >= 0x40 && byte <= 0x7F)
        settings_[0x40] = {uint8_t(byte & 0x3F)};   // display start line
    else if (byte == 0xA4 || byte == 0xA5)
        settings_[0xA4] = {uint8_t(byte & 1)};      // all pixels on, ignoring the memory
    else if (byte != 0x2E && byte != 0xE3) {        // stop scrolling, no operation

        char text[64];
        std::snprintf(text, sizeof text, "display command 0x%02X is not modelled", byte);
        diag_.reportOnce(ReportKind::Unimplemented, text, text);
    }
}

std::vector<uint8_t> Oled::setting(uint8_t command) const
{
    auto it = settings_.find(command);
    return it == settings_.end() ? std::vector<uint8_t>{} : it->second;
}

uint8_t Oled::contrast() const
{
    auto s = setting(0x81);
    return s.empty() ? 0x80 : s[0];
}

bool Oled::pixel(int x, int y) const
{
    // Bit 0 is the top row of a page: pixel (0, 10) is bit 2 of page 1, column 18.
    return (memory_[y / 8][x + kFirstVisibleColumn] >> (y % 8)) & 1;
}

std::string Oled::text() const
{
    std::string out;
    out.reserve((kWidth + 1) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            out += pixel(x, y) ? '#' : '.';
        out += '\n';
    }
    return out;
}

void Oled::writePng(const std::string& path) const { writePanelPng(path, displayOn_ ? text() : blankPanelText()); }

}  // namespace sim
