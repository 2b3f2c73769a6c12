// The LCD picture, a service of the platform seam for a GUI that shows the
// video under its colour key where no panel composes it (a desktop window,
// screenshots).  A backend that stands in for the board registers it; the
// device has none, as its display hardware shows the video under the key.
#pragma once

#include <cstdint>

struct platform_lcd_picture_ops {
    // The platform backend this row serves.
    const char *backend;
    // Copies the latest picture scaled to width x height as 0xAARRGGBB;
    // false while there is no complete picture.  Called from any thread.
    bool (*read)(uint32_t *argb, int width, int height);
};

// The row of the backend in use; null when it has none.
const platform_lcd_picture_ops *plat_lcd_picture(void);

// A backend library's row, registered while the program starts: 0, or -1
// with errno EEXIST when its backend has one.
int platform_lcd_picture_register(const platform_lcd_picture_ops *ops);
