/*
 * Decodes a PNG held in memory into unfiltered pixel rows. The chunks are walked once to read the
 * header and join the compressed data. zlib then inflates that data in a single call into a buffer
 * sized from the header, and each row's filter is undone from top to bottom. Only 8-bit RGB or
 * RGBA without interlacing is accepted. Any other form, a missing header, or data that does not
 * inflate to exactly the expected size gives an empty image and a reason in `error`.
 */
#include "tests/support/png_reader.h"

#include <zlib.h>

#include <cstdlib>

namespace {

// Reads a big-endian 32-bit value at `at`, the way PNG stores lengths and sizes. Each char is cast
// to uint8_t first so that bytes above 0x7F do not sign-extend into the upper bits. The caller
// keeps at + 3 inside the string.
uint32_t be32(const std::string& s, size_t at)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8) | static_cast<uint8_t>(s[at + 3]);
}

// The Paeth predictor picks whichever of left (a), above (b) and upper-left (c) is nearest to a +
// b - c, with ties going to a, then b. For example, a=10, b=20, c=15 gives p=15 and distances 5,
// 5, 0, so c is chosen.
int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

// There is no bounds check, so x and y must lie inside the image. An RGB image reports alpha as
// 255.
rgba png_image::at(int x, int y) const
{
    const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * channels;
    return {p[0], p[1], p[2], channels == 4 ? p[3] : 255};
}

png_image read_png(const std::string& bytes, std::string& error)
{
    png_image img;
    if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        error = "not a PNG";
        return {};
    }
    std::string data;
    // Each chunk is a length (4 bytes), a type (4), the data and a CRC (4), and the CRC is
    // skipped, not checked. A chunk whose data runs past the end stops the walk, and what was
    // gathered so far is kept.
    for (size_t at = 8; at + 8 <= bytes.size();) {
        const uint32_t length = be32(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (at + 12 + length > bytes.size())
            break;
        if (type == "IHDR") {
            img.width = static_cast<int>(be32(bytes, at + 8));
            img.height = static_cast<int>(be32(bytes, at + 12));
            const int depth = static_cast<uint8_t>(bytes[at + 16]);
            const int colour = static_cast<uint8_t>(bytes[at + 17]);
            const int interlace = static_cast<uint8_t>(bytes[at + 20]);
            // Colour type 6 is RGBA and 2 is RGB. Any other type gives 0 channels and is refused
            // just below.
            img.channels = colour == 6 ? 4 : colour == 2 ? 3 : 0;
            if (depth != 8 || img.channels == 0 || interlace != 0) {
                error = "unsupported PNG form";
                return {};
            }
        } else if (type == "IDAT") {
            // The IDAT chunks form one zlib stream only when they are joined in order.
            data += bytes.substr(at + 8, length);
        }
        at += 12 + length;
    }
    const size_t stride = static_cast<size_t>(img.width) * img.channels;
    // Each inflated row is one filter-type byte followed by stride bytes. For example, width 2 in
    // RGBA gives a stride of 8 and 9 bytes per row.
    std::vector<uint8_t> raw((stride + 1) * img.height);
    uLongf raw_size = raw.size();
    // A zero width is refused, whether no IHDR was seen or it said 0. So is a stream that inflates
    // to fewer bytes than the rows need.
    if (img.width == 0 ||
        uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(data.data()), data.size()) != Z_OK ||
        raw_size != raw.size()) {
        error = "damaged PNG data";
        return {};
    }
    // Undo each row's filter against the row above (already undone).
    img.pixels.assign(stride * img.height, 0);
    const int bpp = img.channels;
    for (int y = 0; y < img.height; y++) {
        const uint8_t filter = raw[y * (stride + 1)];
        const uint8_t* in = raw.data() + y * (stride + 1) + 1;
        uint8_t* row = img.pixels.data() + y * stride;
        // Filters predict from bytes already decoded: the left neighbour from this row and the
        // byte above from the previous output row. On the first row, and within the first pixel,
        // these count as 0.
        const uint8_t* up = y > 0 ? row - stride : nullptr;
        for (size_t i = 0; i < stride; i++) {
            const int a = i >= static_cast<size_t>(bpp) ? row[i - bpp] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= static_cast<size_t>(bpp) ? up[i - bpp] : 0;
            int predicted = 0;
            switch (filter) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = paeth(a, b, c); break;
            // Filter 0 and any other value add nothing to the stored byte.
            default: break;
            }
            // Addition wraps modulo 256 through the uint8_t cast, and that wrap is what reverses
            // every filter.
            row[i] = static_cast<uint8_t>(in[i] + predicted);
        }
    }
    return img;
}
