// The simulated display mux module: /dev/qv_mux, /dev/fbrefresh and
// /proc/mux_message served by the module's own core on a software display
// controller (the build the recorder pairs with, 1920x1080 still buffers).
#pragma once

#include <cstdint>
#include <vector>

// Serves the module's device paths in this process: they fail to open
// (ENODEV) while the module is not loaded here, except the refresh device
// of a module another process of the board loaded, which takes requests.
void sim_qv_mux_register();

// Loads the module with its parameters and starts its threads and timer.
// Returns 0, or -1
// when the module is already loaded or its load fails.
int sim_qv_mux_attach(int lcd_width, int lcd_height, int cvbs_gui);

// Unloads the module; the device files then fail to open (ENODEV).
void sim_qv_mux_detach();

// The simulated capture driver or decoder handing one YUV 4:2:0 planar
// picture (Y, then Cb, then Cr) to the module's frame hook: channels 2 and
// 3 are the live front and rear cameras, 0 and 1 playback.  false when the
// module is not loaded or the picture is refused.
bool sim_qv_mux_push_frame(int channel, const uint8_t *yuv420, int width, int height);

// The simulated capture driver's still request for a channel (the stream
// number): the picture goes into that channel's still-image buffer with
// the snapshot crop and size the module holds; false when the module is
// not loaded or the picture is refused.
bool sim_qv_mux_push_still(int channel, const uint8_t *yuv420, int width, int height);

// What the LCD shows now, as RGB24 rows in the viewer's landscape
// orientation; false when the module is not loaded or no video is shown.
bool sim_qv_mux_lcd_picture(std::vector<uint8_t> &rgb, int &width, int &height);
