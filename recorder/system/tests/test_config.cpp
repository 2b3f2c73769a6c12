// p_config's accessors and checked setters, and config.dat on a device root
// of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "file_size_limit.h"
#include "platform/platform.h"
#include "system/core/system.config.h"
#include "system/core/system.config_image.h"
#include "system/core/system.config_store.h"

namespace fs = std::filesystem;

namespace {

// The expectations fit one bound: a channel is valid below the camera count plus 3, and also below
// the five blocks that exist. With 2 cameras channel 4 passes and 5 fails; with 1 camera channel 3
// passes and 4 fails. A count of 200 must not open channel 5, because that would read past the
// Camera array.
TEST_F(ConfigTest, CameraAccessorsRefuseChannelsPastTheSubStreams)
{
    struct {
        const char *name;
        int cameras;
        int ch;
        bool valid;
    } const cases[] = {
        {"front", 2, 0, true},
        {"rear sub-stream", 2, 3, true},
        {"spare block", 2, 4, true},
        {"past spare", 2, 5, false},
        {"negative", 2, -1, false},
        {"one camera, ch 3", 1, 3, true},
        {"one camera, ch 4", 1, 4, false},
        {"bogus count", 200, 5, false},
    };
    sys_config_t *c = get_system_config();
    // Distinct values per field show that each accessor reads its own field; a mix-up of
    // Record.nFPS (25) and Park.nFPS (12) would fail. The record mode is not written here, so the
    // 3 expected below comes from the record as the fixture left it.
    for (int ch = 0; ch < CONFIG_CAMERA_BLOCKS; ch++) {
        c->Camera[ch].Record.nResol = 7;
        c->Camera[ch].Record.nFPS = 25;
        c->Camera[ch].Park.nFPS = 12;
        c->Camera[ch].Record.bAudio = 1;
        c->Camera[ch].Motion.nPostEventRecTime = 31;
    }
    for (const auto &t : cases) {
        // The count is set for each case because the accessors read this global at call time. A
        // refused channel yields 255 for resolution and mode but 0 for the rest, so a caller can't
        // tell a refused channel from a real 0 in the frame rate, audio and post-time accessors.
        MAX_CAMERA_CHANNEL = static_cast<uint8_t>(t.cameras);
        EXPECT_EQ(config_get_record_resol(t.ch), t.valid ? 7 : 255) << t.name;
        EXPECT_EQ(config_get_record_fps(t.ch), t.valid ? 25 : 0) << t.name;
        EXPECT_EQ(config_get_park_fps(t.ch), t.valid ? 12 : 0) << t.name;
        EXPECT_EQ(config_get_record_audio(t.ch), t.valid ? 1 : 0) << t.name;
        EXPECT_EQ(config_get_motion_post_time(t.ch), t.valid ? 31 : 0) << t.name;
        EXPECT_EQ(config_get_record_mode(t.ch), t.valid ? 3 : 255) << t.name;
    }
}

// The setters take an int but the fields are one byte wide, so the value is cut rather than
// refused: 0x10F is stored as 0x0F and 0x20A as 0x0A. With 0x100 the low byte is 0, so audio reads
// back as off although the argument was non-zero.
TEST_F(ConfigTest, CameraSettersStoreTheLowByteOfValidChannelsOnly)
{
    config_set_record_fps(1, 0x10F);
    config_set_park_fps(1, 0x20A);
    config_set_record_audio(1, 0x100);
    EXPECT_EQ(config_get_record_fps(1), 0x0F);
    EXPECT_EQ(config_get_park_fps(1), 0x0A);
    EXPECT_EQ(config_get_record_audio(1), 0);

    // Comparing whole encoded images, not just the three fields, also catches a bad channel whose
    // write lands in another field. Channel 5 is one past the last block and -1 is just before the
    // first.
    uint8_t before[SYS_CONFIG_SIZE];
    uint8_t after[SYS_CONFIG_SIZE];
    config_encode(get_system_config(), before);
    config_set_record_fps(5, 10);
    config_set_park_fps(-1, 10);
    config_set_record_audio(5, 0);
    config_encode(get_system_config(), after);
    EXPECT_EQ(memcmp(before, after, SYS_CONFIG_SIZE), 0) << "a bad channel changes nothing";
}

// The expected numbers are the defaults, read before any setter runs. Nibble indexes count through
// two bytes, low half first: 0 and 1 are the halves of byte 172 (0x12, giving 2 and 1), 2 and 3
// those of byte 173 (0x74, giving 4 and 7). Index 4 has no nibble and returns -1.
TEST_F(ConfigTest, RecordWideAccessors)
{
    struct {
        const char *name;
        std::function<int()> get;
        int expected;
    } const cases[] = {
        {"pal", config_get_pal, 0},
        {"gsensor", config_get_gsensor_sense, 3},
        {"park gsensor", config_get_park_gsensor_sense, 2},
        {"gsensor post time", config_get_gsensor_post_time, 31},
        {"substream", config_get_substream, 0},
        {"avi", config_get_avi, 1},
        {"pre-event", config_get_pre_event_rec, 1},
        {"speaker on (high nibble of 0x10)", config_get_speaker_on, 1},
        {"speaker volume", config_get_speaker_volume, 6},
        {"mic volume", config_get_mic_volume, 6},
        {"flag word", config_get_flag_word, 31},
        {"nibble 172 low", [] { return config_get_nibble(0); }, 2},
        {"nibble 172 high", [] { return config_get_nibble(1); }, 1},
        {"nibble 173 low", [] { return config_get_nibble(2); }, 4},
        {"nibble 173 high", [] { return config_get_nibble(3); }, 7},
        {"nibble out of range", [] { return config_get_nibble(4); }, -1},
    };
    for (const auto &t : cases)
        EXPECT_EQ(t.get(), t.expected) << t.name;

    // Bit 0 alone may change: 31 is binary 11111, and clearing its lowest bit leaves 30.
    config_set_flag_bit0(0);
    EXPECT_EQ(config_get_flag_word(), 30);
    // The whole array is filled without a terminator, so index 8, the last of its nine bytes, can
    // be 0 only if the clear reaches the end instead of just writing a 0 at the start.
    memset(get_system_config()->System.Password, 'k', CONFIG_PASSWORD_SIZE);
    config_clear_password();
    EXPECT_EQ(get_system_config()->System.Password[8], 0);
}

// {setter, value, taken, read-back}: a refused value keeps the old one.
TEST_F(ConfigTest, CheckedSettersKeepTheOldValueOnBadInput)
{
    // The lambdas below capture this pointer once. That holds across the resets in the loop
    // because config_set_default refills the same record instead of replacing it.
    sys_config_t *c = get_system_config();
    // Some setters store something other than their argument. The view setter swaps 1 and 2 and
    // keeps 3; the left edge is moved in by 15 (100 becomes 115) and the right edge likewise (300
    // becomes 285); nibble 1 set to 5 turns 0x12 into 0x52. The range cases sit on both sides of a
    // limit, such as time zone 96 taken and 97 refused.
    struct {
        const char *name;
        std::function<int(int)> set;
        // Reads the stored field directly rather than through a getter, so a setter and getter
        // that share the same mistake can't hide it.
        std::function<int()> field;
        int value;
        bool taken;
        int after;  // field after the call, starting from the defaults
    } const cases[] = {
        {"camera count 1", config_set_camera_count, [] { return int(MAX_CAMERA_CHANNEL); }, 1, true, 1},
        {"camera count 3", config_set_camera_count, [] { return int(MAX_CAMERA_CHANNEL); }, 3, false, 2},
        {"camera count 0", config_set_camera_count, [] { return int(MAX_CAMERA_CHANNEL); }, 0, false, 2},
        {"acc 1", config_set_acc_state, [c] { return c->acc_state; }, 1, true, 1},
        {"acc 2", config_set_acc_state, [c] { return c->acc_state; }, 2, false, 0},
        {"time zone 96", config_set_timezone_index, [c] { return c->timezone_index; }, 96, true, 96},
        {"time zone 97", config_set_timezone_index, [c] { return c->timezone_index; }, 97, false, 0},
        {"time zone -1", config_set_timezone_index, [c] { return c->timezone_index; }, -1, false, 0},
        {"front fps 15", config_set_front_fps, [c] { return c->front_fps; }, 15, true, 15},
        {"front fps 25", config_set_front_fps, [c] { return c->front_fps; }, 25, false, 0},
        {"rear fps 30", config_set_rear_fps, [c] { return c->rear_fps; }, 30, true, 30},
        {"rear fps 0", config_set_rear_fps, [c] { return c->rear_fps; }, 0, false, 0},
        {"view 1 stored as 2", config_set_view, [c] { return c->view_layout; }, 1, true, 2},
        {"view 2 stored as 1", config_set_view, [c] { return c->view_layout; }, 2, true, 1},
        {"view 3", config_set_view, [c] { return c->view_layout; }, 3, true, 3},
        {"view 7", config_set_view, [c] { return c->view_layout; }, 7, false, 0},
        {"motion 5", [](int v) { return config_set_motion_sensitivity(1, v); },
         [c] { return int(c->Camera[1].Motion.Sensitivity.nSensitivity); }, 5, true, 5},
        {"motion 6", [](int v) { return config_set_motion_sensitivity(1, v); },
         [c] { return int(c->Camera[1].Motion.Sensitivity.nSensitivity); }, 6, false, 1},
        {"motion on a bad channel", [](int v) { return config_set_motion_sensitivity(9, v); },
         [c] { return int(c->Camera[4].Motion.Sensitivity.nSensitivity); }, 2, false, 0},
        {"gsensor 5", config_set_gsensor_sense, [c] { return int(c->Sensor.nSenseGsensor); }, 5, true, 5},
        {"gsensor 6", config_set_gsensor_sense, [c] { return int(c->Sensor.nSenseGsensor); }, 6, false, 3},
        {"park gsensor 4", config_set_park_gsensor_sense, [c] { return int(c->Sensor.nSenseParkGsensor); }, 4,
         true, 4},
        {"park gsensor 5", config_set_park_gsensor_sense, [c] { return int(c->Sensor.nSenseParkGsensor); }, 5,
         false, 2},
        {"nibble 172 high 5", [](int v) { return config_set_nibble(1, v); },
         [c] { return int(c->nibbles_a); }, 5, true, 0x52},
        {"nibble 172 low 3", [](int v) { return config_set_nibble(0, v); }, [c] { return int(c->nibbles_a); },
         3, false, 0x12},
        {"ldws mode 3", config_set_ldws_mode, [c] { return c->ldws_mode; }, 3, true, 3},
        {"ldws mode 4", config_set_ldws_mode, [c] { return c->ldws_mode; }, 4, false, 0},
        {"ldws top 240", config_set_ldws_top, [c] { return c->ldws_top; }, 240, true, 240},
        {"ldws bottom 241", config_set_ldws_bottom, [c] { return c->ldws_bottom; }, 241, false, 206},
        {"ldws left 100 + 15", config_set_ldws_left, [c] { return c->ldws_left; }, 100, true, 115},
        {"ldws left 401", config_set_ldws_left, [c] { return c->ldws_left; }, 401, false, 200},
        {"ldws right 300 - 15", config_set_ldws_right, [c] { return c->ldws_right; }, 300, true, 285},
        {"ldws right -1", config_set_ldws_right, [c] { return c->ldws_right; }, -1, false, 300},
        {"ldws offset x 10", config_set_ldws_offset_x, [c] { return c->ldws_offset_x; }, 10, true, 10},
        {"ldws offset y 11", config_set_ldws_offset_y, [c] { return c->ldws_offset_y; }, 11, false, 5},
        {"autorec off", config_set_autorec_off, [c] { return c->autorec_off; }, 1, true, 1},
        {"park rearcam", config_set_park_rearcam, [c] { return c->park_rearcam; }, 1, true, 1},
        {"timelapse", config_set_timelapse, [c] { return c->uiTimelapse; }, 1, true, 1},
        {"autocalib", config_set_ldws_autocalib, [c] { return c->ldws_autocalib; }, 1, true, 1},
        {"spare", config_set_ldws_spare, [c] { return c->ldws_spare; }, -9, true, -9},
    };
    // Each case starts from the defaults, so the order of the table doesn't matter. The camera
    // count needs its own reset because config_set_default follows MAX_CAMERA_CHANNEL and does not
    // restore it; without this line the "camera count 1" case would leak into the next ones.
    for (const auto &t : cases) {
        config_set_default();
        MAX_CAMERA_CHANNEL = 2;
        // The return value matters on its own: for "rear fps 0" the field reads 0 whether the call
        // stored it or refused it, and the result of 0 is what tells the two apart.
        EXPECT_EQ(t.set(t.value), t.taken ? 1 : 0) << t.name;
        EXPECT_EQ(t.field(), t.after) << t.name;
    }
    // This setter takes no value, so it doesn't fit the table. It raises ldws_reaxis to 1, a field
    // whose default is 0.
    EXPECT_EQ(config_set_ldws_apply(), 1);
    EXPECT_EQ(c->ldws_reaxis, 1);
}

// The quality argument runs opposite to the stored number: 0 returns 2 and 2 returns 0. The value
// 2 is set last because the default is already 2, so a stored 0 proves the write. The same call
// moves each parking resolution from its default of 1 to the camera's own, 4 in front and 3 at the
// rear.
TEST_F(ConfigTest, QualitySetsTheParkingBlocksOfBothCameras)
{
    sys_config_t *c = get_system_config();
    EXPECT_EQ(config_set_quality(0), 2);
    EXPECT_EQ(config_set_quality(2), 0);
    EXPECT_EQ(c->Camera[0].Park.nQuality, 0);
    EXPECT_EQ(c->Camera[1].Park.nQuality, 0);
    EXPECT_EQ(c->Camera[0].Park.nResol, 4) << "front supportResolution0";
    EXPECT_EQ(c->Camera[1].Park.nResol, 3) << "rear supportResolution0";
    EXPECT_EQ(c->Camera[2].Park.nQuality, 2) << "sub-stream untouched";

    // Values on both sides of the range return -1, and the 0 stored by the last accepted call must
    // survive them.
    EXPECT_EQ(config_set_quality(3), -1);
    EXPECT_EQ(config_set_quality(-1), -1);
    EXPECT_EQ(c->Camera[0].Park.nQuality, 0);
}

// config.dat under a device root of this test alone.
class ConfigFile : public ConfigTest {
protected:
    // The base set-up comes first, then the simulated platform and its root, so that a path such
    // as /mnt/SD0 resolves inside a fresh directory. mkdtemp rewrites the X characters in place,
    // which is why pattern is a writable array. Both Configs folders are made here because a save
    // into a directory without one fails.
    void SetUp() override
    {
        ConfigTest::SetUp();
        ASSERT_EQ(platform_select("sim"), 0);
        char pattern[] = "/tmp/test_config.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        setenv("SIM_ROOT", root.c_str(), 1);
        fs::create_directories(card_configs());
        fs::create_directories(root / "nand1/Configs");
    }

