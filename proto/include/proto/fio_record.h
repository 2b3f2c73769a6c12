// The front sensor's register record written to /dev/fio: 8 bytes, little
// endian, one register write each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "proto/wire.h"

constexpr const char *FIO_PATH = "/dev/fio";

constexpr size_t FIO_OFF_REGISTER = 0;  // uint32: the sensor register
constexpr size_t FIO_OFF_VALUE = 4;     // uint32: the value, low 8 bits only
constexpr size_t FIO_RECORD_SIZE = 8;

struct fio_record_t {
    uint32_t reg;
    uint32_t value;
};

inline void fio_record_put(uint8_t *out, const fio_record_t &record)
{
    wire_put_u32(out + FIO_OFF_REGISTER, record.reg);
    wire_put_u32(out + FIO_OFF_VALUE, record.value & 0xFFu);
}

inline fio_record_t fio_record_get(const uint8_t *in)
{
    return {wire_get_u32(in + FIO_OFF_REGISTER), wire_get_u32(in + FIO_OFF_VALUE)};
}
