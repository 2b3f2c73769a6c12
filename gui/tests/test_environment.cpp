// The settings file, the NAND records and the debug switches in a device root.
#include <signal.h>
#include <sys/wait.h>

#include <cstring>

#include "gui_test_support.h"
#include "system/services/environment.h"
#include "nand/nand_copy.h"
#include "proto/wire.h"

namespace {

using guitest::read_host_file;
using guitest::write_host_file;

// 90 MiB, made as a file of zeros.
constexpr off_t kPartitionSize = 0x5A00000;

// Environment is a single shared instance whose records outlive a test. SetUp therefore puts all
// of them and the debug flags back to their defaults, so that no test depends on the one before
// it.
class EnvironmentRoot : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        env = Environment::getInstance();
        *Environment::getSysEnv() = SysEnv{};
        *Environment::getTinyStorage() = TinyStorage{};
        *Environment::getBootStorage() = BootStorage{};
        Environment::getSysStatus()->debugMode = 0;
        Environment::getSysStatus()->highTempNoCheck = 0;
        Environment::getSysStatus()->debugZefs = 0;
        Environment::getSysStatus()->debugFocus = 0;
    }
    void make_configs() { ASSERT_EQ(mkdir(path("/mnt/SD0/Configs").c_str(), 0755), 0); }
    std::string sysenv_file() { return read_host_file(path("/mnt/SD0/Configs/sysenv.cfg")); }
    // Builds the exact bytes expected on the card: the magic word in the first four bytes, the
    // encoded record after it, and zeros in whatever the encoder leaves unwritten.
    std::string file_of(const SysEnv &record)
    {
        std::string image(SYSENV_FILE_SIZE, '\0');
        auto *bytes = reinterpret_cast<uint8_t *>(image.data());
        wire_put_i32(bytes, static_cast<int32_t>(SYSENV_MAGIC));
        sysenv_encode(record, bytes + 4);
        return image;
    }
    // ftruncate extends the new file with zeros, which the tests use as an empty partition.
    // Passing a smaller size gives one that ends early.
    void make_partition(off_t size = kPartitionSize)
    {
        int fd = open(path("/dev/ndda1").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    // A range past the end gives an empty string, so a comparison fails in the ordinary way
    // instead of substr throwing.
    std::string partition(long offset, size_t length)
    {
        std::string all = read_host_file(path("/dev/ndda1"));
        return size_t(offset) + length <= all.size() ? all.substr(size_t(offset), length) : std::string();
    }
    // Writes in place without creating or truncating, so make_partition has to run first and the
    // bytes around the range stay as they are.
    void put_partition(long offset, const std::string &bytes)
    {
        int fd = open(path("/dev/ndda1").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), ssize_t(bytes.size()));
        close(fd);
    }
    // One full NAND record, zero where the encoder writes nothing, so it can be compared byte for
    // byte with what the partition holds.
    std::string tiny_image(const TinyStorage &tiny)
    {
        std::string image(NAND_RECORD_SIZE, '\0');
        tiny_encode(tiny, reinterpret_cast<uint8_t *>(image.data()));
        return image;
    }
    std::string boot_image(const BootStorage &boot)
    {
        std::string image(NAND_RECORD_SIZE, '\0');
        boot_encode(boot, reinterpret_cast<uint8_t *>(image.data()));
        return image;
    }

    Environment *env = nullptr;
};

TEST_F(EnvironmentRoot, FirstStartCreatesTheFolderAndWritesTheDefaults)
{
    // With no file to read the load reports false, yet it also creates the folder and writes the
    // defaults; the test deliberately leaves out make_configs().
    EXPECT_FALSE(env->loadSysEnv());
    EXPECT_EQ(sysenv_file(), file_of(SysEnv{}));
}

TEST_F(EnvironmentRoot, SettingsRoundTripThroughTheFile)
{
    make_configs();
    SysEnv changed;
    changed.speakerVolume = 0;
    changed.liveView = 4;
    changed.ldwsT = 120;
    changed.version = 1;
    changed.versionMinor = 4;
    ASSERT_TRUE(env->writeSysEnv(SYSENV_PATH, changed));
    EXPECT_EQ(sysenv_file(), file_of(changed));
    EXPECT_TRUE(env->loadSysEnv());
    // The record in memory still held the defaults from SetUp, so equality here shows that the
    // values came from the file.
    EXPECT_EQ(*Environment::getSysEnv(), changed);
}

