/*
 * Fills one static device record from a sectioned configuration file and answers questions about
 * cameras and network from it. device_info_load has to succeed before the getters give real
 * values: it opens the file, checks the sections and version, copies the values and then derives
 * the camera count. The getters do no checks of their own and read whatever the record holds.
 * Separate from that record are the kernel module loading and small helpers that read, write and
 * probe paths through the platform layer.
 */
#include "system/system.device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "system/system.fcfg.h"
#include "system/system.log.h"

#define LOG_MODULE "system/system.device.c"

// Stays 1 until a successful device_info_load replaces it with the number of enabled cameras, 0 to
// 2.
uint8_t MAX_CAMERA_CHANNEL = 1;

namespace {

// Static storage, so every field is zero before the first load.
device_info_t device_info;

const char *const kSections[] = {"DEVICE_INFO", "FRONT_CAMERA", "REAR_CAMERA", "NETWORK"};

// Values are narrowed by the casts without a range check: a width of 65537 would be stored as 1.
// Only the rear camera reads loadSenDependBoard; the front one keeps the zero set by
// device_info_parse.
void read_camera(const char *section, camera_info_t &cam, fcfg_t *reader, bool rear)
{
    cam.sensorType = static_cast<uint8_t>(fcfg_get_int(section, "sensorType", reader));
    cam.width = static_cast<uint16_t>(fcfg_get_int(section, "width", reader));
    cam.height = static_cast<uint16_t>(fcfg_get_int(section, "height", reader));
    cam.maxFrameRate = static_cast<uint16_t>(fcfg_get_int(section, "maxFrameRate", reader));
    cam.supportResolution0 = static_cast<uint32_t>(fcfg_get_int(section, "supportResolution0", reader));
    cam.supportResolution1 = static_cast<uint32_t>(fcfg_get_int(section, "supportResolution1", reader));
    cam.supportResolution2 = static_cast<uint32_t>(fcfg_get_int(section, "supportResolution2", reader));
    cam.supportSubstream = static_cast<uint8_t>(fcfg_get_int(section, "supportSubstream", reader));
    cam.subWidth = static_cast<uint16_t>(fcfg_get_int(section, "subWidth", reader));
    cam.subHeight = static_cast<uint16_t>(fcfg_get_int(section, "subHeight", reader));
    cam.sedes = static_cast<uint8_t>(fcfg_get_int(section, "sedes", reader));
    if (rear)
        cam.loadSenDependBoard = static_cast<uint8_t>(fcfg_get_int(section, "loadSenDependBoard", reader));
}

void read_device_section(device_info_t *info, fcfg_t *reader)
{
    const char *s = "DEVICE_INFO";
    char name[sizeof info->modelName] = {};
    // The size passed is one less than the zeroed buffer, which keeps the last byte as terminator.
    // A missing name is only logged and parsing goes on.
    if (fcfg_get_string(s, "modelName", name, sizeof name - 1, reader) != 1)
        vlog(LOG_ERR, "<\"%s:%s:%d\" is not exist!>\n", s, "modelName", -1);
    memcpy(info->modelName, name, sizeof name);
    info->mainChip = static_cast<uint8_t>(fcfg_get_int(s, "mainChip", reader));
    info->gSensor = static_cast<uint8_t>(fcfg_get_int(s, "gSensor", reader));
    info->GPS = static_cast<uint8_t>(fcfg_get_int(s, "GPS", reader));
    info->keyPad = static_cast<uint8_t>(fcfg_get_int(s, "keyPad", reader));
    info->liveDisplay = static_cast<uint8_t>(fcfg_get_int(s, "liveDisplay", reader));
    info->useDetectRearCam = static_cast<uint8_t>(fcfg_get_int(s, "useDetectRearCam", reader));
    info->autoBacklightOn = static_cast<uint8_t>(fcfg_get_int(s, "autoBacklightOn", reader));
}

int parse_open_file(device_info_t *info, fcfg_t *reader)
{
    // All four sections must be present before any value is read, so a file lacking one leaves the
    // record fully zeroed.
    for (const char *section : kSections) {
        if (!fcfg_has_section(section, reader)) {
            vlog(LOG_ERR, "ERROR:: no section found! :%s\n", section);
            return 0;
        }
    }
    info->version = static_cast<int32_t>(fcfg_get_int("DEVICE_INFO", "version", reader));
    // Version 99 is refused and 100 accepted. After a refusal the record holds the version and
    // nothing else.
    if (info->version <= 99) {
        vlog_at(LOG_ERR, "%s::%d >> ERROR!! DEVICE INFO FILE VERSION MISSMATCH!!\n");
        return 0;
    }
    read_device_section(info, reader);
    info->front.enable = static_cast<uint8_t>(fcfg_get_int("FRONT_CAMERA", "enable", reader));
    // A disabled front camera keeps zero sizes and resolutions, whereas the rear section is read
    // in full even when its enable is 0.
    if (info->front.enable)
        read_camera("FRONT_CAMERA", info->front, reader, false);
    info->rear.enable = static_cast<uint8_t>(fcfg_get_int("REAR_CAMERA", "enable", reader));
    read_camera("REAR_CAMERA", info->rear, reader, true);
    info->network.enable = static_cast<uint8_t>(fcfg_get_int("NETWORK", "enable", reader));
    info->network.networkType = static_cast<uint8_t>(fcfg_get_int("NETWORK", "networkType", reader));
    return 1;
}

}  // namespace

