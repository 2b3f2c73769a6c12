// The sensor register record of /dev/fio: every byte at its offset, and
// only the value's low 8 bits written.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "proto/fio_record.h"

namespace {

TEST(FioRecord, EveryFieldAtItsOffset)
{
    uint8_t bytes[FIO_RECORD_SIZE];
    fio_record_put(bytes, {0x00003060u, 0x1A5u});
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof bytes),
              (std::vector<uint8_t>{0x60, 0x30, 0x00, 0x00, 0xA5, 0x00, 0x00, 0x00}));
    EXPECT_EQ(FIO_OFF_REGISTER, 0u);
    EXPECT_EQ(FIO_OFF_VALUE, 4u);
    EXPECT_EQ(FIO_RECORD_SIZE, 8u);
    const uint8_t in[] = {0x0C, 0x33, 0x02, 0x01, 0x7F, 0x00, 0x00, 0x00};
    fio_record_t back = fio_record_get(in);
    EXPECT_EQ(back.reg, 0x0102330Cu);
    EXPECT_EQ(back.value, 0x7Fu);
}

}  // namespace
