// vidrec's wrappers around the system's one SysV queue; the record and the
// ids are the ones dashui uses.  Every module sends through msgq_send (or a
// small sender of its own built on it) and receives its own receiver type
// with msgq_recv.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "proto/msgq_record.h"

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