// Clears the caller's record before opening the file, so a failed parse never leaves older values
// behind. Returns 1 on success, 0 otherwise.
int device_info_parse(const char *path, device_info_t *info)
{
    *info = device_info_t{};
    fcfg_t *reader = fcfg_open(path, "r");
    if (!reader) {
        vlog_at(LOG_ERR, "%s::%d >> There is no Device Config file!\n");
        return 0;
    }
    // The result is held so that the reader is closed on success and failure alike.
    int ok = parse_open_file(info, reader);
    fcfg_close(reader);
    return ok;
}

// Returns null on failure; by then the shared record has been reset, while MAX_CAMERA_CHANNEL
// keeps its earlier value.
device_info_t *device_info_load()
{
    if (!device_info_parse(DEVICE_INFO_FILE, &device_info))
        return nullptr;
    // Any nonzero enable counts as one camera: front 1 and rear 0 give 1, both enabled give 2.
    MAX_CAMERA_CHANNEL =
        static_cast<uint8_t>((device_info.front.enable ? 1 : 0) + (device_info.rear.enable ? 1 : 0));
    vlog_at(LOG_INFO, "%s:%d ## MAX_CAMERA_CHANNEL : %d ##\n", MAX_CAMERA_CHANNEL);
    return &device_info;
}

// Never null, even before a load or after a failed one. Callers get the shared record itself, so
// writing through the pointer changes what every getter returns.
device_info_t *get_device_info() { return &device_info; }

int device_info_get_network_enable() { return device_info.network.enable; }

// Camera 0 is the front; any other number selects the rear.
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

// The argument is ignored and the list is fixed. Returns 1 in every case, because
// run_system_command does not report a command's result.
int device_load_drivers(device_info_t *)
{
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

// Returns 0 on success and -1 on failure, unlike sysfs_write_string, which returns 1 and 0. The
// size must be at least 1, as one byte is kept for the terminator. A single read is made, and a
// trailing newline stays in the text.
int sysfs_read_string(const char *path, char *buffer, size_t size)
{
    int fd = plat_open(path, O_RDONLY);
    if (fd < 0) {
        vlog(LOG_ERR, "Error opening %s: %s\n", path, strerror(errno));
        return -1;
    }
    ssize_t got = plat_read(fd, buffer, size - 1);
    if (got < 0) {
        // Logged before the close, which could change errno.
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
    // Buffered data may only reach the file at fclose, so its result counts too. It stands first
    // in the condition so that the file is closed even after a short write.
    ok = fclose(file) == 0 && ok;
    if (!ok) {
        vlog(LOG_ALERT, "FAILED: Error writing %s to %s: %m\n", text, path);
        return 0;
    }
    return 1;
}

int sysfs_path_exists(const char *path)
{
    char host[PATH_MAX];
    struct stat st {};
    // The path is first mapped to its host form; a failed mapping counts as absent. stat follows
    // links, so a link to a missing target also gives 0.
    return plat_map_path(path, host, sizeof host) == 0 && stat(host, &st) == 0 ? 1 : 0;
}
