/*
 * Converts between the panel's text form and a PNG picture of it, in both directions. Writing
 * computes each image pixel's colour from its position and the text, row by row, through libpng.
 * Reading checks the picture's size and samples the middle of each cell, so a written picture
 * gives its text back. Both directions share the cell and bezel sizes, which therefore have to
 * change together with any stored pictures.
 */
#include "PanelImage.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace sim {

namespace {

constexpr int kWidth = 96, kHeight = 64;
constexpr int kCell = 5;     // screen pixels per panel pixel, one of them the gap
constexpr int kBezel = 14;
// 2 x 14 + 96 x 5 = 508 wide, and 2 x 14 + 64 x 5 = 348 high.
constexpr int kImageWidth = 2 * kBezel + kWidth * kCell;
constexpr int kImageHeight = 2 * kBezel + kHeight * kCell;

struct Rgb {
    png_byte r, g, b;
};
constexpr Rgb kBezelColour{34, 34, 38};
constexpr Rgb kGlassColour{6, 7, 9};
constexpr Rgb kDarkPixel{17, 19, 23};
constexpr Rgb kLitPixel{228, 240, 255};
constexpr Rgb kLitEdge{150, 170, 200};

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

File openFile(const std::string& path, const char* mode, const char* what)
{
    // The deleter closes the file on every way out, exceptions included; unique_ptr does not call
    // it for a null pointer.
    File f(std::fopen(path.c_str(), mode), &std::fclose);
    if (!f)
        throw std::runtime_error("cannot open " + path + " to " + what + " the panel picture");
    return f;
}

// A line takes 97 characters with its newline, so (0, 1) is at index 97. There is no bounds check:
// the caller has to have verified the text's size.
bool lit(const std::string& text, int x, int y) { return text[size_t(y) * (kWidth + 1) + size_t(x)] == '#'; }

Rgb colourAt(const std::string& text, int px, int py)
{
    int x = px - kBezel, y = py - kBezel;
    // Outside the cells, the outer 7 pixels are bezel and the inner 7 are a glass margin.
    if (x < 0 || y < 0 || x >= kWidth * kCell || y >= kHeight * kCell)
        return px < kBezel / 2 || py < kBezel / 2 || px >= kImageWidth - kBezel / 2 || py >= kImageHeight - kBezel / 2
                   ? kBezelColour
                   : kGlassColour;
    // Within a cell, offset 4 is the gap and offsets 0 to 3 the panel pixel: 0 and 3 are its
    // dimmer edge when lit, leaving a bright core of 2 x 2.
    int cx = x % kCell, cy = y % kCell;
    if (cx == kCell - 1 || cy == kCell - 1)
        return kGlassColour;
    if (!lit(text, x / kCell, y / kCell))
        return kDarkPixel;
    bool edge = cx == 0 || cy == 0 || cx == kCell - 2 || cy == kCell - 2;
    return edge ? kLitEdge : kLitPixel;
}

}  // namespace

std::string blankPanelText()
{
    std::string text;
    for (int y = 0; y < kHeight; ++y)
        text += std::string(kWidth, '.') + '\n';
    return text;
}

void writePanelPng(const std::string& path, const std::string& panelText)
{
    // Checked before the file is opened, so text of the wrong size leaves an existing picture
    // untouched.
    if (panelText.size() != size_t(kWidth + 1) * kHeight)
        throw std::runtime_error("panel text for " + path + " is not 64 lines of 96 pixels");
    File f = openFile(path, "wb", "write");
    std::vector<png_byte> row(size_t(kImageWidth) * 3);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back here, where setjmp then returns non-zero. Testing info
    // first keeps png_jmpbuf from being used on a null png. The file and the row buffer are
    // created above this point, so the throw releases them.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot write the panel picture " + path);
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, kImageWidth, kImageHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int py = 0; py < kImageHeight; ++py) {
        for (int px = 0; px < kImageWidth; ++px) {
            Rgb c = colourAt(panelText, px, py);
            row[size_t(px) * 3] = c.r;
            row[size_t(px) * 3 + 1] = c.g;
            row[size_t(px) * 3 + 2] = c.b;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

std::string readPanelPng(const std::string& path)
{
    File f = openFile(path, "rb", "read");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error(path + " is not a readable PNG");
    }
    png_init_io(png, f.get());
    // The transforms bring palette, low-bit and 16-bit images to 8 bits a channel, so the sampling
    // below can work on single bytes.
    png_read_png(png, info, PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND, nullptr);
    int width = int(png_get_image_width(png, info)), height = int(png_get_image_height(png, info));
    int channels = png_get_channels(png, info);
    // Grey images are refused for having fewer than three channels; an alpha channel is accepted
    // and skipped by the stride.
    if (width != kImageWidth || height != kImageHeight || channels < 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error(path + " is not a panel picture of " + std::to_string(kImageWidth) + " x " +
                                 std::to_string(kImageHeight) + " RGB pixels");
    }
    png_bytepp rows = png_get_rows(png, info);
    std::string text;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Offset 2 of a cell lies in the bright core: panel pixel (0, 0) is sampled at image
            // pixel (16, 16).
            const png_byte* p = rows[kBezel + y * kCell + kCell / 2] + size_t(kBezel + x * kCell + kCell / 2) * channels;
            // The threshold of 384 lies well between a lit core, 228 + 240 + 255 = 723, and a dark
            // pixel, 17 + 19 + 23 = 59.
            text += p[0] + p[1] + p[2] > 3 * 128 ? '#' : '.';
        }
        text += '\n';
    }
    // The rows belong to the PNG structures, so these are freed only after the last sample.
    png_destroy_read_struct(&png, &info, nullptr);
    return text;
}

}  // namespace sim
