// The 80-byte record of the system's one SysV message queue, as vidrec,
// dashui and the simulated board send and receive it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "proto/msgq_ids.h"

constexpr int MSGQ_KEY = 4753;

// One message.  Held as a plain struct; msgq_encode/msgq_decode give its
// 80-byte little-endian image.
struct msgq_msg_t {
    int32_t mtype;   // 0: receiver number (the SysV message type)
    int32_t id;      // 4: message id
    char text[64];   // 8: NUL-terminated; only MSG_UI_PLAYER_START uses it
    int32_t value;   // 72: the argument
    int32_t value2;  // 76: second argument (record manager ids only)
};

constexpr size_t MSGQ_WIRE_SIZE = 80;                               // whole record
constexpr size_t MSGQ_MSG_SIZE = MSGQ_WIRE_SIZE - sizeof(int32_t);  // SysV size, without mtype
constexpr size_t MSGQ_OFF_MTYPE = 0;
constexpr size_t MSGQ_OFF_ID = 4;
constexpr size_t MSGQ_OFF_TEXT = 8;
constexpr size_t MSGQ_TEXT_SIZE = 64;
constexpr size_t MSGQ_OFF_VALUE = 72;
constexpr size_t MSGQ_OFF_VALUE2 = 76;

// The text always leaves with a terminator: a longer string is cut to 63
// characters.
void msgq_encode(const msgq_msg_t *msg, uint8_t wire[MSGQ_WIRE_SIZE]);
// A text without terminator from a peer is cut at 63 characters.
void msgq_decode(const uint8_t wire[MSGQ_WIRE_SIZE], msgq_msg_t *msg);
