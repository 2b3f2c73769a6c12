// The touch panel's report of a finger, a service of the platform seam for
// input that stands in for a finger on the panel (a desktop window's mouse,
// a test's taps): the raw position the panel reports for a finger at a
// screen position.  A backend that stands in for the board registers it;
// the device has none, as its panel reports the real fingers itself.
#pragma once

struct platform_touch_panel_ops {
    // The platform backend this row serves.
    const char *backend;
    // Turns a finger's screen position into the panel's raw report, in
    // place.  Called from any thread.
    void (*report)(int *x, int *y);
};

// The row of the backend in use; null when it has none.
const platform_touch_panel_ops *plat_touch_panel(void);

// A backend library's row, registered while the program starts: 0, or -1
// with errno EEXIST when its backend has one.
int platform_touch_panel_register(const platform_touch_panel_ops *ops);
