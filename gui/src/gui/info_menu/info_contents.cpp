#include "gui/info_menu/info_contents.h"

#include <cstdio>
#include <iterator>

const std::array<const char *, INFO_WIDGETS> INFO_WIDGET_NAMES{
    "f_cam_res", "f_cam_frame", "r_cam_res", "r_cam_frame", "speaker", "led",
    "m_drv_nor", "m_prk_mot",   "m_drv_evt", "m_prk_lap",   "version",
};

namespace {

constexpr const char *kResolution = "1280x720p";
constexpr const char *kLedImageBase = "share/images/info/led_status";
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 4;
constexpr int32_t kLedSettings = 3;

const char *const kSpeaker[] = {"OFF", "Volume 1", "Volume 2", "Volume 3", "Volume 4"};

// Percent of the card by split preset: normal driving, parking motion,
// driving event, parking time-lapse (the labels' order).
const int kShares[][4] = {
    {20, 40, 30, 10}, {30, 20, 30, 20}, {40, 30, 20, 10}, {50, 20, 10, 20}, {50, 30, 10, 10}};

int32_t row(int32_t value, int32_t count, int32_t fallback)
{
    return value >= 0 && value < count ? value : fallback;
}

std::string formatted(const char *format, int value)
{
    char text[128];
    snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::array<std::string, INFO_WIDGETS> info_contents(const SysEnv &env)
{
    const SysEnv defaults;
    std::array<std::string, INFO_WIDGETS> out;
    out[INFO_FRONT_RES] = kResolution;
    out[INFO_FRONT_FPS] = env.frontFps30 ? "30" : "15";
    out[INFO_REAR_RES] = kResolution;
    out[INFO_REAR_FPS] = env.rearFps30 ? "30" : "15";
    out[INFO_SPEAKER] =
        kSpeaker[row(env.speakerVolume, int32_t(std::size(kSpeaker)), defaults.speakerVolume)];
    out[INFO_LED] = std::string(kLedImageBase) +
                    formatted("_%02d.png", int(row(env.frontLed, kLedSettings, defaults.frontLed)));
    const int *shares = kShares[row(env.cardSplit, int32_t(std::size(kShares)), defaults.cardSplit)];
    for (size_t i = 0; i < 4; ++i)
        out[INFO_SHARE_NORMAL + i] = formatted("%2d", shares[i]);
    char version[32];
    snprintf(version, sizeof version, "ver %d.%03d", kVersionMajor, kVersionMinor);
    out[INFO_VERSION] = version;
    return out;
}
