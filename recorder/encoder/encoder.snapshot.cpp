// The snapshot module: request, capture dispatch, thread and buffers.
#include "encoder/encoder.snapshot.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/qva_malloc.h"
#include "base/system.log.h"
#include "hal/velko/hal_snapshot.h"
#include "system/core/system.msgq.h"

#define LOG_MODULE "encoder/encoder.snapshot.c"

namespace {

// index is the slot the next store writes. It may rest at SNAPSHOT_RING_SLOTS after the last slot
// is filled, because the wrap to 0 waits for the next store.
struct snapshot_ring_t {
    int32_t index;
    int32_t length[SNAPSHOT_RING_SLOTS];
    uint8_t slot[SNAPSHOT_RING_SLOTS][SNAPSHOT_SLOT_SIZE];
};
// 4 bytes of index, 15 * 4 of lengths and 15 * 40960 of slots: 4 + 60 + 614400 = 614464, so there
// is no padding.
static_assert(sizeof(snapshot_ring_t) == 614464);

struct snapshot_state_t {
    int32_t busy;
    int32_t run;
    pthread_t thread;
    int thread_started;
    uint8_t *copy;
    int32_t copy_length;
    snapshot_ring_t *rings[2];
};

snapshot_state_t snapshot;

int send_to_thread(int32_t id)
{
    msgq_msg_t msg{};
    msg.mtype = MSGQ_SNAPSHOT;
    msg.id = id;
    int rc = msgq_send(&msg);
    if (rc != 0)
        vlog_at(LOG_ALERT, "[%s:%d] msgsnd error : %s\n", strerror(errno));
    return rc;
}

void *t_proc_jpeg_snapshot_loop(void *)
{
    vlog_thread_start("t_proc_jpeg_snapshot_loop");
    msgq_flush(MSGQ_SNAPSHOT);
    // run is read again only after a receive returns. That is why EncoderSnapshotDeinit clears run
    // and then sends a quit message, whose id needs no case of its own here.
    while (snapshot.run) {
        msgq_msg_t msg{};
        if (msgq_recv(&msg, MSGQ_SNAPSHOT, 0) > 0 && msg.id == MSG_SNAPSHOT_TAKE)
            EncoderSnapshotTake(0, msg.value);
    }
    return nullptr;
}

// The pointers are nulled as well as freed because the copy, store and query functions take a null
// pointer to mean that there is no buffer.
void free_buffers(void)
{
    QVA_FREE(snapshot.copy);
    snapshot.copy = nullptr;
    snapshot.copy_length = 0;
    for (snapshot_ring_t *&ring : snapshot.rings) {
        QVA_FREE(ring);
        ring = nullptr;
    }
}

snapshot_ring_t *ring_of(int ring) { return ring == 0 || ring == 1 ? snapshot.rings[ring] : nullptr; }

}  // namespace

int EncoderSnapshotTake(int kind, int value)
{
    snapshot.busy = 1;
    if (EncoderSnapshotCapture(kind, value) == 1)
        snapshot.busy = 0;
    return 0;
}

// This system's dispatch offers a capture function for neither kind.
int EncoderSnapshotCapture(int, int) { return 0; }

int EncoderSnapshotBusy(void) { return snapshot.busy; }

int EncoderSnapshotInit(void)
{
    if (hal_snapshot_open() != 0)
        return 0;
    snapshot.copy = static_cast<uint8_t *>(QVA_MALLOC(SNAPSHOT_COPY_SIZE));
    for (snapshot_ring_t *&ring : snapshot.rings) {
        ring = static_cast<snapshot_ring_t *>(QVA_MALLOC(sizeof(snapshot_ring_t)));
        // A failed allocation does not stop the start-up: the ring stays null, stores into it are
        // ignored and queries answer -1.
        if (ring)
            memset(ring, 0, sizeof *ring);
    }
    // Must be set before the thread exists, or the loop could read 0 and end at once.
    snapshot.run = 1;
    snapshot.thread_started =
        pthread_create(&snapshot.thread, nullptr, t_proc_jpeg_snapshot_loop, nullptr) == 0;
    if (!snapshot.thread_started)
        vlog_at(LOG_ERR, "[%s:%d] cannot start t_proc_jpeg_snapshot_loop\n");
    return 1;
}

int EncoderSnapshotDeinit(void)
{
    // The order matters: run goes to 0 before the message that wakes the loop, and the join comes
    // before the buffers are freed.
    snapshot.run = 0;
    EncoderSnapshotQuit();
    if (snapshot.thread_started)
        pthread_join(snapshot.thread, nullptr);
    snapshot.thread_started = 0;
    free_buffers();
    return 1;
}

int EncoderSnapshotRequest(void) { return send_to_thread(MSG_SNAPSHOT_TAKE); }

int EncoderSnapshotQuit(void) { return send_to_thread(MSG_SNAPSHOT_QUIT); }

int EncoderSnapshotCopy(const uint8_t *data, int32_t length)
{
    // A length of exactly SNAPSHOT_COPY_SIZE still fits. A refused copy leaves the earlier data
    // and its length in place.
    if (!snapshot.copy || !data || length <= 0 || length > SNAPSHOT_COPY_SIZE)
        return 0;
    memcpy(snapshot.copy, data, static_cast<size_t>(length));
    snapshot.copy_length = length;
    return 1;
}

int32_t EncoderSnapshotCopyLength(void) { return snapshot.copy_length; }

int EncoderSnapshotStoreUnit(int ring, const uint8_t *data, int32_t length)
{
    snapshot_ring_t *r = ring_of(ring);
    if (!r || !data || length < 0 || length > SNAPSHOT_SLOT_SIZE)
        return 0;
    // After slot 14 is filled index is 15; it becomes 0 here, so the oldest unit is the one
    // overwritten.
    if (r->index >= SNAPSHOT_RING_SLOTS || r->index < 0)
        r->index = 0;
    memcpy(r->slot[r->index], data, static_cast<size_t>(length));
    r->length[r->index] = length;
    r->index++;
    return 0;
}

int EncoderSnapshotRingIndex(int ring)
{
    const snapshot_ring_t *r = ring_of(ring);
    return r ? r->index : -1;
}

int32_t EncoderSnapshotRingLength(int ring, int slot)
{
    const snapshot_ring_t *r = ring_of(ring);
    return r && slot >= 0 && slot < SNAPSHOT_RING_SLOTS ? r->length[slot] : -1;
}

int EncoderSnapshotReportUnsupported(int count)
{
    for (int i = 0; i < count; i++)
        vlog_at(LOG_ERR, "[%s:%d] Unsupported Capture Function\n");
    return 1;
}
