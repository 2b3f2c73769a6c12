// vidrec: the recorder daemon.  Started by the GUI as "./bin/vidrec".
#include "base/system.log.h"
#include "disk/disk.manager.h"
#include "encoder/encoder.overlay.h"
#include "encoder/encoder.video.h"
#include "event/event.manager.h"
#include "event/event.motion.h"
#include "lanefind/lanefind.h"
#include "lanefind/lanefind.voice.h"
#include "playback/playback.manager.h"
#include "record/manager/record.manager.h"
#include "system/app/system.app.h"
#include "system/app/system.manager.h"
#include "system/app/system.signal.h"
#include "system/core/system.msgq.h"

#include <cstdio>

int main()
{
    // Whole lines even into a pipe or file, so they never splice into the
    // GUI's lines on a shared console.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    run_system_command("/bin/echo  10000 > /proc/sys/vm/vfs_cache_pressure\n");
    run_system_command("/bin/echo noop > /sys/block/mmcblk0/queue/scheduler");
    run_system_command("/bin/echo 1000  > /proc/sys/vm/dirty_expire_centisecs\n");
    run_system_command("/bin/echo  200  > /proc/sys/vm/dirty_writeback_centisecs\n");
    signal_register_cleanup(system_signal_cleanup);
    signal_register_shutdown(system_shutdown_request);
    // The one place a failed start-up ends the process: each step has
    // printed why.
    if (!system_init())
        return 1;
    init_disk_manager();
    motion_install_encoder_peers();
    const int encoder = EncoderInit();
    if (encoder <= 0)
        return encoder < 0 ? 1 : 0;
    init_recoding();
    init_overlay_manager();
    init_event_manager();
    init_playback();
    run_system_command("/bin/echo d > /proc/mux_message");
    init_lanefind();
    init_play_audio_manager();
    app_send_message(MSGQ_UI, MSG_UI_RECORDER_INITIALIZE);
    return AppStart();
}
