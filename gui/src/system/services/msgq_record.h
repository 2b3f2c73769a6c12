// The queue's record under this program's names; the record, its codec
// and the ids are the ones vidrec uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "proto/msgq_record.h"

// A record declared without braces starts all zero.
struct MsgqRecord : msgq_msg_t {
    MsgqRecord() : msgq_msg_t{} {}
};
constexpr size_t MSGQ_RECORD_SIZE = MSGQ_WIRE_SIZE;

inline void msgq_record_encode(const MsgqRecord &record, uint8_t out[MSGQ_RECORD_SIZE])
{
    msgq_encode(&record, out);
}

inline MsgqRecord msgq_record_decode(const uint8_t in[MSGQ_RECORD_SIZE])
{
    MsgqRecord record;
    msgq_decode(in, &record);
    return record;
}
