// Reads the pixels of a PNG as rsvg-convert writes them: 8-bit RGBA (or
// RGB), not interlaced. Enough for a test to look at a rendered picture
// without an image library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct rgba {
    int r, g, b, a;
};

struct png_image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;  // rows of width x channels bytes
    rgba at(int x, int y) const;
};

// The decoded image, or an empty one with the reason in `error`.
png_image read_png(const std::string& bytes, std::string& error);
