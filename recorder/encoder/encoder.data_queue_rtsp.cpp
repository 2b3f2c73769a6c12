// The copy of the video units for the outside streaming server, in shared
// memory 1234.  The server reads it without a lock, so every unit is
// published by the ring rules: reclaim, bytes, Q-Unit, header.
#include <pthread.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstring>

#include "base/qva_time.h"
#include "base/system.log.h"
#include "encoder/encoder.data_queue.h"
#include "encoder/encoder.data_queue_state.h"
#include "encoder/encoder.fsh.h"
#include "system/core/system.wdt.h"

// Keeps a second copy of encoded video in a shared memory ring, each unit a freshly built header
// followed by its payload. Init attaches and clears the segment and resets the ring, pushes then
// append under one mutex, and close detaches. A non-null segment pointer marks the copy as open,
// and pushes fail without it.
#define LOG_MODULE "encoder/encoder.data_queue_rtsp.c"

namespace {

constexpr int VPUSH_WDT_TICKS = 2;

struct rtsp_copy_t {
    uint8_t *segment;
    dq_layout_t ring;
    pthread_mutex_t lock;
};

rtsp_copy_t rtsp;

}  // namespace

void data_queue_rtsp_init(void)
{
    run_system_command("/nand1/rtsp_server_velko &");
    msleep_select(1000);
    void *segment = data_queue_shm_attach(RTSP_QUEUE_SHM_KEY, RTSP_QUEUE_SHM_SIZE);
    if (!segment) {
        vlog_at(LOG_ERR, "%s:%d: rtsp:ERROR __init_repository_rtsp()!\n");
        return;
    }
    memset(segment, 0, RTSP_QUEUE_SHM_SIZE);
    auto *base = static_cast<uint8_t *>(segment);
    // The header takes the 24 bytes from 0x1400000 to 0x1400018, which leaves the last 200000
    // bytes of the segment for the Q-Units.
    rtsp.ring = {base, RTSP_RING_START, RTSP_HEADER_OFFSET, RTSP_HEADER_OFFSET, RTSP_QUNIT_OFFSET};
    dq_producer_reset(rtsp.ring, RTSP_END_OFFSET);
    pthread_mutex_init(&rtsp.lock, nullptr);
    // Set last, because push takes this pointer as the sign that ring and lock are ready.
    rtsp.segment = base;
    vlog(LOG_INFO, "\n>>>>>> rtsp:DATA QUEUE INIT <<<<<<\n\n");
}

void data_queue_rtsp_close(void)
{
    if (!rtsp.segment)
        return;
    shmdt(rtsp.segment);
    pthread_mutex_destroy(&rtsp.lock);
    // Clearing the pointer as well makes later pushes return 0 and a second close do nothing.
    rtsp = rtsp_copy_t{};
}

int data_queue_push_rtsp(const uint8_t *payload, uint32_t length, int ch, int codectype, int vop, int res,
                         int fps, const struct timeval *time)
{
    if (!payload || !time || !rtsp.segment)
        return 0;
    if (length > FSH_MAX_VL) {
        vlog_fn(LOG_ERR, "%s:%d: rtsp: unit of %u bytes is too long for the copy\n", length);
        return 0;
    }
    uint8_t header[FSH_SIZE];
    // Advances the channel's sequence number outside the lock, so calls must come from one thread;
    // a push that fails after this leaves a gap in the numbers.
    fsh_build_video(header, ch, length, res, fps, codectype, vop, time);
    dq_unit_parts_t parts{{header, payload, nullptr}, {FSH_SIZE, length, 0}, 0, 0};
    pthread_mutex_lock(&rtsp.lock);
    wdt_enter_critical_section(CRITICAL_SECTION_ENCODER_VPUSH, VPUSH_WDT_TICKS);
    int id = dq_producer_push(rtsp.ring, parts);
    wdt_leave_critical_section(CRITICAL_SECTION_ENCODER_VPUSH);
    pthread_mutex_unlock(&rtsp.lock);
    return id >= 0 ? 1 : 0;
}

// The HLS copy is never created.
int data_queue_push_hls(const uint8_t *, uint32_t, int, int, int, int, int, const struct timeval *)
{
    return 0;
}
