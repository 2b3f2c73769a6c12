/*
 * Exercises the plat_ calls through the sim and device backends and through stub tables, checking
 * results, errno and the files the sim writes. Tests on the SimRoot fixture each get a fresh
 * temporary directory named by SIM_ROOT, act through a plat_ call, then read the effect back from
 * the files below it. The chosen backend carries over from one test to the next, so the tests that
 * switch it end by selecting sim again.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "platform/platform_audio.h"
#include "sim/mcu_device.h"
#include "sim/sim_device.h"

namespace {

std::string read_file(const std::string &path)
{
    // A file that can't be opened reads as an empty string, so a missing journal shows up as a
    // failed comparison in the test.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SimRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array, and root
        // is copied from it only afterwards.
        char pattern[] = "/tmp/platform-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(mkdir((root + "/sim").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/proc").c_str(), 0755), 0);
        setenv("SIM_ROOT", root.c_str(), 1);
        ASSERT_EQ(platform_select("sim"), 0);
    }
    void TearDown() override
    {
        unsetenv("SIM_ROOT");
        // This runs through the host's own system(), as the sim backend refuses rm commands.
        std::string cmd = "rm -rf '" + root + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string root;
};

TEST_F(SimRoot, MapsDevicePathsUnderTheRoot)
{
    // Folding works on whole components: in /sys/./devices/../block/x the dot is dropped and the
    // double dot cancels devices, leaving /sys/block/x. In /a/../../b the first double dot cancels
    // a and the second would climb above the root, so the path is refused.
    struct Case {
        const char *name;
        const char *path;
        const char *expected;  // relative to the root, or null when refused
        bool relative;
    } cases[] = {
        {"absolute", "/mnt/SD0/Drive", "/mnt/SD0/Drive", false},
        {"dots folded", "/sys/./devices/../block/x", "/sys/block/x", false},
        {"root itself", "/", "", false},
        {"escape refused", "/../etc/passwd", nullptr, false},
        {"deep escape refused", "/a/../../b", nullptr, false},
        {"relative kept", "./etc/DEV.cfg", "./etc/DEV.cfg", true},
    };
    for (const Case &c : cases) {
        char out[PATH_MAX];
        int result = plat_map_path(c.path, out, sizeof out);
        if (!c.expected) {
            EXPECT_EQ(result, -1) << c.name;
            continue;
        }
        ASSERT_EQ(result, 0) << c.name;
        std::string expected = c.relative ? c.expected : root + c.expected;
        EXPECT_EQ(out, expected) << c.name;
    }
}

TEST_F(SimRoot, AbsolutePathsAreRefusedWithoutARoot)
{
    // The sim backend stays selected here; removing the variable alone must be enough to make
    // absolute paths fail.
    unsetenv("SIM_ROOT");
    char out[PATH_MAX];
    EXPECT_EQ(plat_map_path("/proc/sys/vm/dirty_ratio", out, sizeof out), -1);
    EXPECT_EQ(plat_open("/proc/sys/vm/dirty_ratio", O_RDONLY), -1);
    setenv("SIM_ROOT", root.c_str(), 1);
}

TEST_F(SimRoot, EchoWritesTheFileInsideTheRoot)
{
    // The directory is made first because echo creates the file but not its parents, as the
    // /proc/missing case below shows.
    ASSERT_EQ(mkdir((root + "/proc/sys").c_str(), 0755), 0);
    EXPECT_EQ(plat_system("/bin/echo  10000 > /proc/sys/vfs_cache_pressure\n"), 0);
    EXPECT_EQ(read_file(root + "/proc/sys/vfs_cache_pressure"), "10000\n");
    EXPECT_EQ(plat_system("echo 5 >> /proc/sys/vfs_cache_pressure"), 0);
    EXPECT_EQ(read_file(root + "/proc/sys/vfs_cache_pressure"), "10000\n5\n");
    EXPECT_NE(plat_system("echo 1 > /proc/missing/dir/file"), 0);
    // The journal keeps the command's double space but not its trailing newline, since the status
    // follows on the same line.
    EXPECT_NE(read_file(root + "/sim/journal.log")
                  .find("shell: /bin/echo  10000 > /proc/sys/vfs_cache_pressure -> 0"),
              std::string::npos);
}

TEST_F(SimRoot, InsmodRecordsTheModuleAndFailsForAMissingFile)
{
    ASSERT_EQ(mkdir((root + "/nand1").c_str(), 0755), 0);
    std::ofstream(root + "/nand1/qv_mux_drv.ko") << "module";
    EXPECT_EQ(plat_system("insmod /nand1/qv_mux_drv.ko lcd_width=800"), 0);
    EXPECT_NE(plat_system("insmod /nand1/absent.ko"), 0);
    // Comparing the whole file also proves that the failed insmod added no line.
    EXPECT_EQ(read_file(root + "/sim/modules"), "qv_mux_drv.ko lcd_width=800\n");
}

TEST_F(SimRoot, UnknownCommandsAreRefusedAndJournalled)
{
    for (const char *command : {"halt", "hwclock -w", "mkfs.vfat /dev/mmcblk0p1", "rm -rf /"}) {
        int status = plat_system(command);
        // 127 is the status a shell gives for a command it can't find.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << command;
        EXPECT_NE(read_file(root + "/sim/journal.log").find(std::string("refused: ") + command),
                  std::string::npos)
            << command;
    }
}

// A reboot never reaches the host: it is a request to the board's micro
// controller, taken once.
TEST_F(SimRoot, RebootIsARequestToTheBoard)
{
    int status = plat_system("/sbin/reboot");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(read_file(root + "/sim/journal.log").find("shell: /sbin/reboot -> 0"), std::string::npos);
    EXPECT_TRUE(sim_mcu_take_reboot());
    EXPECT_FALSE(sim_mcu_take_reboot());
}

TEST_F(SimRoot, WallClockIsTheBoardsOwn)
{
    struct timespec host {};
    clock_gettime(CLOCK_REALTIME, &host);
    // The target is 31,536,000 seconds, a year of 365 days, behind the host, far outside the two
    // seconds allowed for the time that passes between setting and reading.
    struct timespec wanted = {host.tv_sec - 86400 * 365, 0};
    ASSERT_EQ(plat_set_wall_clock(&wanted), 0);
    time_t board = plat_time(nullptr);
    EXPECT_NEAR(static_cast<double>(board), static_cast<double>(wanted.tv_sec), 2.0);
    struct timespec after {};
    clock_gettime(CLOCK_REALTIME, &after);
    // Had the setting reached the host, this reading would be about a year lower than the first.
    EXPECT_GE(after.tv_sec, host.tv_sec);
}

// The hardware clock takes the board's wall clock, never the host's; only
// its full path is a command of the board.
TEST_F(SimRoot, HardwareClockWriteKeepsTheBoardsTime)
{
    struct timespec wanted = {1700000000, 0};
    ASSERT_EQ(plat_set_wall_clock(&wanted), 0);
    for (const char *command : {"/sbin/hwclock -wu\n", "/sbin/hwclock -uw"}) {
        EXPECT_EQ(plat_system(command), 0) << command;
        EXPECT_NEAR(std::stod(read_file(root + "/sim/hwclock")), 1700000000.0, 2.0) << command;
    }
    // Only the first eight of the ten digits are searched for, so the match holds while the
    // board's clock runs on from 1700000000 by up to 99 seconds.
    EXPECT_NE(read_file(root + "/sim/journal.log").find("clock: hardware clock set to 17000000"),
              std::string::npos);
    for (const char *command : {"/sbin/hwclock -s", "/sbin/hwclock", "/bin/hwclock -w"}) {
        int status = plat_system(command);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << command;
    }
}

struct fake_state {
    int opens = 0;
    int last_request = 0;
};
fake_state fake;

// The address returned here is the handle that fake_ioctl gets back, which is how the test can
// read the last request from the shared object.
void *fake_open(const char *, int)
{
    ++fake.opens;
    return &fake;
}
int fake_close(void *) { return 0; }
int fake_ioctl(void *handle, unsigned long request, void *arg)
{
    static_cast<fake_state *>(handle)->last_request = static_cast<int>(request);
    *static_cast<int *>(arg) = 42;
    return 0;
}
// The null entries are calls this device lacks; a read on it fails with ENOTTY in the test below.
const sim_device_ops fake_ops = {fake_open, fake_close, nullptr, nullptr, fake_ioctl, nullptr, nullptr};

TEST_F(SimRoot, RegisteredDevicesAreServedInProcess)
{
    ASSERT_EQ(sim_device_register("/dev/fake0", &fake_ops), 0);
    EXPECT_EQ(sim_device_register("/dev/fake0", &fake_ops), -1);
    // The dot component is folded before the device is looked up, so this spelling still finds
    // /dev/fake0.
    int fd = plat_open("/dev/./fake0", O_RDWR);
    ASSERT_GE(fd, 0);
    int value = 0;
    EXPECT_EQ(plat_ioctl(fd, 7, &value), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(fake.last_request, 7);
    char byte = 0;
    EXPECT_EQ(plat_read(fd, &byte, 1), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(plat_close(fd), 0);
}

TEST(PlatformRegistry, RowsAreFoundByNameAndNamesAreNotTakenTwice)
{
    // The test program links the sim backend, which registered itself.
    ASSERT_EQ(platform_select("sim"), 0);
    EXPECT_STREQ(platform_current()->name, "sim");
    ASSERT_EQ(platform_select("device"), 0);
    EXPECT_EQ(platform_current(), &platform_device_ops);

    // Cleared first, so that a value left by an earlier call can't satisfy the check.
    errno = 0;
    EXPECT_EQ(platform_select("nonesuch"), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(platform_current(), &platform_device_ops) << "a failed pick keeps the backend";

    static const platform_ops impostor = {.name = "sim"};
    errno = 0;
    EXPECT_EQ(platform_register(&impostor), -1);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(platform_select("sim"), 0);
    EXPECT_NE(platform_current(), &impostor);
}

TEST(PlatformServices, SpeakerAndMicrophoneFollowTheBackend)
{
    ASSERT_EQ(platform_select("device"), 0);
    EXPECT_STREQ(plat_audio()->backend, "device");
    ASSERT_EQ(platform_select("sim"), 0);
    EXPECT_STREQ(plat_audio()->backend, "sim");

    // Static storage keeps the table valid after the test returns, as a registry that stores only
    // pointers needs, platform_rows being one.
    static const platform_ops quiet = {.name = "quiet"};
    ASSERT_EQ(platform_register(&quiet), 0);
    ASSERT_EQ(platform_select("quiet"), 0);
    EXPECT_STREQ(plat_audio()->backend, "device") << "a backend without its own uses the device's";
    ASSERT_EQ(platform_select("sim"), 0);

    static const platform_audio_ops second = {.backend = "sim"};
    errno = 0;
    EXPECT_EQ(platform_audio_register(&second), -1);
    EXPECT_EQ(errno, EEXIST);
}

TEST(PlatformRegistry, EntriesABackendLacksFailWithEnosys)
{
    // Naming one member leaves the others null, so each call below meets a missing entry.
    static const platform_ops bare = {.name = "bare"};
    ASSERT_EQ(platform_register(&bare), 0);
    ASSERT_EQ(platform_select("bare"), 0);
    char host[16];
    errno = 0;
    EXPECT_EQ(plat_open("/dev/null", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOSYS);
    errno = 0;
    EXPECT_EQ(plat_map_path("/x", host, sizeof host), -1);
    EXPECT_EQ(errno, ENOSYS);
    errno = 0;
    EXPECT_EQ(plat_popen("true", "r"), nullptr);
    EXPECT_EQ(errno, ENOSYS);
    // The failure value of mmap is MAP_FAILED, which is not a null pointer.
    EXPECT_EQ(plat_mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, -1, 0), MAP_FAILED);
    EXPECT_EQ(plat_ipc_key(4753), 4753) << "keys pass unchanged";
    EXPECT_EQ(plat_board_dark(), 0) << "queries answer no";
    EXPECT_EQ(plat_orderly_stop_signals(), 0);
    ASSERT_EQ(platform_select("sim"), 0);
}

TEST(PlatformMsg, RecordKeepsItsBytesAcrossTheHostQueue)
{
    // Taking the offset from the process id keeps runs at the same time off each other's queue:
    // process 5 gives 20480, and the mask keeps the result below 2 to the power 28.
    std::string offset = std::to_string((getpid() & 0xffff) << 12);
    setenv("SIM_IPC_KEY_OFFSET", offset.c_str(), 1);
    ASSERT_EQ(platform_select("sim"), 0);
    int qid = plat_msgget(4753, IPC_CREAT | 0600);
    ASSERT_GE(qid, 0);
    unsigned char sent[80];
    // Multiplying by 7 gives 80 different byte values, from 1 up to a wrapped 42 at the end, so a
    // shifted or swapped byte can't go unnoticed.
    for (size_t i = 0; i < sizeof sent; ++i)
        sent[i] = static_cast<unsigned char>(i * 7 + 1);
    const int32_t other = 300;
    const int32_t wanted = 2000;
    unsigned char first[80];
    memcpy(first, sent, sizeof first);
    // From here the two records differ only in their first four bytes, the message type.
    memcpy(first, &other, 4);
    memcpy(sent, &wanted, 4);
    ASSERT_EQ(plat_msgsnd(qid, first, sizeof first, IPC_NOWAIT), 0);
    ASSERT_EQ(plat_msgsnd(qid, sent, sizeof sent, IPC_NOWAIT), 0);
    unsigned char got[80] = {};
    // Type 2000 was sent second but is asked for first, so the choice goes by type and not by
    // arrival. The result is 76 because the four type bytes of the 80 are not counted.
    EXPECT_EQ(plat_msgrcv(qid, got, sizeof got, 2000, IPC_NOWAIT), 76);
    EXPECT_EQ(memcmp(got, sent, sizeof sent), 0);
    EXPECT_EQ(plat_msgrcv(qid, got, sizeof got, 300, IPC_NOWAIT), 76);
    EXPECT_EQ(memcmp(got, first, sizeof first), 0);
    // The only record of this type has been taken; IPC_NOWAIT makes the call fail here instead of
    // waiting.
    EXPECT_EQ(plat_msgrcv(qid, got, sizeof got, 2000, IPC_NOWAIT), -1);
    // A System V queue outlives its process, so it has to be removed explicitly.
    EXPECT_EQ(msgctl(qid, IPC_RMID, nullptr), 0);
    unsetenv("SIM_IPC_KEY_OFFSET");
}

}  // namespace
