// Intel HEX images made at run time for device tests and the benchmark, and
// the programmed image a loader should end up with, worked out from the text
// independently of the utility's own reader.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

inline std::string hex_record(int type, unsigned offset, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> body{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                              static_cast<uint8_t>(offset), static_cast<uint8_t>(type)};
    body.insert(body.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string line = ":";
    char pair[3];
    for (uint8_t b : body) {
        sum += b;
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    std::snprintf(pair, sizeof pair, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + pair;
}

// `records` data records of `size` bytes (16 to 128, a power of two) from
// 0x08000000, an extended linear address record wherever a 64 KiB segment
// begins, and the end of file record.
inline std::string make_hex_image(unsigned records, unsigned size = 16)
{
    std::string text;
    uint32_t state = 0x9E3779B9u;
    uint32_t address = 0x08000000u;
    for (unsigned i = 0; i < records; i++, address += size) {
        if (i == 0 || (address & 0xFFFF) == 0)
            text += hex_record(4, 0, {static_cast<uint8_t>(address >> 24),
                                      static_cast<uint8_t>(address >> 16)}) + "\n";
        std::vector<uint8_t> data(size);
        for (uint8_t& b : data) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            b = static_cast<uint8_t>(state);
        }
        text += hex_record(0, address & 0xFFFF, data) + "\n";
    }
    return text + hex_record(1, 0, {}) + "\n";
}

// One line per data record, "%08X " absolute address and the data bytes in
// upper-case hex, as a loader that programmed the image reports it.
inline std::string programmed_image(const std::string& hex_text)
{
    std::istringstream lines(hex_text);
    std::string line;
    std::string image;
    uint32_t base = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() < 11 || line[0] != ':')
            continue;
        const unsigned count = std::stoul(line.substr(1, 2), nullptr, 16);
        const unsigned offset = std::stoul(line.substr(3, 4), nullptr, 16);
        const unsigned type = std::stoul(line.substr(7, 2), nullptr, 16);
        std::string data = line.substr(9, 2 * count);
        for (char& c : data)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (type == 2)
            base = static_cast<uint32_t>(std::stoul(data, nullptr, 16)) << 4;
        else if (type == 4)
            base = static_cast<uint32_t>(std::stoul(data, nullptr, 16)) << 16;
        else if (type == 0) {
            char address[16];
            std::snprintf(address, sizeof address, "%08X ", base + offset);
            image += address + data + "\n";
        }
    }
    return image;
}
