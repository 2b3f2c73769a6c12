/*
 * Passes each GPS summary and g-sensor reading on to the capture layer, then stores a copy under a
 * mutex for later readers. One lock guards both copies and their flags, so a reader gets a whole
 * set of values and never a mix of two hand-overs. The flags tell a real reading from the initial
 * zeros.
 */
#include "event/event.capture_link.h"

#include <mutex>

#include "event/event.gps.h"
#include "hal/velko/hal_capture.h"

namespace {

std::mutex link_lock;
gps_info_t last_gps{};
float last_gsensor[3] = {};
bool gps_handed = false;
bool gsensor_handed = false;

}  // namespace

void gps_hand_to_capture(const gps_info_t *info)
{
    const capture_gps_fix_t fix = {info->lat_dir,  info->lon_dir,   info->reserved, info->speed,
                                   info->latitude, info->longitude, info->year,     info->month,
                                   info->day,      info->hour,      info->min,      info->sec};
    // The capture call is made before the lock is taken, so link_lock covers the local copy alone.
    hal_capture_set_gps_info(&fix);
    std::lock_guard<std::mutex> hold(link_lock);
    last_gps = *info;
    gps_handed = true;
}

void gsensor_hand_to_capture(float x, float y, float z)
{
    hal_capture_set_gsensor_info(x, y, z);
    std::lock_guard<std::mutex> hold(link_lock);
    last_gsensor[0] = x;
    last_gsensor[1] = y;
    last_gsensor[2] = z;
    gsensor_handed = true;
}

int capture_link_last_gps(gps_info_t *out)
{
    // The copy is made even when nothing was handed over; only the return value tells whether it
    // means anything.
    std::lock_guard<std::mutex> hold(link_lock);
    *out = last_gps;
    return gps_handed ? 1 : 0;
}

int capture_link_last_gsensor(float out[3])
{
    std::lock_guard<std::mutex> hold(link_lock);
    for (int axis = 0; axis < 3; ++axis)
        out[axis] = last_gsensor[axis];
    return gsensor_handed ? 1 : 0;
}

void capture_link_forget(void)
{
    std::lock_guard<std::mutex> hold(link_lock);
    last_gps = {};
    gps_handed = false;
    gsensor_handed = false;
}
