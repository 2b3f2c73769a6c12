/*
 * Hands the framework a callback reading the platform's LCD picture; without a framebuffer or
 * picture, nothing is connected.
 */
#include "gui/live/live_video.h"

#include <cstdint>

#include "mms/mmsfb.h"
#include "platform/platform_lcd_picture.h"

void live_connect_video()
{
    const platform_lcd_picture_ops *lcd = plat_lcd_picture();
    if (!mmsfb || !lcd)
        return;
    mmsfb->setVideoSource(
        [lcd](uint32_t *argb, int width, int height) { return lcd->read(argb, width, height); });
}
