// The OLED panel as a picture: the text form of the display (64 lines of 96
// characters, '#' lit, '.' dark) written as an enlarged PNG that looks like the
// panel, and such a PNG read back into the text form.
#pragma once

#include <string>

namespace sim {

// Throws std::runtime_error when the file cannot be written.
void writePanelPng(const std::string& path, const std::string& panelText);
// Throws std::runtime_error when the file is missing or is not a panel picture.
std::string readPanelPng(const std::string& path);
std::string blankPanelText();

}  // namespace sim
