/*
 * Loads the device description file into one shared device_info and answers questions about it,
 * next to helpers for kernel modules and sysfs files. device_info_load has to run before the
 * getters return anything useful; it parses the file section by section and then derives the
 * camera count from the two enable flags. Numbers outside their range and sizes the encoder table
 * lacks are logged and replaced, whereas a missing section or a version below 100 rejects the
 * file. The sysfs helpers keep no state and work without a loaded description.
 */
#include "system/core/system.device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/system.log.h"
#include "platform/platform.h"
#include "system/core/system.fcfg.h"
#include "system/core/system.resolution.h"

#define LOG_MODULE "system/system.device.c"
#define REAR_CAMERA_CHECK "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/check"

// Stays 1 until device_info_load succeeds, after which it is 0, 1 or 2 according to the enabled
// cameras.
uint8_t MAX_CAMERA_CHANNEL = 1;

// Turns the count into 1 or 2, so callers get at least one camera even when the description
// enables none.
int recorded_cameras(void) { return MAX_CAMERA_CHANNEL >= 2 ? 2 : 1; }

namespace {

constexpr long DEVICE_MAX_FPS = 30;

// Filled in place by device_info_load, and get_device_info hands out its address, so a later load
// changes what holders of that pointer see.
device_info_t device_info;

// Each of these must be present, even for a camera that is disabled, or parse_open_file rejects
// the description.
const char *const kSections[] = {"DEVICE_INFO", "FRONT_CAMERA", "REAR_CAMERA", "NETWORK"};

// A number of the description within the range its field and the system
// take; a value outside is a clear line and the fallback (0 unless the
// field has a better one), never a truncated field.
long read_number(const char *section, const char *key, fcfg_t *reader, long min, long max, long fallback = 0)
{
    long value = fcfg_get_int(section, key, reader);
    // Both ends are inclusive. A maxFrameRate of 60 is outside 1..30 and becomes its fallback 30;
    // a sensorType of 300 is outside 0..255 and becomes 0, where a plain cast would have stored
    // 44.
    if (value >= min && value <= max)
        return value;
    vlog(LOG_ERR, "<\"%s:%s\" = %ld is out of range %ld..%ld, using %ld>\n", section, key, value, min, max,
         fallback);
    return fallback;
}

uint8_t read_u8(const char *section, const char *key, fcfg_t *reader)
{
    return static_cast<uint8_t>(read_number(section, key, reader, 0, UINT8_MAX));
}

// One of the sizes of the encoder's resolution table (with and without PAL).
bool supported_size(long width, long height)
{
    encoder_size_t size{0, 0};
    // The table's length is not known here: the loop runs until the lookup refuses an index.
    for (int index = 0; EncoderGetResolutionSize(&size, index, 0); index++) {
        encoder_size_t pal{0, 0};
        EncoderGetResolutionSize(&pal, index, 1);
        // Width and height must come from the same variant of the entry, so the plain width
        // combined with the PAL height does not count as supported.
        if ((size.width == width && size.height == height) || (pal.width == width && pal.height == height))
            return true;
    }
    return false;
}

// A resolution word: two indices of the resolution table, low half first.
uint32_t read_resolution(const char *section, const char *key, fcfg_t *reader)
{
    long value = read_number(section, key, reader, 0, UINT32_MAX);
    // Both halves have to name an entry, or the whole word is dropped. For example 0x00030001
    // holds index 1 in the low half and index 3 in the high half. The size is only a place for the
    // lookup's output and is not used.
    encoder_size_t size{0, 0};
    if (EncoderGetResolutionSize(&size, static_cast<int>(value & 0xFFFF), 0) &&
        EncoderGetResolutionSize(&size, static_cast<int>(value >> 16), 0))
        return static_cast<uint32_t>(value);
    vlog(LOG_ERR, "<\"%s:%s\" = %#lx names no supported resolution, using 0>\n", section, key, value);
    return 0;
}

// A width and height pair that is no supported size takes the fallback's.
void check_size(const char *section, const char *what, uint16_t &width, uint16_t &height, int fw, int fh)
{
    if (supported_size(width, height))
        return;
    vlog(LOG_ERR, "<\"%s\" %s %ux%u is not a supported size, using %dx%d>\n", section, what, width, height,
         fw, fh);
    width = static_cast<uint16_t>(fw);
    height = static_cast<uint16_t>(fh);
}

// The caller must set cam.enable first, because it decides whether the sizes are checked at the
// end.
void read_camera(const char *section, camera_info_t &cam, fcfg_t *reader, bool rear)
{
    cam.sensorType = read_u8(section, "sensorType", reader);
    cam.width = static_cast<uint16_t>(read_number(section, "width", reader, 0, UINT16_MAX));
    cam.height = static_cast<uint16_t>(read_number(section, "height", reader, 0, UINT16_MAX));
    // The fallback is the highest rate and not 0, since 0 lies outside the range accepted for this
    // field.
    cam.maxFrameRate = static_cast<uint16_t>(
        read_number(section, "maxFrameRate", reader, 1, DEVICE_MAX_FPS, DEVICE_MAX_FPS));
    cam.supportResolution0 = read_resolution(section, "supportResolution0", reader);
    cam.supportResolution1 = read_resolution(section, "supportResolution1", reader);
    cam.supportResolution2 = read_resolution(section, "supportResolution2", reader);
    cam.supportSubstream = read_u8(section, "supportSubstream", reader);
    cam.subWidth = static_cast<uint16_t>(read_number(section, "subWidth", reader, 0, UINT16_MAX));
    cam.subHeight = static_cast<uint16_t>(read_number(section, "subHeight", reader, 0, UINT16_MAX));
    cam.sedes = read_u8(section, "sedes", reader);
    if (rear)
        cam.loadSenDependBoard = read_u8(section, "loadSenDependBoard", reader);
    // A disabled camera keeps its sizes as read, even if the table doesn't list them.
    if (!cam.enable)
        return;
    // A camera in use records at a size of the resolution table: its
    // default record resolution's size stands in for a bad capture size,
    // the capture size for a bad sub-stream size.
    encoder_size_t fallback{0, 0};
    // read_resolution has already reduced supportResolution0 to a word with valid indices or to 0,
    // so the low half can be used as an index directly.
    EncoderGetResolutionSize(&fallback, static_cast<int>(cam.supportResolution0 & 0xFFFF), 0);
    // This has to come before the sub-stream check, which falls back on the capture size and must
    // see the corrected one.
    check_size(section, "capture size", cam.width, cam.height, fallback.width, fallback.height);
    check_size(section, "sub-stream size", cam.subWidth, cam.subHeight, cam.width, cam.height);
}

void read_device_section(device_info_t *info, fcfg_t *reader)
{
    const char *s = "DEVICE_INFO";
    // The buffer starts zeroed and is offered one byte short, which reserves its last byte for the
    // terminator. A missing name is logged but doesn't stop the parse. The name matters beyond
    // this file: stored configurations are matched against it.
    char name[sizeof info->modelName] = {};
    if (fcfg_get_string(s, "modelName", name, sizeof name - 1, reader) != 1)
        vlog(LOG_ERR, "<\"%s:%s:%d\" is not exist!>\n", s, "modelName", -1);
    memcpy(info->modelName, name, sizeof name);
    info->mainChip = read_u8(s, "mainChip", reader);
    info->gSensor = read_u8(s, "gSensor", reader);
    info->GPS = read_u8(s, "GPS", reader);
    info->keyPad = read_u8(s, "keyPad", reader);
    info->liveDisplay = read_u8(s, "liveDisplay", reader);
    info->useDetectRearCam = read_u8(s, "useDetectRearCam", reader);
    info->autoBacklightOn = read_u8(s, "autoBacklightOn", reader);
}

int parse_open_file(device_info_t *info, fcfg_t *reader)
{
    for (const char *section : kSections) {
        if (!fcfg_has_section(section, reader)) {
            vlog(LOG_ERR, "ERROR:: no section found! :%s\n", section);
            return 0;
        }
    }
    info->version = static_cast<int32_t>(read_number("DEVICE_INFO", "version", reader, 0, INT32_MAX));
    // Version 100 is the lowest accepted. A value that is out of range was turned into 0 by
    // read_number and is therefore refused here too.
    if (info->version <= 99) {
        vlog_at(LOG_ERR, "%s::%d >> ERROR!! DEVICE INFO FILE VERSION MISSMATCH!!\n");
        return 0;
    }
    read_device_section(info, reader);
    // A disabled front camera is skipped and keeps its initial values, while the rear section is
    // read whether or not it is enabled.
    info->front.enable = read_u8("FRONT_CAMERA", "enable", reader);
    if (info->front.enable)
        read_camera("FRONT_CAMERA", info->front, reader, false);
    info->rear.enable = read_u8("REAR_CAMERA", "enable", reader);
    read_camera("REAR_CAMERA", info->rear, reader, true);
    info->network.enable = static_cast<uint8_t>(read_number("NETWORK", "enable", reader, 0, 3));
    info->network.networkType = read_u8("NETWORK", "networkType", reader);
    return 1;
}

}  // namespace