// Each bad file must do three things: leave the record in memory at its defaults, be replaced by a
// file of defaults, and survive byte for byte under the .bad name.
TEST_F(EnvironmentRoot, RejectedFilesKeepTheDefaultsAndAreKeptAside)
{
    SysEnv stored;
    stored.speakerVolume = 1;
    std::string good = file_of(stored);
    std::string foreignSignature = good;
    // Byte 4 is the first one after the magic word, so the magic still matches and only the
    // record's signature is wrong.
    foreignSignature[4] = 'X';
    std::string foreignMagic = good;
    foreignMagic[0] = 0;
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"243 bytes", good.substr(0, 243)},      {"empty", ""},
        {"magic only", good.substr(0, 4)},       {"foreign magic", foreignMagic},
        {"foreign signature", foreignSignature},
    };
    make_configs();
    for (const Case &c : cases) {
        *Environment::getSysEnv() = SysEnv{};
        write_host_file(path("/mnt/SD0/Configs/sysenv.cfg"), c.bytes);
        EXPECT_FALSE(env->loadSysEnv()) << c.name;
        EXPECT_EQ(*Environment::getSysEnv(), SysEnv{}) << c.name;
        EXPECT_EQ(sysenv_file(), file_of(SysEnv{})) << c.name;
        // Each case's own bytes are expected here, so a .bad file from an earlier case has to be
        // replaced.
        EXPECT_EQ(read_host_file(path("/mnt/SD0/Configs/sysenv.cfg.bad")), c.bytes) << c.name;
    }
}

// A file with a good magic and signature is accepted even if single fields are out of range; just
// those take their defaults. The pair 230 and 200 comes back as 136 and 206, while micOff keeps
// its stored value.
TEST_F(EnvironmentRoot, OutOfRangeStoredFieldsTakeTheirDefaults)
{
    make_configs();
    SysEnv stored;
    stored.speakerVolume = 9;
    stored.liveView = -1;
    stored.ldwsT = 230;
    stored.ldwsB = 200;
    stored.micOff = 1;
    write_host_file(path("/mnt/SD0/Configs/sysenv.cfg"), file_of(stored));
    guitest::Capture out(STDOUT_FILENO);
    EXPECT_TRUE(env->loadSysEnv());
    std::string printed = out.text();
    const SysEnv &loaded = *Environment::getSysEnv();
    EXPECT_EQ(loaded.speakerVolume, 3);
    EXPECT_EQ(loaded.liveView, 2);
    EXPECT_EQ(loaded.ldwsT, 136);
    EXPECT_EQ(loaded.ldwsB, 206);
    EXPECT_EQ(loaded.micOff, 1);
    EXPECT_NE(printed.find("speakerVolume out of range"), std::string::npos) << printed;
}

