#pragma once
// The status indicator's colours: one for each outcome.

#include "core/outcome.h"

#include <cstdint>

namespace vell {

// As 0xRRGGBB.
enum class Color : uint32_t {
    blue = 0x0000FF,
    lime = 0x00FF00,
    yellow = 0xFFFF00,
    fuchsia = 0xFF00FF,
    red = 0xFF0000,
    black = 0x000000,
    aqua = 0x00FFFF,
};

Color color_of(Outcome o);

} // namespace vell
