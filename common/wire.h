// Explicit little-endian encoding of the records that travel to the device,
// so the bytes sent never depend on the host's byte order or struct layout.
#pragma once

#include <cstdint>
#include <cstring>

inline uint8_t* put_u16le(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    return p + 2;
}

inline uint8_t* put_u32le(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    return p + 4;
}

inline uint8_t* put_f32le(uint8_t* p, float f)
{
    static_assert(sizeof(float) == 4, "IEEE single precision expected");
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return put_u32le(p, bits);
}

inline uint16_t get_u16le(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t get_u32le(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline float get_f32le(const uint8_t* p)
{
    uint32_t bits = get_u32le(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
