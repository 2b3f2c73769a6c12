// The repair's read window: every span it hands out holds the file's own
// bytes at that offset, however the window got there (first read, a span
// running past what it holds, a step back, a span as large as the window
// at an odd offset), and it refuses spans past the end or larger than
// itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "record/avi/record.scan_window.h"

namespace {

// Checks a read window against a temporary file whose bytes can be computed from their position,
// so no reference copy is needed. The fixture writes the file and opens a fresh window on it for
// each test. One test sends a table of spans through a single window, so each case starts from the
// state the one before left; the other takes copies and checks that the window's base stays put.
constexpr size_t CAPACITY = 4096;
constexpr size_t READ_SIZE = 1024;
constexpr uint64_t FILE_BYTES = 20000;

// The shift keeps the pattern from repeating every 256 bytes: position 0 gives 0, but 256 gives
// 1792 + 1, which is 1 in a byte. Data from the wrong block therefore shows up.
uint8_t byte_at(uint64_t pos) { return static_cast<uint8_t>(pos * 7 + (pos >> 8)); }

class ScanWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = tmpfile();
        ASSERT_NE(file, nullptr);
        std::vector<uint8_t> bytes(FILE_BYTES);
        for (uint64_t i = 0; i < FILE_BYTES; i++)
            bytes[i] = byte_at(i);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        // C requires a flush or a seek between writing a stream and reading it back.
        ASSERT_EQ(fflush(file), 0);
        ASSERT_EQ(scan_window_open(&w, file, FILE_BYTES, CAPACITY, READ_SIZE), 0);
    }

    void TearDown() override { fclose(file); }

    FILE *file = nullptr;
    scan_window_t w{};
};

TEST_F(ScanWindow, SpansHoldTheFileBytesAtTheirOffset)
{
    struct span_case {
        const char *name;
        uint64_t pos;
        size_t len;
        bool given;
    };
    // Order matters: the step back to 100 only tests a backward move because the span at 1500 came
    // first. An empty span at the very end must still give a non-null pointer.
    const span_case cases[] = {
        {"first bytes", 0, 8, true},
        {"inside the first read", 700, 300, true},
        {"running past the first read", 900, 600, true},
        {"longer than a read", 1500, 3000, true},
        {"a step back before the window", 100, 50, true},
        {"as large as the window at an odd offset", 5001, CAPACITY, true},
        {"larger than the window", 9000, CAPACITY + 1, false},
        {"ending at the end of the file", FILE_BYTES - 333, 333, true},
        {"nothing at the end of the file", FILE_BYTES, 0, true},
        {"one byte past the end", FILE_BYTES - 10, 11, false},
        {"starting past the end", FILE_BYTES + 2, 1, false},
        {"back to the start after the end", 0, 2048, true},
    };
    for (const span_case &c : cases) {
        const uint8_t *p = scan_window_at(&w, c.pos, c.len);
        ASSERT_EQ(p != nullptr, c.given) << c.name;
        for (size_t i = 0; p && i < c.len; i++)
            ASSERT_EQ(p[i], byte_at(c.pos + i)) << c.name << ", byte " << i;
    }
}

TEST_F(ScanWindow, CopiesFromFarAheadLeaveTheWindowWhereItIs)
{
    ASSERT_NE(scan_window_at(&w, 1000, 16), nullptr);
    // Taken after the first span, since that call may itself move the window.
    const uint64_t base = w.base;
    struct copy_case {
        const char *name;
        uint64_t pos;
        size_t len;
        bool given;
    };
    // Copies may exceed the capacity: 2000 + 8192 ends at 10192, still inside the file.
    const copy_case cases[] = {
        {"held by the window", 1200, 40, true},
        {"far ahead", 15000, 100, true},
        {"larger than the window", 2000, CAPACITY * 2, true},
        {"past the end", FILE_BYTES - 4, 8, false},
    };
    for (const copy_case &c : cases) {
        std::vector<uint8_t> out(c.len);
        ASSERT_EQ(scan_window_copy(&w, c.pos, out.data(), c.len), c.given) << c.name;
        for (size_t i = 0; c.given && i < c.len; i++)
            ASSERT_EQ(out[i], byte_at(c.pos + i)) << c.name << ", byte " << i;
        EXPECT_EQ(w.base, base) << c.name;
    }
    // An unchanged base does not prove the buffer was left alone, so the held bytes are read
    // again.
    const uint8_t *p = scan_window_at(&w, 1000, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], byte_at(1000));
}

}  // namespace
