/*
 * Turns a recording state into writes to the four LEDs, taking the values from a table row per
 * element type. state_ holds the last pattern, and a repeated request returns before writing.
 * Settings given to setConfig are only stored, so they show at the next change of pattern.
 */
#include "device_one/led_ctrl.h"

#include "device_one/board_lines.h"

namespace {

constexpr const char *kRun = "/sys/devices/platform/mavo-gpio/run";
constexpr const char *kStatus = "/sys/devices/platform/mavo-gpio/status";
constexpr const char *kRing = "/sys/devices/platform/mavo-gpio/ring";
constexpr const char *kRingMode = "/sys/devices/platform/mavo-gpio/mode";
constexpr int kNone = -1;

// One row per element type 0..7.
struct ElementType {
    int lamp;  // run and status: 0 off, 1 on, else the blink period
    int ring;  // kNone: not written
    int ringMode;
    int rearCommand;  // kNone: only the rear chip's closing 0
};
constexpr ElementType kTypes[] = {
    {0, 0, kNone, 14},   {0, 2, 500, 15},     {0, 2, 250, 16},     {0, 1, 250, 15},
    {500, kNone, 0, 15}, {250, kNone, 0, 15}, {125, kNone, 0, 15}, {1, 2, 100000, kNone},
};

void lamp(const char *path, int type) { board_echo(kTypes[type].lamp, path); }

void ring(int type)
{
    // A skipped write leaves the line at whatever the previous pattern set.
    if (kTypes[type].ring != kNone)
        board_echo(kTypes[type].ring, kRing);
    if (kTypes[type].ringMode != kNone)
        board_echo(kTypes[type].ringMode, kRingMode);
}

void rear(int type) { board_rear_command(kTypes[type].rearCommand); }

// Reverses the scale: 0 gives 2, 1 gives 1, 2 gives 0. The result later serves as a table row, so
// it must stay within the table.
int preset(int setting, int current) { return setting >= 0 && setting <= 2 ? 2 - setting : current; }

}  // namespace

void LedCtrl::setConfig(int front, int, int rear)
{
    frontDrive_ = frontPark_ = preset(front, frontDrive_);
    rearDrive_ = rearPark_ = preset(rear, rearDrive_);
}

void LedCtrl::setRecording()
{
    if (state_ == 6)
        return;
    state_ = 6;
    lamp(kRun, 7);
    lamp(kStatus, 0);
    ring(0);
    rear(0);
}

void LedCtrl::setAllOn()
{
    if (state_ == 5)
        return;
    state_ = 5;
    lamp(kRun, 7);
    lamp(kStatus, 7);
    ring(7);
    rear(7);
}

void LedCtrl::setStopped(int mode)
{
    const uint8_t state = mode == 1 ? 3 : 4;
    if (state_ == state)
        return;
    state_ = state;
    // Row 7 is steady on, row 4 blinks with period 500.
    lamp(kRun, mode == 1 ? 7 : 4);
    lamp(kStatus, 4);
    // Any preset but 0 gives the same ring row here; its exact value matters only in event
    // recording.
    ring(frontDrive_ != 0 ? 3 : 0);
    rear(rearDrive_ != 0 ? 1 : 0);
}

void LedCtrl::setEventRecording(int mode)
{
    const bool drive = mode == 1;
    const uint8_t state = drive ? 1 : 2;
    if (state_ == state)
        return;
    state_ = state;
    // The preset itself is the row: setting 0 became 2, which writes 2 to the ring and 250 to its
    // mode.
    ring(drive ? frontDrive_ : frontPark_);
    rear(drive ? rearDrive_ : rearPark_);
    lamp(kRun, drive ? 7 : 4);
    lamp(kStatus, 5);
}
