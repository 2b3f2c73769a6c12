// One message of the queue: 80 bytes, little endian.
//   0 int32 mtype (receiver)   4 int32 id   8 char text[64] (NUL-terminated)
//  72 int32 value             76 int32 value2
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/msgq_ids.h"

constexpr int MSGQ_KEY = 4753;
constexpr int32_t MSGQ_SYSTEM = 200;
constexpr int32_t MSGQ_UI = 2000;
constexpr size_t MSGQ_RECORD_SIZE = 80;
constexpr size_t MSGQ_TEXT_SIZE = 64;

struct MsgqRecord {
    int32_t mtype = 0;
    int32_t id = 0;
    char text[MSGQ_TEXT_SIZE]{};
    int32_t value = 0;
    int32_t value2 = 0;
};

void msgq_record_encode(const MsgqRecord &record, uint8_t out[MSGQ_RECORD_SIZE]);
// A text without terminator from the peer is cut at 63 characters.
MsgqRecord msgq_record_decode(const uint8_t in[MSGQ_RECORD_SIZE]);
