/*
 * Builds the paths of the calibration screen's images and the list of files it uses. Paths are put
 * together in calib_image, which joins the folder and a bare name; tyre_image feeds it a name
 * formatted from the offset. calib_screen_images returns bare names, so a caller has to pass each
 * one through calib_image to get a path.
 */
#include "gui/lane_calib/calib_ldws_images.h"

#include <cstdio>

const char *const CALIB_DIALOGS[7] = {
    "share/script/cldws/top.xml",    "share/script/cldws/body.xml",   "share/script/cldws/bottom.xml",
    "share/script/cldws/vanish.xml", "share/script/cldws/bonnet.xml", "share/script/cldws/ltire.xml",
    "share/script/cldws/rtire.xml",
};
const char *const CALIB_IMAGE_DIR = "share/images/cldws";

namespace {

std::string tyre_file(int offset)
{
    // Room for the widest int as well: 4 + 11 + 6 characters and the terminator make 22. Offset 3
    // gives "tire03_n.png", offset 10 "tire10_n.png".
    char file[32];
    std::snprintf(file, sizeof file, "tire%02d_n.png", offset);
    return file;
}

}  // namespace

std::string calib_image(const std::string &file) { return std::string(CALIB_IMAGE_DIR) + "/" + file; }

std::string tyre_image(int offset) { return calib_image(tyre_file(offset)); }

const std::vector<std::string> &calib_screen_images()
{
    // Filled once, on the first call; the returned reference stays valid until the program ends.
    static const std::vector<std::string> files = [] {
        std::vector<std::string> list = {
            "bline_n.png", "bline_p.png",    "bottom_sub.png", "cancel_n.png", "cancel_p.png",
            "down_n.png",  "down_p.png",     "horizontal.png", "left_n.png",   "left_p.png",
            "ltire_n.png", "ltire_p.png",    "narrow_n.png",   "narrow_p.png", "pos_n.png",
            "pos_p.png",   "position-n.png", "position-p.png", "rec_n.png",    "rec_p.png",
            "right_n.png", "right_p.png",    "rtire_n.png",    "rtire_p.png",
        };
        // Uses the same formatter as tyre_image, so the listed names cannot drift from the
        // requested ones.
        for (int offset = 0; offset <= 10; ++offset)
            list.push_back(tyre_file(offset));
        for (const char *file :
             {"tire_n.png",       "tire_p.png",     "top_auto.png",   "top_bonnet.png",
              "top_guide.png",    "top_horiz.png",  "top_l_tire.png", "top_line.png",
              "top_man.png",      "top_r_tire.png", "top_sens.png",   "top_sens_complete.png",
              "top_tire_pos.png", "topbar.png",     "up_n.png",       "up_p.png",
              "vline_n.png",      "vline_p.png",    "wide_n.png",     "wide_p.png",
              "width_n.png",      "width_p.png"})
            list.push_back(file);
        return list;
    }();
    return files;
}
