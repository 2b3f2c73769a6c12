// SysV IPC with the system's keys.  The queue's records carry a 32-bit
// mtype; where the host kernel's mtype is a wider long, the record is
// re-laid at the seam so the rest of the record keeps its byte offsets.
#include "platform/platform.h"

#include <sys/msg.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kWireTypeSize = sizeof(int32_t);
constexpr size_t kMaxBody = 256;

struct host_msg {
    long mtype;
    char body[kMaxBody];
};

}  // namespace

int plat_msgget(key_t key, int flags) { return ::msgget(plat_ipc_key(key), flags); }

int plat_shmget(key_t key, size_t size, int flags) { return ::shmget(plat_ipc_key(key), size, flags); }

int plat_msgsnd(int qid, const void *record, size_t record_len, int flags)
{
    if (record_len < kWireTypeSize || record_len - kWireTypeSize > kMaxBody) {
        errno = EINVAL;
        return -1;
    }
    host_msg msg{};
    int32_t type = 0;
    memcpy(&type, record, kWireTypeSize);
    msg.mtype = type;
    memcpy(msg.body, static_cast<const char *>(record) + kWireTypeSize, record_len - kWireTypeSize);
    return ::msgsnd(qid, &msg, record_len - kWireTypeSize, flags);
}

ssize_t plat_msgrcv(int qid, void *record, size_t record_len, long type, int flags)
{
    if (record_len < kWireTypeSize || record_len - kWireTypeSize > kMaxBody) {
        errno = EINVAL;
        return -1;
    }
    host_msg msg{};
    ssize_t got = ::msgrcv(qid, &msg, record_len - kWireTypeSize, type, flags);
    if (got < 0)
        return got;
    auto wire_type = static_cast<int32_t>(msg.mtype);
    memcpy(record, &wire_type, kWireTypeSize);
    memcpy(static_cast<char *>(record) + kWireTypeSize, msg.body, static_cast<size_t>(got));
    return got;
}
