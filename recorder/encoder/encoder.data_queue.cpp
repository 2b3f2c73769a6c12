// Encoder data queue: set-up, readers, the wait for new units and the
// elapsed time since the last mode change.
#include "encoder/encoder.data_queue.h"

#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>

#include "base/qva_malloc.h"
#include "base/qva_time.h"
#include "base/system.log.h"
#include "encoder/encoder.data_queue_state.h"
#include "hal/velko/hal_encoder.h"
#include "platform/platform.h"

// Maps the encoder's ring into memory and manages the readers that pop from it, each with its own
// position. The shared state hangs off dq: data_queue_init publishes the queue pointer once the
// map and the locks are ready, and the reader calls here treat a null pointer as a closed queue.
// list_lock covers the opening and closing of reader slots, while wait_lock lets many readers
// share one wait in the device. A separate thread steps the elapsed-time counter, which starts
// over whenever the mode flips between parking and normal.
#define LOG_MODULE "encoder/encoder.data_queue.c"

data_queue_module_t dq;

namespace {

constexpr int WAIT_TIMEOUT_MS = 100;
constexpr uint32_t ELAPSE_STEP_MS = 800;
constexpr uint32_t ELAPSE_MAX_MS = 50000;
constexpr uint32_t ELAPSE_NAP_MS = 50;

void *t_check_elapse_time(void *)
{
    vlog_thread_start("ThreadProcCheckElapseTime");
    while (dq.elapse_run.load()) {
        // Short naps, so that closing the queue does not wait a whole step.
        for (uint32_t slept = 0; slept < ELAPSE_STEP_MS && dq.elapse_run.load(); slept += ELAPSE_NAP_MS)
            msleep_select(ELAPSE_NAP_MS);
        // The run flag may have been cleared during the naps, so it is tested again. Without a
        // status source the counter stands still.
        if (dq.elapse_run.load() && dq.status.load())
            data_queue_elapse_step(dq_system_status());
    }
    return nullptr;
}

void init_wait(data_queue_t *q)
{
    pthread_mutex_init(&q->list_lock, nullptr);
    pthread_mutex_init(&q->wait_lock, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // data_queue_wait takes its deadline from the same clock; with the default real-time clock the
    // two would not match and the timeout would be wrong.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&q->wait_cond, &attr);
    pthread_condattr_destroy(&attr);
}

// Null for a closed queue, an id out of range or a free slot, so callers need only one test.
pop_queue_t *reader(data_queue_t *q, int id)
{
    return q && id >= 0 && id < DATA_QUEUE_READERS ? q->pop[id] : nullptr;
}

}  // namespace

uint32_t dq_system_status(void)
{
    // Loaded once into a local, so a source replaced by null between the test and the call does no
    // harm. No source gives 0, which has no parking bit.
    uint32_t (*status)(void) = dq.status.load();
    return status ? status() : 0;
}

void ThreadProcCheckElapseTime(void)
{
    dq.last_mode_parking = 0;
    dq.elapse_msec = 0;
    // Must be set before the thread starts, or its loop could end at once.
    dq.elapse_run = true;
    pthread_create(&dq.elapse_thread, nullptr, t_check_elapse_time, nullptr);
}

// Adds a nominal 800 ms per call rather than measuring a clock. A mode change uses up its step:
// the counter goes to 0 and nothing is added. The cap takes effect at step 63, where 49600 + 800 =
// 50400 becomes 50000.
void data_queue_elapse_step(uint32_t status)
{
    int parking = (status & DQ_SYSTEM_MODE_PARKING) ? 1 : 0;
    if (parking != dq.last_mode_parking) {
        dq.last_mode_parking = parking;
        dq.elapse_msec = 0;
        vlog(LOG_INFO, "[%s:%s] NOW, %s, changed:%d, elapse:%u\n", LOG_MODULE, __func__,
             parking ? "SYSTEM_MODE_PARKING" : "SYSTEM_MODE_NORMAL", 1, dq.elapse_msec.load());
        return;
    }
    uint32_t next = dq.elapse_msec + ELAPSE_STEP_MS;
    dq.elapse_msec = next > ELAPSE_MAX_MS ? ELAPSE_MAX_MS : next;
}

// Returns 1 on success, and 0 when a queue is already open, the descriptor is negative or the map
// fails. After a failed map dq.queue is still null, so the call can be repeated.
int data_queue_init(int network_enable, int encoder_fd, int pre_event_sec)
{
    if (dq.queue || encoder_fd < 0)
        return 0;
    dq.network_enable = network_enable;
    dq.encoder_fd = encoder_fd;
    dq.pre_event_sec = pre_event_sec;
    auto *q = static_cast<data_queue_t *>(QVA_MALLOC(sizeof(data_queue_t)));
    void *map = plat_mmap(nullptr, DQ_MAP_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, encoder_fd, 0);
    if (map == MAP_FAILED) {
        vlog_at(LOG_ERR, "%s:%d: ERROR __init_repository()!\n");
        QVA_FREE(q);
        return 0;
    }
    q->map = static_cast<uint8_t *>(map);
    q->map_len = DQ_MAP_SIZE;
    q->ring = dq_main_layout(q->map);
    vlog(LOG_INFO, ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> MMAP ENC QUEUE OK :%d\n ",
         static_cast<int>(DQ_MAP_SIZE));
    init_wait(q);
    // Published only now, because other threads take a non-null pointer as leave to use the ring
    // and the locks.
    dq.queue = q;
    vlog(LOG_INFO, "\n>>>>>> DATA QUEUE INIT <<<<<<\n\n");
    ThreadProcCheckElapseTime();
    if (network_enable == 1)
        data_queue_rtsp_init();
    return 1;
}

// Readers must have stopped popping and waiting before this call, since their slots, the map and
// the locks all go away. The elapse thread is joined first, which takes about one 50 ms nap rather
// than a whole step.
void data_queue_close(void)
{
    data_queue_t *q = dq.queue;
    if (!q)
        return;
    dq.elapse_run = false;
    pthread_join(dq.elapse_thread, nullptr);
    data_queue_rtsp_close();
    dq.queue = nullptr;
    for (pop_queue_t *&r : q->pop) {
        if (r)
            QVA_FREE(r);
        r = nullptr;
    }
    plat_munmap(q->map, q->map_len);
    pthread_cond_destroy(&q->wait_cond);
    pthread_mutex_destroy(&q->wait_lock);
    pthread_mutex_destroy(&q->list_lock);
    QVA_FREE(q);
    vlog(LOG_INFO, "\n>>>>>> DATA QUEUE CLOSEED <<<<<<\n\n");
}

void *data_queue_shm_attach(key_t key, size_t size)
{
    // Without IPC_EXCL an existing segment with this key is joined instead of refused.
    int id = plat_shmget(key, size, IPC_CREAT | 0666);
    if (id < 0) {
        vlog(LOG_ALERT, "%s: %s\n", ">> shmget failed : ", strerror(errno));
        return nullptr;
    }
    void *area = shmat(id, nullptr, 0);
    // shmat reports failure as -1 cast to a pointer, not as null.
    if (area == reinterpret_cast<void *>(-1)) {
        vlog(LOG_ALERT, "%s: %s\n", ">> shmat failed : ", strerror(errno));
        return nullptr;
    }
    vlog_at(LOG_INFO, "%s:%d: >>>>>>>>>>>>>>>>>>>>>>>>>>> Shared Memory Alloc OK: key:%d, size:%d\n",
            static_cast<int>(key), static_cast<int>(size));
    return area;
}

// Gives out the lowest free slot number as the reader id, or -1 when the queue is closed or all
// slots are taken. The lock spans the search and the assignment, so two callers cannot get the
// same slot.
int data_queue_pop_open(uint32_t channel_mask)
{
    data_queue_t *q = dq.queue;
    if (!q)
        return -1;
    pthread_mutex_lock(&q->list_lock);
    int id = 0;
    while (id < DATA_QUEUE_READERS && q->pop[id])
        id++;
    if (id == DATA_QUEUE_READERS) {
        pthread_mutex_unlock(&q->list_lock);
        return -1;
    }
    auto *r = static_cast<pop_queue_t *>(QVA_MALLOC(sizeof(pop_queue_t)));
    r->session = static_cast<uint8_t>(id);
    r->channel_mask = channel_mask;
    // Begins at the producer's current push id, with the same flag raised that
    // data_queue_pop_reset uses.
    r->pop_qid = static_cast<uint16_t>(dq_header_get(q->ring, DQH_PUSH_ID));
    r->reset = 1;
    q->pop[id] = r;
    q->pop_count++;
    pthread_mutex_unlock(&q->list_lock);
    vlog_fn(LOG_INFO, ">>>>>> [%s:%d]Create New Pop queue: id:%d, channel :%#x <<<<<<\n", id, channel_mask);
    return id;
}

// The id must not be used afterwards: the next open may give the same number to another reader.
// Closing a free slot returns 0.
int data_queue_pop_close(int id)
{
    data_queue_t *q = dq.queue;
    if (!reader(q, id))
        return 0;
    pthread_mutex_lock(&q->list_lock);
    QVA_FREE(q->pop[id]);
    q->pop[id] = nullptr;
    q->pop_count--;
    pthread_mutex_unlock(&q->list_lock);
    vlog_fn(LOG_INFO, ">>>>>> [%s:%d] Close Pop queue: id:%d <<<<<<\n", id);
    return 1;
}

int data_queue_pop_reset(int id)
{
    pop_queue_t *r = reader(dq.queue, id);
    if (!r)
        return 0;
    // Only raises the flag; pop_qid does not move here.
    r->reset = 1;
    vlog_fn(LOG_INFO, "%s:%d >> data_queue_pop_reset :%d\n", id);
    return 1;
}

uint16_t data_queue_get_pop_id(int id)
{
    pop_queue_t *r = reader(dq.queue, id);
    return r ? r->pop_qid : 0;
}

int data_queue_get_gap_percent(void) { return dq.gap_percent.load(); }

// One thread waits in the device; the others sleep on the condition.  Both
// give up after about 100 ms, so a stopped encoder never holds a reader.
void data_queue_wait(void)
{
    data_queue_t *q = dq.queue;
    if (!q)
        return;
    pthread_mutex_lock(&q->wait_lock);
    // With three readers the count runs 1, 2, 3: the first waits in the device, the other two on
    // the condition. Sleepers never count themselves out; the first one sets the count to 0 for
    // all, and the next caller takes over the device wait.
    if (++dq.waiters == 1) {
        // Released during the device wait, so that other readers can get in and sleep on the
        // condition.
        pthread_mutex_unlock(&q->wait_lock);
        // A timeout has already used up its time, but other errors may return at once; the sleep
        // keeps callers from spinning on them.
        if (hal_encoder_wait_data() != 0 && errno != ETIMEDOUT)
            msleep_select(WAIT_TIMEOUT_MS);
        pthread_mutex_lock(&q->wait_lock);
        pthread_cond_broadcast(&q->wait_cond);
        dq.waiters = 0;
    } else {
        struct timespec until {};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += WAIT_TIMEOUT_MS * 1000000L;
        // tv_nsec must stay below one second or the timed wait is refused: 950000000 + 100000000
        // becomes one more second and 50000000 ns.
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec++;
            until.tv_nsec -= 1000000000L;
        }
        // Not looped on a condition, so it may return on a wake-up, a timeout or for no reason;
        // callers must look at the ring again.
        pthread_cond_timedwait(&q->wait_cond, &q->wait_lock, &until);
    }
    pthread_mutex_unlock(&q->wait_lock);
}

uint32_t after_changemode_get_elapse_msec(void) { return dq.elapse_msec.load(); }

int __after_changemode_get_elapse_time(void)
{
    uint32_t msec = dq.elapse_msec.load();
    // Whole seconds, rounded down: 800 ms gives 0 and 1600 ms gives 1.
    int sec = static_cast<int>(msec / 1000);
    vlog(LOG_INFO, "[%s] after mode was changed, get elapse time : %d(%u) sec\n", __func__, sec, msec);
    return sec;
}

void data_queue_set_status_source(uint32_t (*status)(void)) { dq.status = status; }

void data_queue_set_audio_units(int units_per_sec) { dq.audio_units = units_per_sec; }

// Units per second, at two blocks per unit and rounded down at each division: 22050 * 2 / 2048
// gives 21, and halved 10. A block size of 0 or less returns 0 instead of dividing by it.
int data_queue_audio_units_per_sec(int sample_rate, int bits, int block_bytes)
{
    if (block_bytes <= 0)
        return 0;
    return sample_rate * (bits / 8) / block_bytes / 2;
}
