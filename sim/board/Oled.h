// The display controller of the board's 96 x 64 OLED panel, on the I2C bus at
// address byte 0x78 (written only).
//
// Modelled: frames of a control byte (bit 7: only one byte follows before the
// next control byte; bit 6: display data rather than commands) and the bytes it
// announces; a memory of 132 columns by 8 pages of 8 rows, written at the
// current page and column, the column advancing by one and wrapping at the end
// of the page; page (0xB0-0xB7) and column (0x00-0x0F low, 0x10-0x1F high)
// addressing. The other commands of the start-up list are decoded with their
// argument bytes and kept (display on/off, contrast, segment remap, COM scan
// direction, ...) but do not change the picture. The panel shows columns 18 to
// 113; it is rendered as text for tests and as a PNG that looks like the panel.
// The memory holds noise at power-up, as a real controller's does.
//
// Not modelled: scrolling, colour banks and brightness, charge pump and timing
// settings, reading the controller.
#pragma once

#include "chip/I2c.h"
#include "platform/Diagnostics.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

class Oled : public I2cDevice {
public:
    static constexpr uint8_t kAddress = 0x78;
    static constexpr int kColumns = 132, kPages = 8;
    static constexpr int kWidth = 96, kHeight = 64, kFirstVisibleColumn = 18;

    explicit Oled(Diagnostics& diagnostics);

    void select(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override { return 0xFF; }

    // The visible panel, (0, 0) at the top left.
    bool pixel(int x, int y) const;
    // 64 lines of 96 characters, '#' lit and '.' dark, each line ending in '\n'.
    std::string text() const;
    void writePng(const std::string& path) const;

    uint8_t memory(int page, int column) const { return memory_[page][column]; }
    int page() const { return page_; }
    int column() const { return column_; }

    bool displayOn() const { return displayOn_; }
    bool segmentRemap() const { return segmentRemap_; }
    bool comScanReversed() const { return comScanReversed_; }
    bool inverted() const { return inverted_; }
    // The argument bytes last sent with a command that takes some (0x81 contrast,
    // 0xA8 multiplex, ...); 0x40 holds the start line, 0xA4 the all-pixels-on bit.
    std::vector<uint8_t> setting(uint8_t command) const;
    uint8_t contrast() const;
    void serialize(Archive& a) override
    {
        a(memory_).index(page_, kPages)(column_);   // data() keeps a column past the memory in it
        a(expectControl_)(singleByte_)(dataBytes_)(pendingCommand_)(pendingArgs_)(args_);
        a(settings_)(displayOn_)(segmentRemap_)(comScanReversed_)(inverted_);
    }

private:
    void command(uint8_t byte);
    void data(uint8_t byte);

    Diagnostics& diag_;
    std::array<std::array<uint8_t, kColumns>, kPages> memory_{};
    int page_ = 0, column_ = 0;
    bool expectControl_ = true, singleByte_ = false, dataBytes_ = false;
    uint8_t pendingCommand_ = 0;
    size_t pendingArgs_ = 0;
    std::vector<uint8_t> args_;
    std::map<uint8_t, std::vector<uint8_t>> settings_;
    bool displayOn_ = false, segmentRemap_ = false, comScanReversed_ = false, inverted_ = false;
};

}  // namespace sim
