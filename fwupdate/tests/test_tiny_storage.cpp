// The updater's reading of TinyStorage: the five words it knows at their
// offsets, the defaults for anything that is not a whole record with the
// magic, and the NAND left exactly as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "gui_test_support.h"
#include "nand/nand_records.h"
#include "proto/wire.h"
#include "storage/tiny_storage.h"

namespace {

// Checks the updater's view of the TinyStorage record, first as bytes in memory and then as read
// from a NAND file. The decode test compares all fields and the valid flag for whole, damaged and
// short records. The load test writes bytes at the record's offset, runs tinyStorageToSysConfig
// and compares the file before and after. The size here lets the partition run on past the record.
constexpr off_t kNandBytes = TINY_STORAGE_OFFSET + 4096;

std::vector<uint8_t> record_with(int32_t language, int32_t utc, int32_t major, int32_t minor)
{
    // The filler is not zero, so a field read from a wrong offset gives a value that no case
    // expects.
    std::vector<uint8_t> bytes(NAND_RECORD_SIZE, 0xA5);
    memcpy(bytes.data(), "MAVO", 4);
    wire_put_i32(bytes.data() + 4, language);
    wire_put_i32(bytes.data() + 8, utc);
    wire_put_i32(bytes.data() + 12, major);
    wire_put_i32(bytes.data() + 16, minor);
    return bytes;
}

TEST(UpdaterTinyDecode, FieldsAtTheirOffsetsOnlyFromAWholeRecordWithTheMagic)
{
    // The magic takes four bytes and each field after it a 32-bit word. record_with uses these
    // numbers as literals, so a changed constant cannot move the test data along with it.
    EXPECT_EQ(TINY_OFF_MAGIC, 0u);
    EXPECT_EQ(TINY_OFF_LANGUAGE, 4u);
    EXPECT_EQ(TINY_OFF_UTC_OFFSET, 8u);
    EXPECT_EQ(TINY_OFF_ISP_MAJOR, 12u);
    EXPECT_EQ(TINY_OFF_ISP_MINOR, 16u);

    uint8_t dashui[NAND_RECORD_SIZE];
    tiny_encode(TinyStorage{}, dashui);
    std::vector<uint8_t> wrongMagic = record_with(1, 2, 3, 4);
    // Only the last byte of the magic differs, so a comparison of fewer than four bytes would let
    // it through.
    wrongMagic[3] = 'X';
    std::vector<uint8_t> shortRecord = record_with(1, 2, 3, 4);
    // Half a record still holds the magic and all the words, so it is refused for its length
    // alone.
    shortRecord.resize(512);
    const UpdaterTiny defaults;
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool valid;
        UpdaterTiny expected;
    } cases[] = {
        {"every field",
         record_with(2, -7, 0x01020304, -2),
         true,
         {{'M', 'A', 'V', 'O'}, 2, -7, 0x01020304, -2}},
        // The main GUI's record keeps its sysenv stamp where the language was.
        {"dashui's record",
         std::vector<uint8_t>(dashui, dashui + NAND_RECORD_SIZE),
         true,
         {{'M', 'A', 'V', 'O'}, 0x3DA9F15E, 0, 81, 0}},
        {"blank NAND", std::vector<uint8_t>(NAND_RECORD_SIZE, 0), false, defaults},
        {"erased NAND", std::vector<uint8_t>(NAND_RECORD_SIZE, 0xFF), false, defaults},
        {"wrong magic", wrongMagic, false, defaults},
        {"short read", shortRecord, false, defaults},
        {"nothing read", {}, false, defaults},
    };
    for (const Case &c : cases) {
        // It starts as the opposite of what is expected, so the decoder has to set it in both the
        // good and the bad cases.
        bool valid = !c.valid;
        EXPECT_EQ(updater_tiny_decode(c.bytes, valid), c.expected) << c.name;
        EXPECT_EQ(valid, c.valid) << c.name;
    }
    // The failing cases above compare with a default-made UpdaterTiny, which would follow any
    // change; this line pins the actual values, 81 for the UTC offset among them.
    EXPECT_EQ(defaults, (UpdaterTiny{{'M', 'A', 'V', 'O'}, 0, 81, 0, 0}));
}

class UpdaterTinyLoad : public guitest::DeviceRoot {
protected:
    // A NAND partition holding bytes at the record's offset; ends there
    // when short is set.
    void makeNand(const std::vector<uint8_t> &bytes, bool endsInside)
    {
        int fd = open(path("/dev/ndda1").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // For a cut partition the file first ends where the record begins, and the write then
        // extends it by the bytes given. With 300 bytes the record breaks off after 300 of its
        // 1024.
        ASSERT_EQ(ftruncate(fd, endsInside ? TINY_STORAGE_OFFSET : kNandBytes), 0);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), TINY_STORAGE_OFFSET), ssize_t(bytes.size()));
        close(fd);
    }
    std::string nand() { return guitest::read_host_file(path("/dev/ndda1")); }
};

TEST_F(UpdaterTinyLoad, ReadsTheRecordAndNeverWritesTheNand)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool endsInside;
        int32_t language;
    } cases[] = {
        {"stored record", record_with(LANGUAGE_JAPANESE, 81, 1, 2), false, LANGUAGE_JAPANESE},
        {"blank area", std::vector<uint8_t>(NAND_RECORD_SIZE, 0), false, 0},
        {"partition ends inside the record", std::vector<uint8_t>(300, 0x11), true, 0},
    };
    for (const Case &c : cases) {
        makeNand(c.bytes, c.endsInside);
        std::string before = nand();
        UpdaterTiny tiny;
        // No case expects -1, so a 0 afterwards shows that the load put the default there.
        tiny.language = -1;
        // A blank or cut record is no failure: the call still returns true and leaves the
        // defaults.
        EXPECT_TRUE(tinyStorageToSysConfig(tiny)) << c.name;
        EXPECT_EQ(tiny.language, c.language) << c.name;
        EXPECT_TRUE(nand() == before) << c.name << ": the NAND changed";
    }
}

}  // namespace
