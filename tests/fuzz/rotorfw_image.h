// The rotorfw image the checkpoint and packet targets run, loaded once.
#pragma once

#include "image/Image.h"

inline const sim::Image& rotorfwImage()
{
    static const sim::Image loaded = sim::Image::load(ROTORFW_ELF);
    return loaded;
}
