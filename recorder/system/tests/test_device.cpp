/*
 * Checks the ini reader and the device description loader with real files in a temporary folder.
 * The base fixture creates that folder, selects the simulated platform and moves the process into
 * it, so relative file names resolve there; the derived fixture adds the folder for the board
 * file. Reader tests write text and query the returned handle. Loader tests write a board text,
 * sometimes with one value swapped, then check the filled record, the printed complaints and the
 * global camera count.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "encoder/encoder.video.h"
#include "platform/platform.h"
#include "system/core/system.device.h"
#include "system/core/system.fcfg.h"

namespace {

// Each test gets its own fixture object and so its own folder. The working directory belongs to
// the whole process, which is why TearDown has to put it back.
class IniFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/fcfg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(platform_select("sim"), 0);
        // Board files are named relative to the program folder.
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        // Step out before deleting: a process whose working directory is gone gets an error from
        // getcwd, and the next SetUp would fail there.
        ASSERT_EQ(chdir(old_cwd), 0);
        ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
    }

    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before the reader opens it. The caller owns the returned handle and ends it with
    // fcfg_close.
    fcfg_t *open_text(const std::string &text)
    {
        std::ofstream("test.cfg", std::ios::binary) << text;
        return fcfg_open("./test.cfg", "r");
    }
    std::string dir;
    char old_cwd[PATH_MAX];
};

TEST_F(IniFile, ReadsNumbersByTheReadersRules)
{
    // Several lines are decoys: a commented key must count as absent, subWidth must not answer for
    // width, and enabled = 9 must not answer for enable, which follows with 1. The 200-character
    // key checks that an overlong line does not swallow the one behind it.
    const std::string text = "[A] # first section\r\n"
                             "# hidden = 5\r\n"
                             "spaced   =   12\r\n"
                             "tight=7\r\n"
                             "hex = 0x1F\r\n"
                             "octal = 010\r\n"
                             "negative = -40\r\n"
                             "subWidth = 800\r\n"
                             "enabled = 9\r\n"
                             "enable = 1 // fitted\r\n"
                             "nodigit = abc\r\n"
                             "noequals 5\r\n"
                             "[B]\n"
                             "width = 1280\n"
                             "enable = 0\n" +
                             std::string(200, 'x') +
                             " = 1\n"
                             "after_long = 3\n";
    fcfg_t *reader = open_text(text);
    ASSERT_NE(reader, nullptr);
    // Result 1 means a number was read, -1 that the section exists but yields no number for the
    // key, and 0 that the section itself is missing. Prefixes choose the base: 0x1F reads as 31
    // and 010 as 8.
    struct Case {
        const char *section, *key;
        int result;
        long value;
    } cases[] = {
        {"A", "spaced", 1, 12},    {"A", "tight", 1, 7},     {"A", "hex", 1, 31},     {"A", "octal", 1, 8},
        {"A", "negative", 1, -40}, {"A", "enable", 1, 1},    {"A", "hidden", -1, 0},  {"A", "width", -1, 0},
        {"A", "nodigit", -1, 0},   {"A", "noequals", -1, 0}, {"B", "width", 1, 1280}, {"B", "enable", 1, 0},
        {"B", "after_long", 1, 3}, {"C", "width", 0, 0},
    };
    for (const Case &c : cases) {
        long value = 0;
        EXPECT_EQ(fcfg_get_number(c.section, c.key, &value, reader), c.result) << c.section << ":" << c.key;
        EXPECT_EQ(value, c.value) << c.section << ":" << c.key;
    }
    EXPECT_EQ(fcfg_has_section("A", reader), 1);
    EXPECT_EQ(fcfg_has_section("D", reader), 0);
    fcfg_close(reader);
}

TEST_F(IniFile, StringsSkipLeadingSpacesAndFillWithoutTerminator)
{
    fcfg_t *reader = open_text("[S]\nname =   PXL7740  # model\nlong = abcdefgh\n");
    ASSERT_NE(reader, nullptr);
    // Zeroed in advance, so the bytes behind the copied text end it for EXPECT_STREQ. The three
    // spaces after the equals sign go, while the two before the # stay in the value.
    char name[16] = {};
    EXPECT_EQ(fcfg_get_string("S", "name", name, sizeof name, reader), 1);
    EXPECT_STREQ(name, "PXL7740  ");
    char exact[4];
    // Eight characters meet four bytes: the copy stops at abcd with no room for a terminator,
    // which is why the comparison passes an explicit length.
    memset(exact, '#', sizeof exact);
    EXPECT_EQ(fcfg_get_string("S", "long", exact, sizeof exact, reader), 1);
    EXPECT_EQ(std::string(exact, 4), "abcd");
    EXPECT_EQ(fcfg_get_string("S", "none", name, sizeof name, reader), -1);
    // This form has no result code: a missing key gives 0, the same as a stored 0.
    EXPECT_EQ(fcfg_get_int("S", "none", reader), 0);
    fcfg_close(reader);
}

// An output stream creates a file but not its folder, so etc has to exist before the first write.
// The base SetUp must run first, or etc would be made outside the temporary folder.
class DeviceDescription : public IniFile {
protected:
    void SetUp() override
    {
        IniFile::SetUp();
        ASSERT_EQ(system("mkdir -p etc"), 0);
    }
    // Opening the stream truncates the file, so each call replaces the whole description.
    void write(const std::string &text) { std::ofstream(DEVICE_INFO_FILE) << text; }
};

const char kBoard[] =
    "[DEVICE_INFO]\nversion = 101\nmodelName = A_MODEL_NAME_LONGER_THAN_THIRTY_ONE\nGPS = 1\n"
    "[FRONT_CAMERA]\nenable = 0\nwidth = 1280\n"
    "[REAR_CAMERA]\nenable = 1\nsensorType = 3\nwidth = 720\nheight = 480\nsupportResolution0 = 0x00020001\n"
    "loadSenDependBoard = 1\n"
    "[NETWORK]\nenable = 2\n";

TEST_F(DeviceDescription, FillsTheRecordAndCountsTheCameras)
{
    write(kBoard);
    device_info_t *info = device_info_load();
    EXPECT_EQ(info->version, 101);
    // The 35 characters in the file are cut to the first 31.
    EXPECT_STREQ(info->modelName, "A_MODEL_NAME_LONGER_THAN_THIRTY");
    EXPECT_EQ(info->GPS, 1);
    EXPECT_EQ(info->front.enable, 0);
    EXPECT_EQ(info->front.width, 0) << "a disabled front camera keeps its block empty";
    EXPECT_EQ(info->rear.sensorType, 3);
    EXPECT_EQ(info->rear.width, 720);
    EXPECT_EQ(info->rear.supportResolution0, 0x00020001u);
    EXPECT_EQ(info->rear.loadSenDependBoard, 1);
    // The getters take no record; they answer from what the load above stored.
    EXPECT_EQ(device_info_get_network_enable(), 2);
    EXPECT_EQ(device_info_get_resolution0(1), 0x00020001u);
    // Front off and rear on count as one camera. Despite its spelling this is a variable, and the
    // load sets it.
    EXPECT_EQ(MAX_CAMERA_CHANNEL, 1);
}

// The load gives up with its reason; the start-up then ends the process.
TEST_F(DeviceDescription, UnusableFilesAreRefusedWithTheirReason)
{
    // The version row has all four sections, so 99 alone is the reason for its refusal; 100 and
    // 101 pass in the other board texts. The last row lacks just NETWORK.
    struct Case {
        const char *name;
        const char *text;  // null: no file
        const char *message;
    } cases[] = {
        {"missing", nullptr, "There is no Device Config file!"},
        {"old", "[DEVICE_INFO]\nversion = 99\n[FRONT_CAMERA]\n[REAR_CAMERA]\n[NETWORK]\n",
         "ERROR!! DEVICE INFO FILE VERSION MISSMATCH!!"},
        {"no network", "[DEVICE_INFO]\nversion = 100\n[FRONT_CAMERA]\n[REAR_CAMERA]\n",
         "ERROR:: no section found! :NETWORK"},
    };
    for (const Case &c : cases) {
        remove(DEVICE_INFO_FILE);
        if (c.text)
            write(c.text);
        // A marker value: 7 still being there after the call shows that a refused load leaves the
        // camera count alone.
        MAX_CAMERA_CHANNEL = 7;
        testing::internal::CaptureStdout();
        EXPECT_EQ(device_info_load(), nullptr) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStdout().find(c.message), std::string::npos) << c.name;
        EXPECT_EQ(MAX_CAMERA_CHANNEL, 7) << c.name;
    }
}

// A complete description for with_value to alter. Each key the garbled-number test names must
// stand here in its section, with one space on both sides of the equals sign, because the search
// looks for exactly that form.
const char kFullBoard[] = "[DEVICE_INFO]\nversion = 100\nmodelName = M\nmainChip = 1\ngSensor = 1\nGPS = 1\n"
                          "keyPad = 1\nliveDisplay = 1\nuseDetectRearCam = 1\nautoBacklightOn = 0\n"
                          "[FRONT_CAMERA]\nenable = 1\nsensorType = 1\nwidth = 1280\nheight = 720\n"
                          "maxFrameRate = 30\nsupportResolution0 = 1\nsupportResolution1 = 2\n"
                          "supportResolution2 = 3\nsupportSubstream = 0\nsubWidth = 800\nsubHeight = 480\n"
                          "sedes = 0\n"
                          "[REAR_CAMERA]\nenable = 1\nsensorType = 2\nwidth = 720\nheight = 480\n"
                          "maxFrameRate = 30\nsupportResolution0 = 2\nsupportResolution1 = 2\n"
                          "supportResolution2 = 3\nsupportSubstream = 0\nsubWidth = 800\nsubHeight = 480\n"
                          "sedes = 1\nloadSenDependBoard = 0\n"
                          "[NETWORK]\nenable = 0\nnetworkType = 0\n";

// The board text with one key's value replaced in its section.
std::string with_value(const std::string &section, const std::string &key, const std::string &value)
{
    std::string text = kFullBoard;
    // The leading newline ties the match to the start of a line, and starting at the header skips
    // earlier sections: width in REAR_CAMERA finds 720, not the front's 1280. The search does not
    // stop at the next header, so the key must exist in the named section.
    size_t at = text.find("\n" + key + " = ", text.find("[" + section + "]"));
    size_t end = text.find('\n', at + 1);
    // The tail begins with the old line's newline, so the following lines stay as they were.
    return text.substr(0, at + 1) + key + " = " + value + text.substr(end);
}

// The sizes of the encoder's resolution table, with and without PAL.
bool table_size(int width, int height)
{
    // Width and height must match as a pair: 1280x480 fails although both numbers occur. The list
    // is a separate copy and has to follow changes to the encoder's table.
    static const int sizes[][2] = {{1920, 1080}, {1280, 720}, {720, 480}, {720, 576}, {720, 240},
                                   {720, 288},   {360, 360},  {360, 288}, {800, 480}, {640, 480}};
    for (const auto &size : sizes)
        if (size[0] == width && size[1] == height)
            return true;
    return false;
}

// One word packs two table indexes, 16 bits each: 0x00020001 holds 1 in the low half and 2 in the
// high half. Both must be known to the encoder.
bool table_index(uint32_t word)
{
    encoder_size_t size{0, 0};
    return EncoderGetResolutionSize(&size, static_cast<int>(word & 0xFFFF), 0) &&
           EncoderGetResolutionSize(&size, static_cast<int>(word >> 16), 0);
}

// What a garbled card gives for every number of the description: each bad
// value gets its line and a fallback, the cameras keep sizes and
// resolutions of the encoder's table (what the recordings' headers take),
// and nothing overflows on the way (the sanitizer build aborts on that).
TEST_F(DeviceDescription, GarbledNumbersGetTheirLineAndAFallback)
{
    const std::string digits(5000, '7');
    // One value below zero, zero itself, one too large for 32 bits and one too large for a 64-bit
    // long.
    const std::string values[] = {"-5", "0", "99999999999", digits};
    const std::vector<std::pair<std::string, std::vector<std::string>>> keys = {
        {"DEVICE_INFO",
         {"mainChip", "gSensor", "GPS", "keyPad", "liveDisplay", "useDetectRearCam", "autoBacklightOn"}},
        {"FRONT_CAMERA",
         {"enable", "sensorType", "width", "height", "maxFrameRate", "supportResolution0",
          "supportResolution1", "supportResolution2", "supportSubstream", "subWidth", "subHeight", "sedes"}},
        {"REAR_CAMERA",
         {"enable", "sensorType", "width", "height", "maxFrameRate", "supportResolution0",
          "supportResolution1", "supportResolution2", "supportSubstream", "subWidth", "subHeight", "sedes",
          "loadSenDependBoard"}},
        {"NETWORK", {"enable", "networkType"}},
    };
    for (const auto &[section, names] : keys)
        for (const std::string &key : names)
            for (const std::string &value : values) {
                // Cut to 12 characters, which keeps the 5000 digits out of the failure messages.
                std::string name = section + ":" + key + " = " + value.substr(0, 12);
                write(with_value(section, key, value));
                // A fresh zeroed record each time, so no field can keep a value from the previous
                // round.
                device_info_t info{};
                testing::internal::CaptureStdout();
                int parsed = device_info_parse(DEVICE_INFO_FILE, &info);
                std::string out = testing::internal::GetCapturedStdout();
                // A bad number does not refuse the file: the parse still returns 1 and the
                // fallback stands in the record.
                ASSERT_EQ(parsed, 1) << name << "\n" << out;
                for (const camera_info_t *cam : {&info.front, &info.rear}) {
                    if (!cam->enable)
                        continue;  // a disabled front camera keeps its block empty
                    EXPECT_TRUE(table_index(cam->supportResolution0)) << name;
                    EXPECT_TRUE(table_index(cam->supportResolution1)) << name;
                    EXPECT_TRUE(table_index(cam->supportResolution2)) << name;
                    EXPECT_GE(cam->maxFrameRate, 1) << name;
                    EXPECT_LE(cam->maxFrameRate, 30) << name;
                    // Only one number of the pair was garbled, so the repair has to leave a
                    // matching pair: width 0 beside height 720 must not end as 0x720.
                    EXPECT_TRUE(table_size(cam->width, cam->height))
                        << name << ": " << cam->width << "x" << cam->height << "\n"
                        << out;
                    EXPECT_TRUE(table_size(cam->subWidth, cam->subHeight)) << name;
                }
                EXPECT_LE(info.network.enable, 3) << name;
                // 0 is a value the field takes; the others need their line.
                if (value != "0") {
                    bool told = out.find("out of range") != std::string::npos ||
                                out.find("is not exist") != std::string::npos;
                    EXPECT_TRUE(told) << name << "\n" << out;
                }
            }
}

// A garbled version is a mismatch, not a truncated number that passes.
TEST_F(DeviceDescription, GarbledVersionIsAMismatch)
{
    // The last value is 2^32 + 100. Kept in 32 bits it would turn into 100, the version the
    // unchanged board text passes with.
    for (const std::string value : {"-5", "0", "99999999999", "4294967396"}) {
        write(with_value("DEVICE_INFO", "version", value));
        device_info_t info{};
        testing::internal::CaptureStdout();
        EXPECT_EQ(device_info_parse(DEVICE_INFO_FILE, &info), 0) << value;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("VERSION MISSMATCH"), std::string::npos) << value << "\n" << out;
    }
}

}  // namespace
