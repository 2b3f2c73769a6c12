/*
 * Packs a queue message into its fixed byte image and back, with the text made to end in a zero
 * byte on both sides.
 */
#include "proto/msgq_record.h"

#include <cstring>

#include "proto/wire.h"

static_assert(MSGQ_OFF_VALUE2 + sizeof(int32_t) == MSGQ_WIRE_SIZE);
static_assert(MSGQ_OFF_TEXT + MSGQ_TEXT_SIZE == MSGQ_OFF_VALUE);

void msgq_encode(const msgq_msg_t *msg, uint8_t wire[MSGQ_WIRE_SIZE])
{
    wire_put(wire + MSGQ_OFF_MTYPE, msg->mtype);
    wire_put(wire + MSGQ_OFF_ID, msg->id);
    memcpy(wire + MSGQ_OFF_TEXT, msg->text, MSGQ_TEXT_SIZE);
    // Overwrites the last text byte, so at most MSGQ_TEXT_SIZE - 1 characters arrive.
    wire[MSGQ_OFF_TEXT + MSGQ_TEXT_SIZE - 1] = 0;
    wire_put(wire + MSGQ_OFF_VALUE, msg->value);
    wire_put(wire + MSGQ_OFF_VALUE2, msg->value2);
}

void msgq_decode(const uint8_t wire[MSGQ_WIRE_SIZE], msgq_msg_t *msg)
{
    wire_get(wire + MSGQ_OFF_MTYPE, msg->mtype);
    wire_get(wire + MSGQ_OFF_ID, msg->id);
    memcpy(msg->text, wire + MSGQ_OFF_TEXT, MSGQ_TEXT_SIZE);
    // Ends the text even if the image was not built by msgq_encode.
    msg->text[MSGQ_TEXT_SIZE - 1] = 0;
    wire_get(wire + MSGQ_OFF_VALUE, msg->value);
    wire_get(wire + MSGQ_OFF_VALUE2, msg->value2);
}
