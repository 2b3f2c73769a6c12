/*
 * Keeps each segment's address in an atomic when it is created, so that later readers on other
 * threads get it without a lock.
 */
#include "system/services/shared_segments.h"

#include <atomic>

#include "sysio/tools.h"

namespace {

std::atomic<void *> g_osd{nullptr};
std::atomic<void *> g_lane{nullptr};

}  // namespace

void *create_osd_shm()
{
    g_osd = get_shm(OSD_SHM_KEY, OSD_SHM_SIZE);
    return g_osd;
}

void *create_lane_shm()
{
    g_lane = get_shm(LANE_SHM_KEY, LANE_INFO_SIZE);
    return g_lane;
}

void *osd_shm() { return g_osd; }
void *lane_shm() { return g_lane; }
