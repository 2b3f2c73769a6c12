/*
 * Finds the LCD picture table whose backend name equals the current platform's name, or null when
 * no registered table matches.
 */
#include "platform/platform_lcd_picture.h"

#include "platform/platform.h"
#include "platform_rows.h"

namespace {

platform_rows<platform_lcd_picture_ops, &platform_lcd_picture_ops::backend> rows;

}  // namespace

const platform_lcd_picture_ops *plat_lcd_picture(void) { return rows.find(platform_current()->name); }

int platform_lcd_picture_register(const platform_lcd_picture_ops *ops) { return rows.add(ops); }