// Resets the whole struct before opening the file, so nothing from an earlier parse survives.
// Returns 1 on success and 0 on failure; after a failure info may be partly filled, for example
// with just the version.
int device_info_parse(const char *path, device_info_t *info)
{
    *info = device_info_t{};
    fcfg_t *reader = fcfg_open(path, "r");
    if (!reader) {
        vlog_at(LOG_ERR, "%s::%d >> There is no Device Config file!\n");
        return 0;
    }
    int ok = parse_open_file(info, reader);
    fcfg_close(reader);
    return ok;
}

// Returns null on failure, with the camera count unchanged but the shared description already
// overwritten.
device_info_t *device_info_load()
{
    if (!device_info_parse(DEVICE_INFO_FILE, &device_info))
        return nullptr;
    MAX_CAMERA_CHANNEL =
        static_cast<uint8_t>((device_info.front.enable ? 1 : 0) + (device_info.rear.enable ? 1 : 0));
    vlog_at(LOG_INFO, "%s:%d ## MAX_CAMERA_CHANNEL : %d ##\n", MAX_CAMERA_CHANNEL);
    return &device_info;
}

// The pointer is valid even before a load or after a failed one, so a non-null result does not
// prove that a description was read.
device_info_t *get_device_info() { return &device_info; }

int device_info_get_network_enable() { return device_info.network.enable; }

