// Little-endian fields of byte records shared with files and peers.  The
// records are held as ordinary structs and copied field by field, so their
// byte images never depend on the host's layout.
#pragma once

#include <cstdint>
#include <cstring>

inline void wire_put_i32(uint8_t *p, int32_t value)
{
    auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline int32_t wire_get_i32(const uint8_t *p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | p[i];
    return static_cast<int32_t>(v);
}

inline void wire_put_f64(uint8_t *p, double value)
{
    uint64_t v = 0;
    memcpy(&v, &value, sizeof v);
    for (int i = 0; i < 8; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline double wire_get_f64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = (v << 8) | p[i];
    double value = 0;
    memcpy(&value, &v, sizeof value);
    return value;
}
