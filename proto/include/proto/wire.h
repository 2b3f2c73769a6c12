// Little-endian field access for byte records shared with files and peers,
// used by both programs and the simulated board.  Records are held as
// ordinary structs and copied field by field through these helpers, so
// their byte images do not depend on the host's layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline void wire_put_u8(uint8_t *p, uint8_t v) { p[0] = v; }

inline void wire_put_u16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void wire_put_u32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void wire_put_u64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void wire_put_i32(uint8_t *p, int32_t v) { wire_put_u32(p, static_cast<uint32_t>(v)); }

inline void wire_put_f32(uint8_t *p, float v)
{
    uint32_t bits = 0;
    static_assert(sizeof bits == sizeof v);
    memcpy(&bits, &v, sizeof bits);
    wire_put_u32(p, bits);
}

inline void wire_put_f64(uint8_t *p, double v)
{
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof v);
    memcpy(&bits, &v, sizeof bits);
    wire_put_u64(p, bits);
}

inline uint8_t wire_get_u8(const uint8_t *p) { return p[0]; }

inline uint16_t wire_get_u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t wire_get_u32(const uint8_t *p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}

inline uint64_t wire_get_u64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}

inline int32_t wire_get_i32(const uint8_t *p) { return static_cast<int32_t>(wire_get_u32(p)); }

inline float wire_get_f32(const uint8_t *p)
{
    uint32_t bits = wire_get_u32(p);
    float v = 0;
    memcpy(&v, &bits, sizeof v);
    return v;
}

inline double wire_get_f64(const uint8_t *p)
{
    uint64_t bits = wire_get_u64(p);
    double v = 0;
    memcpy(&v, &bits, sizeof v);
    return v;
}

// Typed overloads, so record layouts can be written as one table of
// {offset, member} pairs whatever the member's type.
inline void wire_put(uint8_t *p, uint8_t v) { wire_put_u8(p, v); }
inline void wire_put(uint8_t *p, char v) { wire_put_u8(p, static_cast<uint8_t>(v)); }
inline void wire_put(uint8_t *p, uint16_t v) { wire_put_u16(p, v); }
inline void wire_put(uint8_t *p, uint32_t v) { wire_put_u32(p, v); }
inline void wire_put(uint8_t *p, int32_t v) { wire_put_i32(p, v); }
inline void wire_put(uint8_t *p, double v) { wire_put_f64(p, v); }

inline void wire_get(const uint8_t *p, uint8_t &v) { v = wire_get_u8(p); }
inline void wire_get(const uint8_t *p, char &v) { v = static_cast<char>(wire_get_u8(p)); }
inline void wire_get(const uint8_t *p, uint16_t &v) { v = wire_get_u16(p); }
inline void wire_get(const uint8_t *p, uint32_t &v) { v = wire_get_u32(p); }
inline void wire_get(const uint8_t *p, int32_t &v) { v = wire_get_i32(p); }
inline void wire_get(const uint8_t *p, double &v) { v = wire_get_f64(p); }

// Arrays are stored element after element.
template <typename T, size_t N>
void wire_put(uint8_t *p, const T (&a)[N])
{
    for (size_t i = 0; i < N; i++)
        wire_put(p + i * sizeof(T), a[i]);
}

template <typename T, size_t N>
void wire_get(const uint8_t *p, T (&a)[N])
{
    for (size_t i = 0; i < N; i++)
        wire_get(p + i * sizeof(T), a[i]);
}
