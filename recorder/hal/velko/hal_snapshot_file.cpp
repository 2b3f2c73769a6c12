// The snapshot file on the card, named after the capture time in UTC.
// Written under a temporary name and renamed, so a file of the final name
// is always whole.
#include <cstdio>
#include <ctime>

#include "base/system.log.h"
#include "hal/velko/hal_snapshot.h"
#include "platform/platform.h"

// Builds the snapshot's name from its capture time and stores the encoded picture under it. Data
// goes to a ".part" file first, and only a complete write followed by a successful close leads to
// the rename; any failure after opening removes the partial file.
#define LOG_MODULE "hal/velko/hal_capture.c"

void hal_snapshot_file_name(int channel, time_t taken, char *out, size_t size)
{
    struct tm utc {};
    gmtime_r(&taken, &utc);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 202401.
    snprintf(out, size, "/mnt/SD0/%s/ch%d_0000_%04d%02d%02d_%02d%02d%02d_000_0_S.jpg", "snapshot", channel,
             utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

int hal_snapshot_write_file(int channel, time_t taken, const uint8_t *data, int length)
{
    if (!taken) {
        vlog_at(LOG_ERR, "[%s:%d] time info is NULL\n");
        return -1;
    }
    char path[128], partial[136], host_path[512], host_partial[512];
    hal_snapshot_file_name(channel, taken, path, sizeof path);
    snprintf(partial, sizeof partial, "%s.part", path);
    vlog_at(LOG_INFO, "[%s:%d] file_path : %s\n", path);
    // rename and remove need host paths while plat_fopen takes the board's path, so both forms are
    // prepared before anything is created.
    const bool named = data && length > 0 && plat_map_path(path, host_path, sizeof host_path) == 0 &&
                       plat_map_path(partial, host_partial, sizeof host_partial) == 0;
    FILE *file = named ? plat_fopen(partial, "wb") : nullptr;
    if (!file) {
        vlog(LOG_ERR, "jpeg open error\n");
        return -1;
    }
    size_t written = fwrite(data, 1, static_cast<size_t>(length), file);
    // Buffered data may reach the card only at the close, so its result counts as much as the byte
    // count.
    bool closed = fclose(file) == 0;
    if (written != static_cast<size_t>(length) || !closed || rename(host_partial, host_path) != 0) {
        vlog_at(LOG_ERR, "[%s:%d] Fail. write jpeg size:%d, ret size:%d\n", length,
                static_cast<int>(written));
        remove(host_partial);
        return -1;
    }
    vlog_at(LOG_INFO, "[%s:%d] Success. write jpeg size:%d, header size:%d\n", length, length);
    return 0;
}
