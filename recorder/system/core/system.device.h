// The board description ("./etc/DEV_PXL7740_HD1HD1.cfg"), the cameras in
// use, the kernel modules and the small sysfs file helpers.
#pragma once

#include <cstddef>
#include <cstdint>

#define DEVICE_INFO_FILE "./etc/DEV_PXL7740_HD1HD1.cfg"

struct camera_info_t {
    uint8_t enable;
    uint8_t sensorType;
    uint16_t width;
    uint16_t height;
    uint16_t maxFrameRate;
    uint16_t capturePath;
    uint32_t supportResolution0;  // two uint16 halves, low first
    uint32_t supportResolution1;
    uint32_t supportResolution2;
    uint8_t supportSubstream;
    uint16_t subWidth;
    uint16_t subHeight;
    uint16_t subCapturePath;
    uint8_t sedes;
    uint8_t loadSenDependBoard;  // read for the rear camera only
};

struct network_info_t {
    uint8_t enable;  // 1: streaming server and queue copy; 2 or 3: network recording
    uint8_t networkType;
};

struct device_info_t {
    int32_t version;
    char modelName[32];
    uint8_t mainChip;
    uint8_t reserved;
    uint8_t gSensor;
    uint8_t GPS;
    uint8_t keyPad;
    uint8_t liveDisplay;
    uint8_t parkingMode;
    uint8_t playBack;
    uint8_t snapShot;
    uint8_t subStream;
    camera_info_t front;
    camera_info_t rear;
    network_info_t network;
    uint8_t useDetectRearCam;
    uint8_t autoBacklightOn;
};

// Number of cameras in use, 1 or 2.
extern uint8_t MAX_CAMERA_CHANNEL;
// Video streams of a new recording, 1 or 2: the cameras the capture set-up
// took, which the file's name also says.
int recorded_cameras(void);

// Loads the description; null, with the reason printed, when the file is
// missing, too old or lacks a section (the recorder cannot start).
device_info_t *device_info_load();
// Parses a description file; 1 on success, 0 with the reason printed.  A
// number outside what its field and the system take is printed and
// replaced: sizes of a camera in use by sizes of the encoder's resolution
// table, resolution words by indices of it, other numbers by 0.
int device_info_parse(const char *path, device_info_t *info);
device_info_t *get_device_info();
int device_info_get_network_enable();
uint32_t device_info_get_resolution0(int camera);
int device_info_get_front_sensor_type();
int device_info_get_rear_sensor_type();
void device_info_get_size(int camera, int *width, int *height);
int device_load_drivers(device_info_t *info);

int sysfs_read_string(const char *path, char *buffer, size_t size);
int sysfs_write_string(const char *path, const char *text);
int sysfs_path_exists(const char *path);

// 1 when the rear video chip answers, else 0.
int check_rear_camera_connected(void);
