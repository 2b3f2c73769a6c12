// simdev snapshot: one still picture of a capture stream through the
// recorder's own still path: the display mux's still-image area, the JPEG
// unit on the board's register window, the file under /mnt/SD0/snapshot.
//   simdev snapshot CHANNEL [--size WxH]
// CHANNEL is the capture stream (0 front, 1 rear, 2 and 3 their
// sub-streams); the size is the recorder's for that stream unless given.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encoder/encoder.video.h"
#include "hal/velko/hal_capture.h"
#include "hal/velko/hal_snapshot.h"
#include "platform/platform.h"
#include "proto/capture_abi.h"
#include "sim/qv_mux_device.h"
#include "sim/sim_board.h"
#include "sim/sim_root.h"
#include "simdev.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"

namespace {

int usage()
{
    fprintf(stderr, "usage: simdev snapshot CHANNEL [--size WxH]\n");
    return 2;
}

// The recorder's parameter table: its board description from the
// program folder, its default settings.
bool recorder_table(encoder_param_t table[ENCODER_PARAM_ROWS])
{
    const std::string app = sim_root() + "/app";
    if (chdir(app.c_str()) != 0 || !device_info_load())
        return false;
    config_set_default();
    EncoderVideoDefaultParam(table);
    return true;
}

void default_table(encoder_param_t table[ENCODER_PARAM_ROWS])
{
    memset(table, 0, sizeof(encoder_param_t) * ENCODER_PARAM_ROWS);
    for (int i = 0; i < ENCODER_PARAM_ROWS; i++) {
        table[i].width = i < 2 ? 1280 : 640;
        table[i].height = i < 2 ? 720 : 360;
    }
}

bool make_card_folder()
{
    char host[512];
    if (plat_map_path("/mnt/SD0/snapshot", host, sizeof host) != 0)
        return false;
    return mkdir(host, 0755) == 0 || access(host, W_OK) == 0;
}

int run(int argc, char **argv)
{
    if (argc != 2 && argc != 4)
        return usage();
    char *end = nullptr;
    const long ch = strtol(argv[1], &end, 10);
    if (*end || ch < 0 || ch >= CAPTURE_STREAMS)
        return usage();
    encoder_param_t table[ENCODER_PARAM_ROWS];
    if (!recorder_table(table))
        default_table(table);
    if (argc == 4) {
        int w = 0, h = 0;
        if (strcmp(argv[2], "--size") != 0 || sscanf(argv[3], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 ||
            w > 1920 || h > 1080)
            return usage();
        table[ch].width = static_cast<uint16_t>(w);
        table[ch].height = static_cast<uint16_t>(h);
    }
    sim_board_attach();
    sim_qv_mux_attach(800, 480, 0);  // the module as the recorder loads it, unless loaded already
    if (!make_card_folder() || hal_capture_init(2, table) != 0 ||
        hal_capture_start(static_cast<int>(ch)) != 0) {
        fprintf(stderr, "simdev: the board's capture or card is not ready (is SIM_ROOT a device root?)\n");
        return 1;
    }
    const int rc = hal_snapshot_take_still(static_cast<int>(ch), table[ch].width, table[ch].height);
    hal_snapshot_deinit();
    hal_capture_close_all();
    if (rc != 0) {
        fprintf(stderr, "simdev: no snapshot of channel %ld\n", ch);
        return 1;
    }
    char path[128];
    hal_snapshot_file_name(static_cast<int>(ch), hal_snapshot_time(), path, sizeof path);
    printf("%s %dx%d\n", path, table[ch].width, table[ch].height);
    return 0;
}

}  // namespace

SIMDEV_COMMAND(snapshot, "snapshot", "CHANNEL [--size WxH]", run);
