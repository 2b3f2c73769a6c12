/*
 * Drives the front sensor and the rear camera chip by echoing values into sysfs attributes, and
 * sends frame rates over the system message queue. Image settings are indexes 0 to 2 into the
 * preset tables below, and an index outside that range leaves its register alone. A sensor
 * configuration on the card can also be streamed to the sensor's device as register records.
 * Several calls sleep between writes, so they hold up the calling thread, the rear power cycle for
 * several seconds.
 */
#include "device_one/camera.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "device_one/board_lines.h"
#include "mms/mmstools.h"
#include "platform/platform.h"
#include "proto/fio_record.h"
#include "proto/msgq_ids.h"
#include "sysio/console.h"
#include "sysio/file_io.h"
#include "sysio/tools.h"
#include "system/services/environment.h"
#include "system/services/system_msgq.h"

const char *const SENSOR_CONFIG_PATH = "/mnt/SD0/NT142.cfg";

namespace {

constexpr const char *kFrontCommand = "/sys/devices/platform/i2c-gpio.2/i2c-2/2-002a/write";
constexpr const char *kFrontRegister = "/sys/devices/platform/i2c-gpio.2/i2c-2/2-002a/reg";
constexpr const char *kRearRegister = "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/reg";
constexpr const char *kRearAlive = "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/alive";
constexpr const char *kRearEnable = "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/enable";
constexpr const char *kReportClear = "/sys/devices/platform/report/clear";
constexpr const char *kRearOutReport = "/sys/devices/platform/report/r_out_enable";
constexpr const char *kRearInReport = "/sys/devices/platform/report/r_in_enable";
constexpr int kFrontInit = 1;
constexpr int kFrontNightVision = 4;
constexpr int kInitTries = 10;
constexpr unsigned kInitRetryMs = 10;
constexpr int kMirrorOn = 10;
constexpr int kMirrorOff = 11;
constexpr unsigned kRearOffMs = 50;
constexpr unsigned kRearOnMs = 2000;
constexpr unsigned kRearChipMs = 5000;

// Front presets, indexed by the setting; 0x3060 is written last, always 4.
struct FrontPreset {
    unsigned reg;
    int values[3];
};
// Values are kept in decimal here but reach the front sensor in hexadecimal: setting 1 picks 18,
// which is sent as 12.
constexpr FrontPreset kNightBright = {0x32FC, {2, 18, 34}};
constexpr FrontPreset kContrast = {0x32F2, {104, 112, 120}};
constexpr FrontPreset kSharpness[] = {{0x3368, {40, 44, 52}}, {0x3369, {44, 48, 56}}, {0x336B, {38, 42, 50}}};
constexpr unsigned kFrontLastRegister = 0x3060;
constexpr int kFrontLastValue = 0x04;
constexpr int kRearBright[] = {63, 0, 192};
constexpr int kRearSharpness[] = {80, 64, 48};
constexpr int kRearNightCommand[] = {1, 2, 3};

// Guards the table lookups. Each preset array has exactly three values, so this range has to
// change along with their length.
bool setting_ok(int setting) { return setting >= 0 && setting <= 2; }

void run(const char *format, ...) __attribute__((format(printf, 1, 2)));
void run(const char *format, ...)
{
    char command[192];
    va_list args;
    va_start(args, format);
    vsnprintf(command, sizeof command, format, args);
    va_end(args);
    plat_system(command);
}

void front_register(unsigned reg, int value)
{
    // The value is printed in hexadecimal without a prefix, so 104 for register 0x32F2 becomes "1
    // 0x32F2 68".
    run("/bin/echo 1 0x%04X %X > %s", reg, value, kFrontRegister);
}

void front_preset(const FrontPreset &preset, int setting)
{
    if (setting_ok(setting))
        front_register(preset.reg, preset.values[setting]);
}

// Unlike the front sensor, the rear chip gets its value in decimal with a closing 1: bright
// setting 2 writes "0x10 192 1". The array reference makes the compiler insist on three values,
// matching the range check.
void rear_register(unsigned reg, const int (&values)[3], int setting)
{
    if (setting_ok(setting))
        run("/bin/echo 0x%02X %d 1 > %s", reg, values[setting], kRearRegister);
}

// The rear camera counts as used while the ignition is on, or at any time if the parking setting
// includes it.
bool rear_in_use() { return Environment::getSysEnv()->parkRearCam || Environment::getSysStatus()->acc; }

// Drops blank lines, lines opening with a comment or section character, and lines that start with
// a space or tab, so an indented register line is ignored.
bool skipped_line(const char *line) { return line[0] == '\0' || strchr("#; [\n\r/\t", line[0]) != nullptr; }

// "register,value" in hexadecimal; false for a line with fewer fields.
bool parse_register_line(char *line, fio_record_t &record)
{
    char *save = nullptr;
    // strtok_r() writes terminators into the line, so the caller's buffer is changed.
    char *reg = strtok_r(line, ",", &save);
    char *value = reg ? strtok_r(nullptr, ",", &save) : nullptr;
    if (!value)
        return false;
    // Base 16 takes digits with or without 0x and stops at the newline, so "0x3060,04" and
    // "3060,4" both give register 0x3060 and value 4. Text that is not hexadecimal gives 0.
    record = {uint32_t(strtoul(reg, nullptr, 16)), uint32_t(strtoul(value, nullptr, 16))};
    return true;
}

}  // namespace