TEST_F(EnvironmentRoot, AWriteOfTheStoredSettingsLeavesTheFileAlone)
{
    make_configs();
    ASSERT_TRUE(env->writeSysEnv(SYSENV_PATH, SysEnv{}));
    struct stat before {
    }, after{};
    ASSERT_EQ(stat(path("/mnt/SD0/Configs/sysenv.cfg").c_str(), &before), 0);
    ASSERT_TRUE(env->writeSysEnv(SYSENV_PATH, SysEnv{}));
    ASSERT_EQ(stat(path("/mnt/SD0/Configs/sysenv.cfg").c_str(), &after), 0);
    // The inode number shows whether the file was replaced. Equal settings leave the same file;
    // changed ones bring a new inode, so a new file takes the old one's place instead of being
    // rewritten where it is.
    EXPECT_EQ(before.st_ino, after.st_ino);
    SysEnv changed;
    changed.micOff = 1;
    ASSERT_TRUE(env->writeSysEnv(SYSENV_PATH, changed));
    ASSERT_EQ(stat(path("/mnt/SD0/Configs/sysenv.cfg").c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(sysenv_file(), file_of(changed));
}

// A save cut off at any moment leaves either the old or the new settings
// whole, never a file the next start would reject.
TEST_F(EnvironmentRoot, ASaveKilledMidwayLeavesWholeSettings)
{
    make_configs();
    SysEnv oldSettings;
    oldSettings.speakerVolume = 1;
    SysEnv newSettings;
    newSettings.speakerVolume = 2;
    ASSERT_TRUE(env->writeSysEnv(SYSENV_PATH, oldSettings));
    for (int round = 0; round < 20; round++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child writes until it is killed and never returns into the test runner. It
            // alternates two settings because a write of what is already stored leaves the file
            // alone and would give nothing to interrupt.
            for (int i = 0;; i++)
                Environment::getInstance()->writeSysEnv(SYSENV_PATH, i % 2 ? oldSettings : newSettings);
        }
        // The kill comes after 1 to 5 milliseconds, changing with the round, so that it hits
        // different moments of a save.
        usleep(1000 * (1 + round % 5));
        // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up.
        kill(child, SIGKILL);
        // The child has to be gone before the file is read, or it could still be changing it.
        waitpid(child, nullptr, 0);
        std::string stored = sysenv_file();
        EXPECT_TRUE(stored == file_of(oldSettings) || stored == file_of(newSettings)) << "round " << round;
    }
}

TEST_F(EnvironmentRoot, FactoryResetRestoresTheCompiledDefaults)
{
    env->backupSysEnv();
    Environment::getSysEnv()->parkingTime = 5;
    Environment::getSysEnv()->rearMirror = 0;
    env->restoreDefaultSysEnv();
    EXPECT_EQ(*Environment::getSysEnv(), SysEnv{});
    // The changed values 5 and 0 must not have reached the default record either.
    EXPECT_EQ(*Environment::getDefaultSysEnv(), SysEnv{});
}

// Around the tiny record lie the boot record, the four bytes before it and the four after it. All
// are checked, so a write at the wrong offset or of the wrong length shows up.
TEST_F(EnvironmentRoot, EmptyPartitionGetsTheDefaultsAtTheTinyOffsetOnly)
{
    make_partition();
    std::string neighbour(NAND_RECORD_SIZE, '\x5A');
    put_partition(BOOT_STORAGE_OFFSET, neighbour);
    put_partition(TINY_STORAGE_OFFSET - 4, "WXYZ");
    EXPECT_TRUE(env->loadTinyStorage());
    EXPECT_EQ(partition(TINY_STORAGE_OFFSET, NAND_RECORD_SIZE), tiny_image(TinyStorage{}));
    EXPECT_EQ(partition(BOOT_STORAGE_OFFSET, NAND_RECORD_SIZE), neighbour);
    EXPECT_EQ(partition(TINY_STORAGE_OFFSET - 4, 4), "WXYZ");
    EXPECT_EQ(partition(TINY_STORAGE_OFFSET + NAND_RECORD_SIZE, 4), std::string(4, '\0'));
    struct stat st {};
    ASSERT_EQ(stat(path("/dev/ndda1").c_str(), &st), 0);
    // The save must neither cut the partition at the end of the record nor make it longer.
    EXPECT_EQ(st.st_size, kPartitionSize);
}

TEST_F(EnvironmentRoot, SavedTinyStorageLoadsBackAndFieldsAreChecked)
{
    make_partition();
    Environment::getTinyStorage()->timeZone = 5;
    Environment::getTinyStorage()->liveView = 3;
    ASSERT_TRUE(env->saveTinyStorage());
    // Fixes the position of the time zone within the stored record: a 32-bit value at byte 12.
    // Moving it would make records already stored read wrongly.
    EXPECT_EQ(wire_get_i32(reinterpret_cast<const uint8_t *>(partition(TINY_STORAGE_OFFSET + 12, 4).data())),
              5);
    *Environment::getTinyStorage() = TinyStorage{};
    ASSERT_TRUE(env->loadTinyStorage());
    EXPECT_EQ(Environment::getTinyStorage()->timeZone, 5);
    EXPECT_EQ(Environment::getTinyStorage()->liveView, 3);

    // The record itself is valid, so the load succeeds, but zone 200 lies outside the table and
    // becomes the default, 81.
    TinyStorage foreign;
    foreign.timeZone = 200;
    put_partition(TINY_STORAGE_OFFSET, tiny_image(foreign));
    ASSERT_TRUE(env->loadTinyStorage());
    EXPECT_EQ(Environment::getTinyStorage()->timeZone, 81);
}

// With an unknown magic the stored bytes are ignored and the record in memory is written over
// them. Zone 7 therefore survives, where a return to the defaults would have lost it.
TEST_F(EnvironmentRoot, ForeignMagicIsRewrittenFromTheRecordInMemory)
{
    make_partition();
    put_partition(TINY_STORAGE_OFFSET, "XAVO" + std::string(NAND_RECORD_SIZE - 4, '\1'));
    Environment::getTinyStorage()->timeZone = 7;
    EXPECT_TRUE(env->loadTinyStorage());
    TinyStorage expected;
    expected.timeZone = 7;
    EXPECT_EQ(partition(TINY_STORAGE_OFFSET, NAND_RECORD_SIZE), tiny_image(expected));
}

TEST_F(EnvironmentRoot, AShortPartitionIsEmptyAndWrittenAtTheOffset)
{
    // The file ends 100 bytes into the record, so it cannot be read whole. That counts as empty,
    // not as an error, and the save extends the file.
    make_partition(TINY_STORAGE_OFFSET + 100);
    EXPECT_TRUE(env->loadTinyStorage());
    EXPECT_EQ(partition(TINY_STORAGE_OFFSET, NAND_RECORD_SIZE), tiny_image(TinyStorage{}));
}

TEST_F(EnvironmentRoot, AFailedNandWriteIsReported)
{
    // A directory in place of the device cannot be opened for writing, so the save fails whatever
    // rights the test runs with.
    ASSERT_EQ(mkdir(path("/dev/ndda1").c_str(), 0755), 0);
    guitest::Capture out(STDOUT_FILENO);
    EXPECT_FALSE(env->saveTinyStorage());
    EXPECT_NE(out.text().find("TinyStorage: copy into /dev/ndda1"), std::string::npos);
}

// Values in range are copied and the others end at the tiny record's defaults: offX 11 gives 5,
// and the pair 240 and 200 gives 136 and 206. The call also saves the record, so the partition
// must match memory at the end.
TEST_F(EnvironmentRoot, SysEnvToTinyCopiesOnlyValuesInRange)
{
    make_partition();
    SysEnv &settings = *Environment::getSysEnv();
    settings.ldwsCalibrated = 1;
    settings.ldwsT = 240;
    settings.ldwsB = 200;
    settings.ldwsLT = 50;
    settings.ldwsRT = 350;
    settings.offX = 11;
    settings.offY = 2;
    settings.ldwsMode = 3;
    settings.cardSplit = 2;
    settings.liveView = 1;
    env->sysEnvToTiny();
    const TinyStorage &tiny = *Environment::getTinyStorage();
    EXPECT_EQ(tiny.ldwsCalibrated, 1);
    EXPECT_EQ(tiny.ldwsT, 136);
    EXPECT_EQ(tiny.ldwsB, 206);
    EXPECT_EQ(tiny.ldwsLT, 50);
    EXPECT_EQ(tiny.ldwsRT, 350);
    EXPECT_EQ(tiny.offX, 5);
    EXPECT_EQ(tiny.offY, 2);
    EXPECT_EQ(tiny.ldwsMode, 3);
    EXPECT_EQ(tiny.cardSplit, 2);
    EXPECT_EQ(tiny.liveView, 1);
    EXPECT_EQ(partition(TINY_STORAGE_OFFSET, NAND_RECORD_SIZE), tiny_image(tiny));
}

TEST_F(EnvironmentRoot, TwentyStoredBootsOutsideDebugModeChangeNothing)
{
    make_partition();
    BootStorage full;
    // All twenty places are taken. Outside debug mode the record must then stay byte for byte the
    // same, with no old time pushed out.
    full.timesHeld = 20;
    for (int i = 0; i < 20; i++)
        full.times[size_t(i)] = 1500000000 + i;
    put_partition(BOOT_STORAGE_OFFSET, boot_image(full));
    env->countBoot();
    EXPECT_EQ(partition(BOOT_STORAGE_OFFSET, NAND_RECORD_SIZE), boot_image(full));
    // SetUp emptied the record in memory, so this equality shows that countBoot read it from the
    // partition.
    EXPECT_EQ(*Environment::getBootStorage(), full);
}

// The partition starts empty. Each call adds one time and raises the count, and the second call
// has to build on the first one's record to reach 2.
TEST_F(EnvironmentRoot, BootsAreAppendedAndCountedInDebugMode)
{
    make_partition();
    Environment::getSysStatus()->debugMode = 1;
    env->countBoot();
    env->countBoot();
    BootStorage stored =
        boot_decode(reinterpret_cast<const uint8_t *>(partition(BOOT_STORAGE_OFFSET, 1024).data()));
    EXPECT_EQ(stored.bootCount, 2);
    EXPECT_EQ(stored.timesHeld, 2);
    EXPECT_GT(stored.times[1], 0);
    // The tiny record's place is still zero, so counting boots wrote nothing there.
    EXPECT_EQ(partition(TINY_STORAGE_OFFSET, 4), std::string(4, '\0'));
}

// A switch is on only if its name and the value "true" match in upper and lower case, and it
// stands in the first function named "active". The root element's name does not matter, and a file
// that cannot be parsed turns nothing on.
TEST_F(EnvironmentRoot, DebugSwitchesFromTheFile)
{
    struct Case {
        const char *name;
        const char *xml;
        int highTemp, zefs, focus;
    } cases[] = {
        {"all on",
         "<debug><function name=\"active\"><func name=\"highTempNoCheck\" enable=\"true\"/>"
         "<func name=\"debugZEFS\" enable=\"true\"/><func name=\"debugFocus\" "
         "enable=\"true\"/></function></debug>",
         1, 1, 1},
        {"enable other than true is off",
         "<debug><function name=\"active\"><func name=\"highTempNoCheck\" enable=\"TRUE\"/>"
         "<func name=\"debugFocus\" enable=\"false\"/><func name=\"debugZEFS\" "
         "enable=\"true\"/></function></debug>",
         0, 1, 0},
        {"only the first active function counts",
         "<debug><function name=\"idle\"><func name=\"debugFocus\" enable=\"true\"/></function>"
         "<function name=\"active\"><func name=\"debugZEFS\" enable=\"true\"/></function>"
         "<function name=\"active\"><func name=\"highTempNoCheck\" enable=\"true\"/></function></debug>",
         0, 1, 0},
        {"another root still applies",
         "<settings><function name=\"active\"><func name=\"highTempNoCheck\" "
         "enable=\"true\"/></function></settings>",
         1, 0, 0},
        {"unknown names ignored",
         "<debug><function name=\"active\"><func name=\"debugfocus\" enable=\"true\"/></function></debug>", 0,
         0, 0},
        {"unparsable", "<debug><function name=", 0, 0, 0},
    };
    make_configs();
    for (const Case &c : cases) {
        SysStatus &status = *Environment::getSysStatus();
        // Cleared before each case, so a switch turned on by an earlier file cannot pass for a
        // result of this one.
        status.highTempNoCheck = status.debugZefs = status.debugFocus = 0;
        write_host_file(path("/mnt/SD0/Configs/debug.xml"), c.xml);
        guitest::Capture out(STDOUT_FILENO);
        env->loadDebugConfig();
        out.text();
        EXPECT_EQ(status.highTempNoCheck, c.highTemp) << c.name;
        EXPECT_EQ(status.debugZefs, c.zefs) << c.name;
        EXPECT_EQ(status.debugFocus, c.focus) << c.name;
    }
    // The last file written cannot be parsed, yet debug mode comes on: the file's presence decides
    // it, not its content.
    env->detectDebugMode();
    EXPECT_EQ(Environment::getSysStatus()->debugMode, 1);
}

TEST_F(EnvironmentRoot, WithoutDebugFileNoDebugMode)
{
    env->detectDebugMode();
    env->loadDebugConfig();
    EXPECT_EQ(Environment::getSysStatus()->debugMode, 0);
    EXPECT_EQ(Environment::getSysStatus()->highTempNoCheck, 0);
}

// The copy goes to /tmp/Configs below the device root, and so does not depend on the card.
TEST_F(EnvironmentRoot, ConfigsAreCopiedAsideAndBack)
{
    make_configs();
    write_host_file(path("/mnt/SD0/Configs/sysenv.cfg"), "settings");
    env->backupConfigs();
    EXPECT_EQ(read_host_file(path("/tmp/Configs/sysenv.cfg")), "settings");
    // The whole folder is removed, so the restore has to create it again as well as copy the file
    // back.
    ASSERT_EQ(system(("rm -rf '" + path("/mnt/SD0/Configs") + "'").c_str()), 0);
    env->restoreConfigs();
    EXPECT_EQ(read_host_file(path("/mnt/SD0/Configs/sysenv.cfg")), "settings");
}

}  // namespace
