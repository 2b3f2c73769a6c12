// The boot-time history's key files: the EDC CRC, the key check on files
// of the card, the start-up decision between the two keys, and the text
// copy of the history.
#include <ctime>

#include "gui_test_support.h"
#include "proto/wire.h"
#include "system/services/boot_keys.h"
#include "system/services/environment.h"

namespace {

using guitest::write_host_file;

// A key file as the maintenance side makes it: the 12-byte text, zeros to
// 640 bytes, the CRC stored at 12.
std::string key_file(const char *text, size_t length = KEY_FIRST_BLOCK, int storedDelta = 0)
{
    // Never shorter than the first block, because the CRC covers the zero padding as well. The
    // text must hold at least 12 characters, since exactly 12 are copied from it below.
    std::string bytes(length < KEY_FIRST_BLOCK ? KEY_FIRST_BLOCK : length, '\0');
    bytes.replace(0, 12, text, 12);
    // Computed while the four bytes at 12 are still zero. Storing the CRC first would change its
    // own input, so the next two steps cannot be swapped. A storedDelta of 1 then makes the stored
    // value wrong by one.
    uint32_t crc = edc_crc(0, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    wire_put_u32(reinterpret_cast<uint8_t *>(bytes.data()) + 12, crc + uint32_t(storedDelta));
    return bytes.substr(0, length);
}

TEST(BootKeys, EdcCrcOfTheCheckString)
{
    const char check[] = "123456789";
    // The length 9 leaves out the string's closing zero. The second check feeds the CRC of "1234"
    // in as the start value for "56789" and must reach the same result as one pass.
    EXPECT_EQ(edc_crc(0, reinterpret_cast<const uint8_t *>(check), 9), 0x6EC2EDC4u);
    EXPECT_EQ(edc_crc(edc_crc(0, reinterpret_cast<const uint8_t *>(check), 4),
                      reinterpret_cast<const uint8_t *>(check) + 4, 5),
              0x6EC2EDC4u)
        << "folds in pieces";
}

class KeyFiles : public guitest::DeviceRoot {};

TEST_F(KeyFiles, AcceptedOnlyWhenStoredComputedAndExpectedAgree)
{
    // Each rejected file breaks one link. With the other file's value, stored and computed agree
    // but expected differs; with a delta of 1, the stored CRC is off. Sixty more zeros change the
    // computed CRC although they look like padding. The file cut to 100 bytes still holds text and
    // CRC, so filling it up with zeros restores the match.
    const struct {
        const char *name;
        std::string file;  // empty: no file
        uint32_t expected;
        bool accepted;
    } cases[] = {
        {"clear key", key_file("INIT-BOOTLOG"), KEY_VALUE_RESET, true},
        {"copy key", key_file("CHECKBOOTLOG"), KEY_VALUE_DUMP, true},
        {"100 bytes count as 640 with zeros", key_file("INIT-BOOTLOG").substr(0, 100), KEY_VALUE_RESET, true},
        {"right CRC, other file's value", key_file("INIT-BOOTLOG"), KEY_VALUE_DUMP, false},
        {"stored CRC wrong", key_file("INIT-BOOTLOG", KEY_FIRST_BLOCK, 1), KEY_VALUE_RESET, false},
        {"bytes after the first block count", key_file("INIT-BOOTLOG") + std::string(60, '\0'),
         KEY_VALUE_RESET, false},
        {"other contents", key_file("INIT-BOOTLOh"), KEY_VALUE_RESET, false},
        {"no file", "", KEY_VALUE_RESET, false},
    };
    for (const auto &c : cases) {
        unlink(path("/mnt/SD0/key.cfg").c_str());
        if (!c.file.empty())
            write_host_file(path("/mnt/SD0/key.cfg"), c.file);
        // A new capture for each case, so the lines searched below come from this check alone.
        guitest::Capture trace(STDERR_FILENO);
        // Takes the path as the device knows it, while the test writes the file through path().
        // The trace lines quote the device's form too.
        EXPECT_EQ(verifyKeyFile("/mnt/SD0/key.cfg", c.expected), c.accepted) << c.name;
        std::string lines = trace.text();
        if (c.file.empty())
            EXPECT_NE(lines.find("[/mnt/SD0/key.cfg] cannot open file."), std::string::npos) << lines;
        else
            EXPECT_NE(lines.find(c.accepted ? "Success CRC" : "/mnt/SD0/key.cfg file CRC error"),
                      std::string::npos)
                << c.name << "\n"
                << lines;
    }
}

int g_resets = 0;
int g_dumps = 0;

TEST_F(KeyFiles, StartUpActsOnOneKeyOutsideDebugModeAndCountsOtherStarts)
{
    // Counters stand in for the real flows, so the test sees which one was chosen without clearing
    // or copying a history. The hooks capture nothing and therefore count in globals.
    set_boot_key_flows({[] { g_resets++; }, [] { g_dumps++; }});
    // The files written for these cases hold just "key", which is no valid key file, so the choice
    // made here rests on a file being there and not on its contents.
    const struct {
        const char *name;
        bool resetKey, dumpKey, debug;
        int resets, dumps;
        bool counted;
    } cases[] = {
        {"no key", false, false, false, 0, 0, true},
        {"clear key", true, false, false, 1, 0, false},
        {"copy key", false, true, false, 0, 1, false},
        {"both: the clear key acts", true, true, false, 1, 0, false},
        {"debug mode ignores the keys", true, true, true, 0, 0, true},
    };
    for (const auto &c : cases) {
        unlink(path(KEY_FILE_RESET).c_str());
        unlink(path(KEY_FILE_DUMP).c_str());
        if (c.resetKey)
            write_host_file(path(KEY_FILE_RESET), "key");
        if (c.dumpKey)
            write_host_file(path(KEY_FILE_DUMP), "key");
        write_host_file(path("/tmp/BootStorage.cfg"), "stale");
        Environment::getSysStatus()->debugMode = c.debug ? 1 : 0;
        // A marker value: a counted start must leave something other than 7, and a start that acts
        // on a key must leave 7 alone.
        Environment::getBootStorage()->timesHeld = 7;
        g_resets = g_dumps = 0;
        {
            guitest::Capture out(STDOUT_FILENO);
            guitest::Capture trace(STDERR_FILENO);
            Environment::getInstance()->checkBootStorageKeys();
        }
        EXPECT_EQ(g_resets, c.resets) << c.name;
        EXPECT_EQ(g_dumps, c.dumps) << c.name;
        EXPECT_EQ(Environment::getBootStorage()->timesHeld != 7, c.counted) << c.name;
        // Counting copies the record through the work file again.
        if (!c.counted) {
            EXPECT_NE(access(path("/tmp/BootStorage.cfg").c_str(), F_OK), 0)
                << c.name << ": the stale copy goes";
        }
    }
    // Brings back the default flows and leaves debug mode, as both are shared with later tests.
    set_boot_key_flows({});
    Environment::getSysStatus()->debugMode = 0;
}

TEST(BootTimes, TextCopyOfTheHistory)
{
    // The expected lines show UTC, so the zone is fixed first; tzset makes the C library read the
    // changed variable. The same pair at the end undoes it for later tests.
    setenv("TZ", "UTC", 1);
    tzset();
    BootStorage boot;
    boot.timesHeld = 3;
    boot.times[0] = 1486000000;  // 2017-02-02 01:46:40
    boot.times[1] = 1500000000;  // 2017-07-14 02:40:00
    boot.times[2] = 1798336086;  // 2026-12-27 01:48:06
    // The count is padded with spaces to three places and the index to two, while the date parts
    // are padded with zeros. Each line ends in a carriage return and a line feed.
    EXPECT_EQ(boot_times_lines(boot), (std::vector<std::string>{
                                          "KESTOVIA BOOT-TIME: (  3)\r\n",
                                          "[ 0] TIME: 2017/02/02-01/46/40\r\n",
                                          "[ 1] TIME: 2017/07/14-02/40/00\r\n",
                                          "[ 2] TIME: 2026/12/27-01/48/06\r\n",
                                      }));
    // The three times stay in the array, so getting only the heading shows that timesHeld alone
    // decides how many are listed.
    boot.timesHeld = 0;
    EXPECT_EQ(boot_times_lines(boot), std::vector<std::string>{"KESTOVIA BOOT-TIME: (  0)\r\n"});
    unsetenv("TZ");
    tzset();
}

}  // namespace