CameraCtrl *CameraCtrl::getInstance()
{
    static CameraCtrl instance;
    return &instance;
}

void CameraCtrl::sendFrontFrameRate()
{
    // Any non-zero setting means 30 frames, zero means 15.
    sendQ(MSGQ_SYSTEM, MSG_UI_SET_FRONT_FPS, Environment::getSysEnv()->frontFps30 ? 30 : 15);
}

void CameraCtrl::sendRearFrameRate()
{
    sendQ(MSGQ_SYSTEM, MSG_UI_SET_REAR_FPS, Environment::getSysEnv()->rearFps30 ? 30 : 15);
}

bool CameraCtrl::hasSensorConfig() { return file_exists(SENSOR_CONFIG_PATH); }

void CameraCtrl::setRearPower(bool on) { board_rear_power(on); }

void CameraCtrl::clearRearAlive() { board_echo(0, kRearAlive); }

void CameraCtrl::setFrontNightMode() { board_echo(kFrontNightVision, kFrontCommand); }

void CameraCtrl::setFrontImage(int nightBright, int contrast, int sharpness)
{
    // One sharpness setting drives three registers. For settings 1, 0 and 2 the writes are
    // 0x32FC=12, 0x32F2=68, 0x3368=34, 0x3369=38 and 0x336B=32, all hexadecimal, then the closing
    // register. That last write is made even if every setting was out of range.
    front_preset(kNightBright, nightBright);
    front_preset(kContrast, contrast);
    for (const FrontPreset &preset : kSharpness)
        front_preset(preset, sharpness);
    front_register(kFrontLastRegister, kFrontLastValue);
}

void CameraCtrl::setRearImage(int bright, int nightBright, int sharpness)
{
    rear_register(0x10, kRearBright, bright);
    rear_register(0x11, kRearSharpness, sharpness);
    // Night brightness goes as a coax command rather than a register write, so a valid setting
    // adds 500 ms to this call.
    if (setting_ok(nightBright))
        board_rear_command(kRearNightCommand[nightBright]);
}

void CameraCtrl::setRearMirror(int mirror) { board_rear_command(mirror ? kMirrorOn : kMirrorOff); }

void CameraCtrl::RPlugOutCheck(bool enable)
{
    if (rear_in_use() && enable) {
        INFO("Mux Rear Camera Out Clear");
        // The clear is written before reporting is enabled, and is left out when reporting is
        // being switched off.
        board_echo(1, kReportClear);
        INFO("Mux Rear Camera Report Enable");
        board_echo(1, kRearOutReport);
    } else {
        board_echo(0, kRearOutReport);
    }
}

