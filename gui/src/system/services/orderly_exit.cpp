/*
 * Asks the recorder to power off through its queue, or by SIGTERM when no queue is set or the send
 * fails.
 */
#include "system/services/orderly_exit.h"

#include <sys/ipc.h>
#include <unistd.h>

#include <csignal>

#include "platform/platform.h"
#include "system/services/environment.h"
#include "system/services/msgq_record.h"

std::atomic<pid_t> recorderPid{0};

namespace {

std::atomic<int> g_queueId{-1};
std::atomic<bool> g_requested{false};
// Composed before any signal can ask for it.
uint8_t g_powerOff[MSGQ_RECORD_SIZE];

}  // namespace

void orderly_exit_set_queue(int queueId)
{
    MsgqRecord record;
    record.mtype = MSGQ_SYSTEM;
    record.id = MSG_POWER_OFF;
    msgq_record_encode(record, g_powerOff);
    // Stored last, so a request that sees the queue id also finds the record composed.
    g_queueId = queueId;
}

void orderly_exit_request()
{
    if (g_requested.exchange(true))
        _exit(0);
    Environment::getSysStatus()->exitExpected = 1;
    pid_t pid = recorderPid.load();
    if (pid <= 0)
        _exit(0);
    int queue = g_queueId.load();
    // IPC_NOWAIT makes a full queue fail at once instead of blocking a signal handler.
    if (queue < 0 || plat_msgsnd(queue, g_powerOff, MSGQ_RECORD_SIZE, IPC_NOWAIT) != 0)
        kill(pid, SIGTERM);
}

bool orderly_exit_requested() { return g_requested; }
