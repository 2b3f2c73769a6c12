/*
 * Turns the stored settings into the strings the information screen puts on its widgets. The name
 * table and the returned array share one index, InfoWidget, so a caller pairs them by position.
 * Values that select a table row or an image pass through sysenv_valid_or_default before they are
 * used.
 */
#include "gui/info_menu/info_contents.h"

#include <cstdio>

// One name for each InfoWidget value, in the same order; an entry left out would shift the later
// names and leave a null pointer at the end.
const std::array<const char *, INFO_WIDGETS> INFO_WIDGET_NAMES{
    "f_cam_res", "f_cam_frame", "r_cam_res", "r_cam_frame", "speaker", "led",
    "m_drv_nor", "m_prk_mot",   "m_drv_evt", "m_prk_lap",   "version",
};

namespace {

constexpr const char *kResolution = "1280x720p";
constexpr const char *kLedImageBase = "share/images/info/led_status";
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 4;

const char *const kSpeaker[] = {"OFF", "Volume 1", "Volume 2", "Volume 3", "Volume 4"};

// Percent of the card by split preset: normal driving, parking motion,
// driving event, parking time-lapse (the labels' order).
const int kShares[][4] = {
    {20, 40, 30, 10}, {30, 20, 30, 20}, {40, 30, 20, 10}, {50, 20, 10, 20}, {50, 30, 10, 10}};

std::string formatted(const char *format, int value)
{
    char text[128];
    snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::array<std::string, INFO_WIDGETS> info_contents(const SysEnv &env)
{
    std::array<std::string, INFO_WIDGETS> out;
    out[INFO_FRONT_RES] = kResolution;
    out[INFO_FRONT_FPS] = env.frontFps30 ? "30" : "15";
    out[INFO_REAR_RES] = kResolution;
    out[INFO_REAR_FPS] = env.rearFps30 ? "30" : "15";
    // Each table has a row for every value of its word's range.
    out[INFO_SPEAKER] = kSpeaker[sysenv_valid_or_default(&SysEnv::speakerVolume, env.speakerVolume)];
    // A valid frontLed of 2 gives "share/images/info/led_status_02.png".
    out[INFO_LED] = std::string(kLedImageBase) +
                    formatted("_%02d.png", int(sysenv_valid_or_default(&SysEnv::frontLed, env.frontLed)));
    // A valid cardSplit of 2 gives "40", "30", "20" and "10". The loop below needs the four
    // INFO_SHARE values to stay consecutive and in column order.
    const int *shares = kShares[sysenv_valid_or_default(&SysEnv::cardSplit, env.cardSplit)];
    for (size_t i = 0; i < 4; ++i)
        out[INFO_SHARE_NORMAL + i] = formatted("%2d", shares[i]);
    char version[32];
    // The minor number is padded to three digits, so 1 and 4 read "ver 1.004".
    snprintf(version, sizeof version, "ver %d.%03d", kVersionMajor, kVersionMinor);
    out[INFO_VERSION] = version;
    return out;
}
