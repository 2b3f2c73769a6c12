// The calibration screen's dialogs and the images it loads from its own
// folder, released when it closes.
#pragma once

#include <string>
#include <vector>

// top, body, bottom, vanish, bonnet, ltire, rtire: the order they load in.
extern const char *const CALIB_DIALOGS[7];
extern const char *const CALIB_IMAGE_DIR;  // "share/images/cldws"

// "share/images/cldws/" + file.
std::string calib_image(const std::string &file);
// The tyre mark image of an offset 0..10: "share/images/cldws/tire%02d_n.png".
std::string tyre_image(int offset);
const std::vector<std::string> &calib_screen_images();
