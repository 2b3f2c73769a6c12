/*
 * Attaches and detaches System V shared memory; without IPC_CREAT a missing key is an error and no
 * segment is made.
 */
#include "system/core/system.shm.h"

#include <sys/shm.h>

#include "base/system.log.h"
#include "platform/platform.h"

void *get_shm(int key, size_t size)
{
    int id = plat_shmget(key, size, 0666);
    if (id < 0) {
        vlog_fn(LOG_ERR, "%s:%d: shmget Error\n");
        return nullptr;
    }
    void *address = shmat(id, nullptr, 0);
    // shmat reports failure as address -1, which becomes null for the caller.
    if (address == reinterpret_cast<void *>(-1)) {
        vlog_fn(LOG_ERR, "%s:%d: shmat Error\n");
        return nullptr;
    }
    return address;
}

void put_shm(void *address)
{
    if (shmdt(address) != 0)
        vlog(LOG_ALERT, "Could not close memory segment.\n");
}