// Camera 0 is the front one; any other number selects the rear. The word holds two table indices,
// low half first.
uint32_t device_info_get_resolution0(int camera)
{
    return camera ? device_info.rear.supportResolution0 : device_info.front.supportResolution0;
}

int device_info_get_front_sensor_type() { return device_info.front.sensorType; }

int device_info_get_rear_sensor_type() { return device_info.rear.sensorType; }

void device_info_get_size(int camera, int *width, int *height)
{
    const camera_info_t &cam = camera ? device_info.rear : device_info.front;
    *width = cam.width;
    *height = cam.height;
    vlog(LOG_INFO, camera ? ">>>>> Get :: rearCamera %dx%d\n" : ">>>>> Get :: frontCamera %dx%d\n", *width,
         *height);
}

int device_load_drivers(device_info_t *)
{
    // The modules are loaded in list order, with the sensors first. The log lines below depend on
    // positions 0 and 1, so a new entry must not be put before those two. The command results are
    // not examined, and the function returns 1 in every case.
    static const char *const kModules[] = {
        "insmod /nand1/driver_files/qv_sensor_front_NT142_drv.ko",
        "insmod /nand1/driver_files/qv_sensor_rear_TP2825_drv.ko",
        "insmod /nand1/driver_files/one/qv_capture0_drv.ko",
        "insmod /nand1/driver_files/one/qv_capture1_drv.ko",
        "insmod /nand1/driver_files/one/qv_capture2_drv.ko",
        "insmod /nand1/driver_files/one/qv_capture3_drv.ko",
        "insmod /nand1/driver_files/vpu_manager.ko",
        "insmod /nand1/driver_files/vpu_encoder.ko",
        "insmod /nand1/driver_files/vpu_decoder.ko",
        "insmod /nand1/driver_files/qv_mux_drv.ko",
    };
    for (size_t i = 0; i < sizeof kModules / sizeof kModules[0]; ++i) {
        run_system_command(kModules[i]);
        if (i == 0)
            vlog_at(LOG_INFO, ">>>>> [%s:%d] Load sensor NT142[front] <<<<<\n");
        else if (i == 1)
            vlog_at(LOG_INFO, ">>>>> [%s:%d] Load sensor TP2825[rear] <<<<<\n");
    }
    vlog_at(LOG_INFO, ">>>>> There are drivers in NAND dir [%s:%d] load drivers.\n");
    return 1;
}

// Returns 0 on success and -1 on failure, the reverse sense of sysfs_write_string, which returns 1
// or 0. The size must be at least 1, as one byte is kept for the terminator; longer contents are
// cut off.
int sysfs_read_string(const char *path, char *buffer, size_t size)
{
    int fd = plat_open(path, O_RDONLY);
    if (fd < 0) {
        vlog(LOG_ERR, "Error opening %s: %s\n", path, strerror(errno));
        return -1;
    }
    ssize_t got = plat_read(fd, buffer, size - 1);
    if (got < 0) {
        vlog(LOG_ERR, "Error reading %s: %s\n", path, strerror(errno));
        plat_close(fd);
        return -1;
    }
    buffer[got] = '\0';
    plat_close(fd);
    return 0;
}

int sysfs_write_string(const char *path, const char *text)
{
    FILE *file = plat_fopen(path, "w");
    if (!file) {
        vlog(LOG_ALERT, "FAILED: Cannot open %s for writing: %m\n", path);
        return 0;
    }
    size_t len = strlen(text);
    bool ok = fwrite(text, 1, len, file) == len;
    // Buffered text may reach the file only on closing, so the result of fclose counts as well. It
    // stands first in the expression so that the file is closed even after a failed write.
    ok = fclose(file) == 0 && ok;
    if (!ok) {
        vlog(LOG_ALERT, "FAILED: Error writing %s to %s: %m\n", text, path);
        return 0;
    }
    return 1;
}

// A path that can't be mapped counts as absent, just like one that stat can't find.
int sysfs_path_exists(const char *path)
{
    char host[PATH_MAX];
    struct stat st {};
    return plat_map_path(path, host, sizeof host) == 0 && stat(host, &st) == 0 ? 1 : 0;
}

int check_rear_camera_connected(void)
{
    // Room for seven characters and the terminator. The number found is returned as it is, and a
    // failed read or text that doesn't start with a number gives 0.
    char text[8] = {};
    if (sysfs_read_string(REAR_CAMERA_CHECK, text, sizeof text) != 0)
        return 0;
    return atoi(text);
}
