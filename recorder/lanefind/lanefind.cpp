// The lane thread: waits for the mux and the first axis settings, then
// paces itself by the lane image's ready flag.
#include "lanefind/lanefind.h"

#include <pthread.h>

#include <new>

#include "base/qva_malloc.h"
#include "base/qva_time.h"
#include "base/system.log.h"
#include "hal/velko/hal_capture.h"
#include "lanefind/lanefind.detector.h"
#include "platform/platform.h"
#include "proto/msgq_ids.h"
#include "qv_mux/qv_mux_abi.h"
#include "record/manager/record.manager.h"
#include "system/core/system.msgq.h"
#include "system/core/system.shm.h"

#define LOG_MODULE "lanefind/lanefind.c"

namespace {

constexpr unsigned int IDLE_MS = 1000;
constexpr unsigned int AXIS_MS = 30;
constexpr unsigned int FRAME_MS = 35;
constexpr unsigned int NOT_READY_MS = 25;
constexpr double HOUGH_RHO = 2.0;
constexpr double HOUGH_THETA = 3.14159 / 180;

struct lane_thread_t {
    lanefind_t lf;
    lanefind_image_t img;
    uint8_t *segment;  // the GUI's record, or null when it made none
};

lane_thread_t *lane;

void publish(const lane_info_t *info)
{
    if (lane->segment)
        lane_info_encode(info, lane->segment);
}

void send(int32_t mtype, int32_t id, int32_t value)
{
    if (msgq_send_value(mtype, id, value, 0) != 0)
        vlog_at(LOG_ALERT, "%s:%d::msgsnd error : \n");
}

bool detector_enabled(const sys_config_t *c)
{
    return (c->ldws_mode != 0 || c->ldws_autocalib != 0) && !is_record_hold() &&
           (record_get_system_mode() & SYSTEM_MODE_MASK) != SYSTEM_MODE_PARKING;
}

bool image_ready()
{
    int ready = 0;
    return plat_ioctl(hal_capture_mux_fd(), IOCTL_GET_MUX_ALGO_READY, &ready) == 0 && ready != 0;
}

// One pass of the loop; returns how long to sleep.
unsigned int lane_pass(lanefind_t *lf)
{
    if (!detector_enabled(lf->config))
        return IDLE_MS;
    if (lf->config->ldws_reaxis != 0) {
        lanefind_reset_axis(lf, true);
        return AXIS_MS;
    }
    if (!image_ready())
        return NOT_READY_MS;
    lanefind_process_frame(lf, hal_capture_mux_map(), get_msec_clock());
    plat_ioctl(hal_capture_mux_fd(), IOCTL_CLR_MUX_ALGO_READY, nullptr);
    return FRAME_MS;
}

void *t_lanefind_check(void *)
{
    vlog_thread_start("t_lanefind_check");
    lane->segment = static_cast<uint8_t *>(get_shm(LANE_SHM_KEY, LANE_INFO_SIZE));
    lanefind_t *lf = &lane->lf;
    while (hal_capture_mux_fd() < 0 || !hal_capture_mux_map())
        msleep_select(IDLE_MS);
    // The GUI's start-up handshake ends with the lane settings applied.
    while (lf->config->ldws_reaxis == 0)
        msleep_select(IDLE_MS);
    lanefind_build_tables(&lane->img, HOUGH_RHO, HOUGH_THETA);
    for (;;)
        msleep_select(lane_pass(lf));
}

}  // namespace

int init_lanefind(void)
{
    // Zeroed in place: the record, the flags and the work images.
    lane = new (QVA_MALLOC(sizeof(lane_thread_t))) lane_thread_t{};
    lanefind_init(&lane->lf, &lane->img, get_system_config(), {publish, send});
    pthread_t thread;
    if (pthread_create(&thread, nullptr, t_lanefind_check, nullptr) != 0) {
        vlog(LOG_ERR, "Error. Create Lanefind Check Thread~!!\n");
        QVA_FREE(lane);
        lane = nullptr;
        return -1;
    }
    pthread_detach(thread);
    vlog(LOG_INFO, "+---------------------------------------+\n");
    vlog(LOG_INFO, "|   Create LaneFind Check Thread.       |\n");
    vlog(LOG_INFO, "+---------------------------------------+\n");
    return 0;
}
