// What a run of the whole system leaves in SysV IPC under the test's key
// offset: the programs' queue, the second queue both programs create, and
// the two shared-memory segments.
#pragma once

#include <sys/msg.h>
#include <sys/shm.h>

#include "platform/platform.h"

inline void remove_board_ipc()
{
    for (int key : {4753, 8888}) {
        int queue = plat_msgget(key, 0);
        if (queue >= 0)
            msgctl(queue, IPC_RMID, nullptr);
    }
    for (int key : {1577, 1588}) {
        int segment = plat_shmget(key, 0, 0);
        if (segment >= 0)
            shmctl(segment, IPC_RMID, nullptr);
    }
}
