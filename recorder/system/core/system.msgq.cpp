// vidrec's side of the message queue: the wrappers around the SysV calls.
#include "system/core/system.msgq.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/system.log.h"
#include "platform/platform.h"

#define LOG_MODULE "system/system.msgq.c"

namespace {

constexpr long RECOVER_WAIT_NS = 100L * 1000 * 1000;

struct msgq_state {
    std::atomic<int> qid{-1};
    std::atomic<bool> failing{false};  // an error is being recovered; log it once
};

msgq_state msgq;

int open_queue(void)
{
    int qid = plat_msgget(MSGQ_KEY, IPC_CREAT | 0666);
    if (qid < 0)
        return -1;
    msgq.qid = qid;
    return qid;
}

// A queue error other than a signal: report it once per run of failures,
// wait so a looping receiver does not spin, and reopen the queue in case
// it was removed behind our back.
void recover_queue(const char *op, int err)
{
    if (!msgq.failing.exchange(true))
        vlog_at(LOG_ALERT, COLOR_RED "[%s:%d] %s on queue %d failed: %s; reopening\33[0m\n", op, MSGQ_KEY,
                strerror(err));
    struct timespec wait = {0, RECOVER_WAIT_NS};
    nanosleep(&wait, nullptr);
    open_queue();
}

void queue_ok(void)
{
    if (msgq.failing.exchange(false))
        vlog_at(LOG_ALERT, "[%s:%d] queue %d works again\n", MSGQ_KEY);
}

// Module threads started before msgq_init (the microphone's) open the
// queue on their first use instead of failing on an unopened one.
int queue_id(void)
{
    int qid = msgq.qid;
    return qid >= 0 ? qid : open_queue();
}

// One raw receive: the payload size, or -1 with errno (EINTR repeated).
ssize_t receive_wire(uint8_t wire[MSGQ_WIRE_SIZE], long mtype, int flags)
{
    ssize_t n;
    do {
        memset(wire, 0, MSGQ_WIRE_SIZE);
        // MSG_NOERROR: an oversized foreign message is cut, not left
        // blocking the head of the queue for ever.
        n = plat_msgrcv(queue_id(), wire, MSGQ_WIRE_SIZE, mtype, flags | MSG_NOERROR);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

int msgq_init(void)
{
    if (open_queue() < 0) {
        vlog_at(LOG_ALERT, COLOR_RED "[%s:%d] cannot open message queue %d: %s\33[0m\n", MSGQ_KEY,
                strerror(errno));
        return 0;
    }
    return 1;
}

ssize_t msgq_recv(msgq_msg_t *msg, long mtype, int nowait)
{
    uint8_t wire[MSGQ_WIRE_SIZE];
    ssize_t n = receive_wire(wire, mtype, nowait ? IPC_NOWAIT : 0);
    if (n < 0) {
        if (errno != ENOMSG)
            recover_queue("msgrcv", errno);
        return -1;
    }
    queue_ok();
    if (static_cast<size_t>(n) != MSGQ_MSG_SIZE) {
        vlog_at(LOG_ALERT, COLOR_RED "[%s:%d] dropped a %zd-byte message for %ld (expected %zu)\33[0m\n", n,
                mtype, MSGQ_MSG_SIZE);
        return -1;
    }
    msgq_decode(wire, msg);
    return n;
}

int msgq_flush(long mtype)
{
    uint8_t wire[MSGQ_WIRE_SIZE];
    while (receive_wire(wire, mtype, IPC_NOWAIT) >= 0) {
    }
    return 1;
}

int msgq_send(const msgq_msg_t *msg)
{
    uint8_t wire[MSGQ_WIRE_SIZE];
    msgq_encode(msg, wire);
    if (plat_msgsnd(queue_id(), wire, MSGQ_WIRE_SIZE, IPC_NOWAIT) == 0)
        return 0;
    // A queue that vanished is reopened for the next sender; this message
    // is lost like one sent to a full queue.
    if (errno == EIDRM || errno == EINVAL)
        open_queue();
    return -1;
}

int msgq_send_value(int32_t mtype, int32_t id, int32_t value, int32_t value2)
{
    msgq_msg_t msg{};
    msg.mtype = mtype;
    msg.id = id;
    msg.value = value;
    msg.value2 = value2;
    return msgq_send(&msg);
}

int app_send_message(int32_t mtype, int32_t id)
{
    if (msgq_send_value(mtype, id, 0, 0) < 0)
        vlog_as(LOG_ALERT, "system/system.app.c", "%s:%d::msgsnd error : \n");
    return 1;
}
