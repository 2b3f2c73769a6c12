/*
 * Turns a MsgqRecord into its fixed byte layout and back, and looks up the printable name of a
 * message id. Both directions use the same offsets, so a change to one must be made to the other.
 */
#include "system/msgq_record.h"

#include <cstring>

#include "utils/wire.h"

namespace {

constexpr size_t kTextOffset = 8;
constexpr size_t kValueOffset = kTextOffset + MSGQ_TEXT_SIZE;
// The text ends at 8 + 64 = 72, and two 4-byte values bring the record to 80.
static_assert(kValueOffset + 8 == MSGQ_RECORD_SIZE);

struct IdName {
    int32_t id;
    const char *name;
};

#define DASHUI_MSG_NAME_ENTRY(name, value) {value, #name},
const IdName kIdNames[] = {DASHUI_MSG_ID_LIST(DASHUI_MSG_NAME_ENTRY)};
#undef DASHUI_MSG_NAME_ENTRY

}  // namespace

const char *msg_id_name(int32_t id)
{
    // A linear search; an id outside the list gives nullptr, which the caller must handle.
    for (const IdName &entry : kIdNames)
        if (entry.id == id)
            return entry.name;
    return nullptr;
}

void msgq_record_encode(const MsgqRecord &record, uint8_t out[MSGQ_RECORD_SIZE])
{
    wire_put_i32(out, record.mtype);
    wire_put_i32(out + 4, record.id);
    memcpy(out + kTextOffset, record.text, MSGQ_TEXT_SIZE);
    // The last text byte is forced to zero, so a full text loses its final character.
    out[kTextOffset + MSGQ_TEXT_SIZE - 1] = 0;
    wire_put_i32(out + kValueOffset, record.value);
    wire_put_i32(out + kValueOffset + 4, record.value2);
}

MsgqRecord msgq_record_decode(const uint8_t in[MSGQ_RECORD_SIZE])
{
    MsgqRecord record;
    record.mtype = wire_get_i32(in);
    record.id = wire_get_i32(in + 4);
    memcpy(record.text, in + kTextOffset, MSGQ_TEXT_SIZE);
    record.text[MSGQ_TEXT_SIZE - 1] = 0;
    record.value = wire_get_i32(in + kValueOffset);
    record.value2 = wire_get_i32(in + kValueOffset + 4);
    return record;
}
