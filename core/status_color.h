#pragma once
#include <cstdint>

namespace vell {

// The seven status colours, as 0xRRGGBB.
enum class Color : uint32_t {
    blue = 0x0000FF,
    lime = 0x00FF00,
    yellow = 0xFFFF00,
    fuchsia = 0xFF00FF,
    red = 0xFF0000,
    black = 0x000000,
    aqua = 0x00FFFF,
};

} // namespace vell