    // Undoes SetUp in reverse, with the base class last. SIM_ROOT is unset so that a later test in
    // the same process doesn't resolve paths under a directory that is gone.
    void TearDown() override
    {
        fs::remove_all(root);
        unsetenv("SIM_ROOT");
        ConfigTest::TearDown();
    }

    // The part after the slash must stay relative: joining an absolute path with operator/ would
    // discard root and point at the real file system.
    fs::path card_configs() const { return root / "mnt/SD0/Configs"; }
    fs::path card_file() const { return card_configs() / "config.dat"; }

    // Tests compare records through their encoded bytes, so padding and the in-memory layout of
    // sys_config_t play no part in equality.
    static std::vector<uint8_t> image_of(const sys_config_t *record)
    {
        std::vector<uint8_t> image(SYS_CONFIG_SIZE);
        config_encode(record, image.data());
        return image;
    }

    // A file that can't be opened gives an empty vector, which never equals a full image, so
    // comparisons against image_of also prove that the file exists.
    static std::vector<uint8_t> read_bytes(const fs::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Truncation matters because the bad-file cases reuse one path: without it a shorter image
    // would keep the tail of the previous one. The stream closes on return, so the bytes are
    // written out before a load reads them.
    static void write_bytes(const fs::path &path, const std::vector<uint8_t> &bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path root;
};

// The changed fields cover an integer, a double and a value inside a camera block, all away from
// their defaults. 61.25 has an exact binary form, so no rounding enters the comparison.
TEST_F(ConfigFile, SaveLoadRoundTripAndCompare)
{
    sys_config_t *c = get_system_config();
    c->front_fps = 15;
    c->gps_speed = 61.25;
    c->Camera[1].Record.nQuality = 1;
    ASSERT_EQ(SaveConfigToStorage(c, "/mnt/SD0"), 0);
    EXPECT_EQ(read_bytes(card_file()), image_of(c));
    EXPECT_FALSE(fs::exists(card_configs() / "config.dat.tmp"));

    // Starts zeroed instead of copied from the record, so equality can come only from what the
    // file held.
    sys_config_t loaded{};
    ASSERT_EQ(LoadConfigFromStroage(&loaded, "/mnt/SD0"), 0);
    EXPECT_EQ(image_of(&loaded), image_of(c));

    // The comparison returns 0 for equal and 1 for different. Since 0 is also the answer when no
    // usable file is stored, the changed ldws_top that follows is needed to show that the file is
    // really read.
    EXPECT_EQ(config_compare_stored(), 0) << "stored image equals p_config";
    c->ldws_top = 140;
    EXPECT_EQ(config_compare_stored(), 1);
}

TEST_F(ConfigFile, NullDirectoryMeansNand)
{
    ASSERT_EQ(SaveConfigToStorage(get_system_config(), nullptr), 0);
    EXPECT_EQ(read_bytes(root / "nand1/Configs/config.dat"), image_of(get_system_config()));
    EXPECT_EQ(SaveConfigToStorage(nullptr, "/mnt/SD0"), -1);
}

TEST_F(ConfigFile, BadFilesAreRefused)
{
    std::vector<uint8_t> good = image_of(get_system_config());
    // Replaces just the 32-byte model name at the front of a good image, so the name is the sole
    // reason for refusal. The field is zeroed first, which drops the old tail and supplies the
    // terminator that strlen leaves out.
    auto renamed = [&good](const char *name) {
        std::vector<uint8_t> image = good;
        memset(image.data(), 0, 32);
        memcpy(image.data(), name, strlen(name));
        return image;
    };
    // Lengths are tried at 0, 100 and one byte under the full 3302; the 100-byte case includes the
    // whole model name, so a matching name alone is not enough. The last two names guard against a
    // prefix match in either direction.
    struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {"empty", {}},
        {"100 bytes with the right model", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"other model", renamed("OTHER_BOARD")},
        {"model with a longer name", renamed("PXL7740_HD1HD1X")},
        {"model cut short", renamed("PXL7740_HD1")},
    };
    for (const auto &t : cases) {
        write_bytes(card_file(), t.bytes);
        // Begins as a valid record so that the zeros checked below must come from the load. A
        // caller that gets -1 has lost the previous contents of its buffer and has to fill it
        // again.
        sys_config_t loaded = *get_system_config();
        EXPECT_EQ(LoadConfigFromStroage(&loaded, "/mnt/SD0"), -1) << t.name;
        EXPECT_EQ(image_of(&loaded), std::vector<uint8_t>(SYS_CONFIG_SIZE, 0))
            << t.name << ": buffer cleared";
        EXPECT_EQ(config_compare_stored(), 0) << t.name;
    }
    // The control case: the same path and helper succeed with the unaltered image, so the refusals
    // above come from the defects and not from the set-up.
    write_bytes(card_file(), good);
    sys_config_t loaded{};
    EXPECT_EQ(LoadConfigFromStroage(&loaded, "/mnt/SD0"), 0) << "the same image whole is accepted";
}

TEST_F(ConfigFile, MissingFileAndBadArguments)
{
    // The Configs folders exist but hold no config.dat. Null arguments give the same -1 as an
    // absent file, and the comparison reports 0, meaning no difference, when there is nothing to
    // compare with.
    sys_config_t loaded{};
    EXPECT_EQ(LoadConfigFromStroage(&loaded, "/mnt/SD0"), -1);
    EXPECT_EQ(LoadConfigFromStroage(&loaded, nullptr), -1);
    EXPECT_EQ(LoadConfigFromStroage(nullptr, "/mnt/SD0"), -1);
    EXPECT_EQ(config_compare_stored(), 0);
}

TEST_F(ConfigFile, FailedSaveKeepsTheOldFile)
{
    sys_config_t *c = get_system_config();
    ASSERT_EQ(SaveConfigToStorage(c, "/mnt/SD0"), 0);
    const std::vector<uint8_t> old = read_bytes(card_file());
    // Makes the new image differ from the stored one (the default is 75), so a file overwritten in
    // part or in full would show up against old.
    c->inf_ratio = 50;

    // The file system takes only part of the image: a short write.
    int result = 0;
    {
        // 1000 bytes is less than the 3302-byte image, so the write stops partway. The inner block
        // ends the limit's lifetime before the checks run, and result carries the outcome out of
        // it.
        const FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.set());
        result = SaveConfigToStorage(c, "/mnt/SD0");
    }
    EXPECT_EQ(result, -1) << "a short write is a failure";
    EXPECT_EQ(read_bytes(card_file()), old);
    EXPECT_FALSE(fs::exists(card_configs() / "config.dat.tmp"));

