// Geometry and colour records shared by windows, widgets and the display.
#pragma once

#include <cstdint>

// Plain value records that start at zero and compare field by field.
struct MMSFBRectangle {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    // Right and bottom edges are outside: x=10, w=5 covers 10 to 14.
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    bool operator==(const MMSFBRectangle &) const = default;
};

using MMSFBRegion = MMSFBRectangle;

struct MMSFBColor {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
    uint32_t argb() const
    {
        // With a=255, r=1, g=2, b=3 this gives 0xFF010203.
        return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
    }
    bool operator==(const MMSFBColor &) const = default;
};
