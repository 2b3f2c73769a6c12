// The message record of the system's one SysV queue and vidrec's wrappers
// around it.  Every module sends through msgq_send (or a small sender of
// its own built on it) and receives its own receiver type with msgq_recv.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "system/system.msgq_ids.h"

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

// Opens (creating when needed) the queue; 1, or 0 with an error line when
// it cannot be opened.
int msgq_init(void);

// Receives one message of type mtype; blocking unless nowait is nonzero.
// Returns the bytes received (MSGQ_MSG_SIZE) or -1.  A signal only repeats
// the receive.  Any other queue error is logged, waited on for 100 ms and
// the queue reopened before -1 is returned, so a caller that loops until
// the result is > 0 never spins.
ssize_t msgq_recv(msgq_msg_t *msg, long mtype, int nowait);

// Discards every message of type mtype already queued; returns 1.
int msgq_flush(long mtype);

// Sends one record without blocking; 0, or -1 when it could not be queued
// (the message is lost; the caller prints its "msgsnd error" line).
int msgq_send(const msgq_msg_t *msg);

// Sends {mtype, id, value, value2} with an empty text; result of msgq_send.
int msgq_send_value(int32_t mtype, int32_t id, int32_t value, int32_t value2);

// Sends an argument-less notice {mtype, id}; a failed send is printed.
// Returns 1.
int app_send_message(int32_t mtype, int32_t id);
