/*
 * Runs the pass at least once: the dark check comes after it and the pause.
 */
#include "m3/final_frames.h"

#include <unistd.h>

#include <cstdio>

#include "mms/mmstools.h"
#include "platform/platform.h"
#include "sysio/console.h"

void repeat_until_dark(const std::function<void()> &pass, unsigned pauseMs)
{
    for (;;) {
        pass();
        msleep(pauseMs);
        if (plat_board_dark()) {
            INFO("the board is dark");
            // _exit() does not flush stdio.
            fflush(stdout);
            _exit(0);
        }
    }
}
