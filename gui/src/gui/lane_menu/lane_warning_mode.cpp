/*
 * Turns the on flag and speed preset into one mode number, logging an out-of-range preset before
 * replacing it.
 */
#include "gui/lane_menu/lane_warning_mode.h"

#include "sysio/console.h"

int32_t ldws_warning_mode(int32_t on, int32_t speedPreset)
{
    if (!on)
        return 0;
    if (speedPreset < 0 || speedPreset >= LDWS_SPEED_PRESETS) {
        ERROR_LINE("lane speed preset %d out of range, preset 0 sent", int(speedPreset));
        return 1;
    }
    return speedPreset + 1;
}