    // No folder to write into.
    EXPECT_EQ(SaveConfigToStorage(c, "/mnt/SD1"), -1);
    // A path that leaves the device root is refused by the seam.
    EXPECT_EQ(SaveConfigToStorage(c, "/../.."), -1);
    EXPECT_EQ(read_bytes(card_file()), old);
}

}  // namespace

namespace {

TEST_F(ConfigTest, PrinterListsTheSectionsButNeverThePassword)
{
    // Works on a copy, so the password and the changed value never enter p_config. The 7 bytes are
    // six characters and the terminator, and 137 is chosen because the default is 136.
    sys_config_t record = *get_system_config();
    memcpy(record.System.Password, "s3cr3t", 7);
    record.ldws_top = 137;
    // No assertion stands between starting and ending the capture, since its failure message could
    // end up in the captured text instead of on the console.
    testing::internal::CaptureStdout();
    config_print(&record);
    std::string out = testing::internal::GetCapturedStdout();
    for (const char *heading : {"\t Printing System Config File\n", "Camera CH0 ====", "Camera CH4 ====",
                                "PARKING MODE ====", "RECORD ====", "SENSOR ====", "SYSTEM ===="})
        EXPECT_NE(out.find(heading), std::string::npos) << heading;
    EXPECT_NE(out.find("ldws_top"), std::string::npos);
    EXPECT_NE(out.find("137"), std::string::npos);
    EXPECT_NE(out.find("Record.nFPS"), std::string::npos);
    // Neither the value nor the label may appear, so adding the password to the printed fields
    // fails here even when it is empty.
    EXPECT_EQ(out.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(out.find("Password"), std::string::npos);
}

}  // namespace