void CameraCtrl::RPlugInCheck(bool enable)
{
    if (rear_in_use()) {
        // With the rear camera in use, the report and the chip's own check are switched together.
        board_echo(enable ? 1 : 0, kRearInReport);
        board_echo(enable ? 1 : 0, REAR_CHECK_ATTRIBUTE);
    } else {
        board_echo(0, kRearOutReport);
    }
}

void CameraCtrl::rearReportsOff()
{
    RPlugOutCheck(false);
    RPlugInCheck(false);
}

bool CameraCtrl::isRearConnected() { return board_rear_connected(); }

int CameraCtrl::Init(int mode)
{
    if (mode == 1) {
        // Mode 1 only reads the rear chip's enable attribute and discards the text. The 0 returned
        // here is not a failure, unlike the 0 at the end.
        run("/bin/cat %s", kRearEnable);
        return 0;
    }
    for (int loop = 0; loop < kInitTries; loop++) {
        // Writes the start command and reads the same attribute back; a value of 1 confirms it.
        // The buffer is zeroed, so a read that delivers nothing parses as 0 and counts as a failed
        // try. Ten failures add about 100 ms of sleep before 0 is returned.
        board_echo(kFrontInit, kFrontCommand);
        char text[16] = {};
        read_sysfs(kFrontCommand, text, sizeof text);
        unsigned long value = strtoul(text, nullptr, 16);
        if (value == 1) {
            INFO("SET SUCCESS loop:%d", loop);
            return 1;
        }
        ERROR_LINE("SET FAIL: SYS_INITFCAMERAGET : 0x%lX", value);
        msleep(kInitRetryMs);
    }
    return 0;
}

bool CameraCtrl::FDevelop()
{
    // The device is opened first, but its failure doesn't stop the run: the file is still parsed
    // and only the writes are skipped. The result therefore speaks for the file alone.
    int port = plat_open(FIO_PATH, O_WRONLY);
    FILE *file = plat_fopen(SENSOR_CONFIG_PATH, "r");
    if (!file) {
        ERROR_LINE("\n%s Open Failure\n\n", SENSOR_CONFIG_PATH);
        if (port >= 0)
            plat_close(port);
        return false;
    }
    INFO("Open Success : %s", SENSOR_CONFIG_PATH);
    char line[256];
    while (fgets(line, sizeof line, file)) {
        fio_record_t record{};
        if (skipped_line(line) || !parse_register_line(line, record))
            continue;
        uint8_t bytes[FIO_RECORD_SIZE];
        // The record is packed into bytes first, so what the device receives does not depend on
        // the struct's padding.
        fio_record_put(bytes, record);
        if (port >= 0)
            plat_write(port, bytes, sizeof bytes);
    }
    // fgets() returns null both at the end of the file and on an error, so the error flag decides,
    // and it must be read before the file is closed.
    const bool whole = !ferror(file);
    if (!whole)
        ERROR_LINE("Reading : %s Error", SENSOR_CONFIG_PATH);
    fclose(file);
    if (port >= 0)
        plat_close(port);
    return whole;
}

void CameraCtrl::rearPowerCycle()
{
    const SysEnv &env = *Environment::getSysEnv();
    // The settings are sent again after the restart, and only once the chip has had its waits. The
    // sleeps add up to 50 + 2000 + 5000 = 7050 ms, plus 500 ms each for the night brightness and
    // mirror commands, so about 8 seconds in all.
    setRearPower(false);
    msleep(kRearOffMs);
    setRearPower(true);
    msleep(kRearOnMs);
    Init(1);
    msleep(kRearChipMs);
    setRearImage(env.rearBright, env.rearNightBright, env.rearSharpness);
    setRearMirror(env.rearMirror);
}
