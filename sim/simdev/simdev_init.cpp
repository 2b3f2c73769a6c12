// simdev init DIR: lays DIR out as the device's "/" so the programs run in
// it exactly as on the board.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/card_media.h"
#include "sim/gsensor_device.h"
#include "sim/sim_clock.h"
#include "simdev.h"
#include "simdev_root.h"
#include "simdev_zone.h"

namespace {

const char kDeviceDescription[] = "# Board description of the simulated device\n"
                                  "[DEVICE_INFO]\n"
                                  "version = 100\n"
                                  "modelName = PXL7740_HD1HD1\n"
                                  "mainChip = 1\n"
                                  "gSensor = 1\n"
                                  "GPS = 1\n"
                                  "keyPad = 0\n"
                                  "liveDisplay = 1\n"
                                  "useDetectRearCam = 1\n"
                                  "autoBacklightOn = 0\n"
                                  "\n"
                                  "[FRONT_CAMERA]\n"
                                  "enable = 1\n"
                                  "sensorType = 1\n"
                                  "width = 1280\n"
                                  "height = 720\n"
                                  "maxFrameRate = 30\n"
                                  "supportResolution0 = 1\n"
                                  "supportResolution1 = 2\n"
                                  "supportResolution2 = 3\n"
                                  "supportSubstream = 0\n"
                                  "subWidth = 800\n"
                                  "subHeight = 480\n"
                                  "sedes = 0\n"
                                  "\n"
                                  "[REAR_CAMERA]\n"
                                  "enable = 1\n"
                                  "sensorType = 2\n"
                                  "width = 1280\n"
                                  "height = 720\n"
                                  "maxFrameRate = 30\n"
                                  "supportResolution0 = 1\n"
                                  "supportResolution1 = 2\n"
                                  "supportResolution2 = 3\n"
                                  "supportSubstream = 0\n"
                                  "subWidth = 800\n"
                                  "subHeight = 480\n"
                                  "sedes = 1\n"
                                  "loadSenDependBoard = 0\n"
                                  "\n"
                                  "[NETWORK]\n"
                                  "enable = 0\n"
                                  "networkType = 0\n";

const char *const kFolders[] = {
    "app/bin",
    "app/etc",
    "bin",
    "mnt/SD0",
    "nand1/driver_files/one",
    "nand1/kestovia/bin",
    "tmp",
    "sim",
    "dev",
    "proc/sys/vm",
    "proc/sys/kernel",
    "sys/block/mmcblk0/queue",
    "sys/devices/platform/mavo-gpio",
    "sys/devices/platform/report",
    "sys/devices/virtual/input/input0",
    "sys/devices/platform/i2c-gpio.2/i2c-2/2-0044",
    "sys/devices/platform/i2c-gpio.2/i2c-2/2-0060",
    "sys/devices/platform/i2c-gpio.2/i2c-2/2-002a",
};

// Board files the programs read or write, with their power-on contents.
const struct {
    const char *path;
    const char *contents;
} kFiles[] = {
    {"proc/sys/vm/vfs_cache_pressure", "100\n"},
    {"proc/sys/vm/dirty_expire_centisecs", "3000\n"},
    {"proc/sys/vm/dirty_writeback_centisecs", "500\n"},
    {"proc/sys/vm/min_free_kbytes", "1024\n"},
    {"proc/sys/vm/dirty_background_ratio", "10\n"},
    {"proc/sys/vm/dirty_ratio", "20\n"},
    {"proc/sys/vm/overcommit_ratio", "50\n"},
    {"proc/sys/kernel/hung_task_timeout_secs", "120\n"},
    {"proc/mux_message", ""},
    // The card is mounted; a board without one has no line for /mnt/SD0.
    {"proc/mounts", "/dev/mmcblk0p1 /mnt/SD0 vfat rw,relatime 0 0\n"},
    {"proc/ak4184", ""},
    {"nand1/kestovia/bin/mkfs.zefs", "simulated card formatter\n"},
    // The card's block device and its one partition.
    {"proc/partitions", "major minor  #blocks  name\n\n 179        0    7761920 mmcblk0\n"
                        " 179        1    7757824 mmcblk0p1\n"},
    {"sys/block/mmcblk0/queue/scheduler", "noop deadline [cfq]\n"},
    {"sys/devices/platform/mavo-gpio/acc", "1\n"},
    {"sys/devices/platform/mavo-gpio/backlight", "1\n"},
    {"sys/devices/platform/mavo-gpio/gpsenable", "1\n"},
    {"sys/devices/platform/mavo-gpio/mode", "0\n"},
    {"sys/devices/platform/mavo-gpio/rcamenable", "1\n"},
    {"sys/devices/platform/mavo-gpio/ring", "0\n"},
    {"sys/devices/platform/mavo-gpio/run", "1\n"},
    {"sys/devices/platform/mavo-gpio/status", "0\n"},
    {"sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/check", "1\n"},
    {"sys/devices/platform/i2c-gpio.2/i2c-2/2-0060/mode", "0\n"},
    // The flashing tool: present, so the board carries it out.
    {"bin/pxl7740_fwup", "simulated flashing tool\n"},
    // The cameras' chips: a write lands in the attribute as the board's
    // shell writes it (the front sensor's command reads back what it was
    // given, so an initialisation reads 1).
    {"sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/enable", "1\n"},
    {"sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/utc", "0\n"},
    {"sys/devices/platform/i2c-gpio.2/i2c-2/2-002a/write", "0\n"},
    {"sys/devices/platform/report/gpsdec", "1\n"},
    {"sys/devices/platform/report/navidec", "0\n"},
    {"proc/tcc_ts", ""},
    {"app/etc/DEV_PXL7740_HD1HD1.cfg", kDeviceDescription},
    // The GUI runs headless unless MMS_BACKEND picks the desktop window.
    {"app/etc/diskorc_arm.xml", "<mmsrc>\n  <graphics backend=\"headless\"/>\n</mmsrc>\n"},
};

const char *const kModules[] = {
    "qv_sensor_front_NT142_drv.ko",
    "qv_sensor_rear_TP2825_drv.ko",
    "one/qv_capture0_drv.ko",
    "one/qv_capture1_drv.ko",
    "one/qv_capture2_drv.ko",
    "one/qv_capture3_drv.ko",
    "vpu_manager.ko",
    "vpu_encoder.ko",
    "vpu_decoder.ko",
    "qv_mux_drv.ko",
};

// Programs of the device, linked to the build so a rebuild is picked up.
const struct {
    const char *name;
    const char *built;
} kPrograms[] = {
    {"vidrec", SIMDEV_VIDREC_PATH},
    {"dashui", SIMDEV_DASHUI_PATH},
    {"fwupdate", SIMDEV_FWUPDATE_PATH},
};

// Trees of the device linked to the build: the GUI's dialogs and art are
// laid out next to the dashui binary (gui/share/tree/share).
std::string dashui_share_tree()
{
    std::string built = SIMDEV_DASHUI_PATH;
    return built.substr(0, built.rfind('/')) + "/share/tree/share";
}

bool make_path(const std::string &path)
{
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            fprintf(stderr, "simdev: cannot create %s: %s\n", part.c_str(), strerror(errno));
            return false;
        }
    }
    return true;
}

