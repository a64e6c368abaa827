// Screens checked against the reference pictures in tests/reference, which a
// person can open. Run with ROTORFW_UPDATE_REFERENCE=1 to write them anew from
// what the board shows.
#pragma once

#include "Board.h"
#include "board/PanelImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace display {

inline void expectMatchesReference(const sim::Oled& oled, const std::string& name)
{
    const std::string path = std::string(REFERENCE_DIR) + "/" + name + ".png";
    if (std::getenv("ROTORFW_UPDATE_REFERENCE")) {
        oled.writePng(path);
        return;
    }
    std::string expected;
    try {
        expected = sim::readPanelPng(path);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << " (ROTORFW_UPDATE_REFERENCE=1 writes it)";
        return;
    }
    const std::string actual = oled.text();
    if (actual != expected) {
        const std::string shown = name + "-actual.png";
        oled.writePng(shown);
        ADD_FAILURE() << "screen " << name << " differs from " << path << "; this run's screen is in " << shown
                      << "\nexpected:\n" << expected << "shown:\n" << actual;
    }
}

}  // namespace display