bool write_file(const std::string &path, const char *contents)
{
    FILE *file = fopen(path.c_str(), "w");
    if (!file) {
        fprintf(stderr, "simdev: cannot write %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = fputs(contents, file) >= 0;
    return fclose(file) == 0 && ok;
}

// The raw NAND partition: a sparse file the size of the board's.
constexpr off_t kNandBytes = 0x5A00000;

bool make_nand(const std::string &root)
{
    std::string path = root + "/dev/ndda1";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || ftruncate(fd, kNandBytes) != 0) {
        fprintf(stderr, "simdev: cannot make %s: %s\n", path.c_str(), strerror(errno));
        if (fd >= 0)
            close(fd);
        return false;
    }
    return close(fd) == 0;
}

bool link_program(const std::string &root, const char *name, const char *built)
{
    std::string link = root + "/app/bin/" + name;
    unlink(link.c_str());
    if (access(built, X_OK) != 0) {
        fprintf(stderr, "simdev: %s is not built yet (%s)\n", name, built);
        return true;
    }
    if (symlink(built, link.c_str()) != 0) {
        fprintf(stderr, "simdev: cannot link %s: %s\n", link.c_str(), strerror(errno));
        return false;
    }
    return true;
}

bool link_tree(const std::string &root, const char *inside, const std::string &built)
{
    std::string link = root + "/" + inside;
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && rmdir(link.c_str()) != 0) {
        fprintf(stderr, "simdev: %s is a folder with files; not linked to %s\n", link.c_str(), built.c_str());
        return true;
    }
    unlink(link.c_str());
    if (symlink(built.c_str(), link.c_str()) != 0) {
        fprintf(stderr, "simdev: cannot link %s: %s\n", link.c_str(), strerror(errno));
        return false;
    }
    return true;
}

// A card of this device's own format in the slot, mounted.
bool make_card()
{
    if (sim_card_set_kind(sim_card_kind::fat32) == 0)
        return true;
    fprintf(stderr, "simdev: cannot make the card: %s\n", strerror(errno));
    return false;
}

// The accelerometer is part of every board; `simdev gsensor remove` takes
// it away again for a board without one.
bool make_gsensor(const std::string &root)
{
    setenv("SIM_ROOT", root.c_str(), 1);
    if (sim_gsensor_setup() == 0)
        return true;
    fprintf(stderr, "simdev: cannot create the G-sensor in %s\n", root.c_str());
    return false;
}

// The board's clock runs in local time of its zone (the GPS sets it so);
// a new root starts it there, as on a board set before it left the shop.
bool start_clock(const std::string &root)
{
    if (sim_clock_power_on(simdev_stored_zone_offset(root)) == 0)
        return true;
    fprintf(stderr, "simdev: cannot start the board's clock in %s: %s\n", root.c_str(), strerror(errno));
    return false;
}

int run_init(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: simdev init DIR\n");
        return 2;
    }
    std::string root = simdev_absolute(argv[1]);
    bool ok = make_path(root);
    for (const char *folder : kFolders)
        ok = ok && make_path(root + "/" + folder);
    for (const auto &file : kFiles)
        ok = ok && write_file(root + "/" + file.path, file.contents);
    for (const char *module : kModules)
        ok = ok && write_file(root + "/nand1/driver_files/" + module, "simulated kernel module\n");
    ok = ok && make_nand(root);
    for (const auto &program : kPrograms)
        ok = ok && link_program(root, program.name, program.built);
    ok = ok && link_tree(root, "app/share", dashui_share_tree());
    ok = ok && make_gsensor(root);
    ok = ok && start_clock(root);
    ok = ok && make_card();
    if (!ok)
        return 1;
    printf("device root ready: %s\n", root.c_str());
    printf("start the recorder: cd %s/app && SIM_ROOT=%s ./bin/vidrec\n", root.c_str(), root.c_str());
    return 0;
}

}  // namespace

SIMDEV_COMMAND(init, "init", "DIR            lay DIR out as the device's root", run_init);
