// Repair of recordings cut off by power loss: fixtures are a good
// two-camera file truncated (or its header half rewritten) at every point
// that matters; the repaired file must keep every complete chunk.
#include <cstring>

#include "qva_malloc.h"
#include "record/record.avi.h"
#include "record/record.avi_check.h"
#include "record_fixture.h"
#include "proto/wire.h"

namespace {

struct good_file {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> early_header;  // as rewritten after the first I-frames
    std::vector<avi_index_entry_t> index;
    uint32_t data_end = 0;
};

void write_unit(avi_context_t *avi, const test_unit &u)
{
    if (u.fsh.al) {
        ASSERT_EQ(avi_write_audio(avi, u.audio(), u.fsh.al), 0);
    }
    if (!u.fsh.vl)
        return;
    if (u.fsh.ch == 0) {
        ASSERT_EQ(avi_write_video0(avi, u.video(), u.fsh.vl, u.fsh.vop == 1), 0);
        ASSERT_EQ(avi_write_text0(avi, u.bytes.data(), FSH_SIZE), 0);
        if (u.fsh.vop == 1) {
            ASSERT_EQ(avi_update_header(avi), 0);
        }
    } else {
        ASSERT_EQ(avi_write_video1(avi, u.video(), u.fsh.vl, u.fsh.vop == 1), 0);
        ASSERT_EQ(avi_write_text1(avi, u.bytes.data(), FSH_SIZE), 0);
    }
}

// 40 front frames at 30 fps (I-frame every 15), a rear camera from the
// third front frame at 15 fps, audio with every third front frame.
good_file make_good(const fs::path &host_path, const char *path)
{
    good_file g;
    avi_context_t *avi = avi_create_file(path);
    EXPECT_NE(avi, nullptr);
    if (!avi)
        return g;
    avi_set_video0(avi, 1920, 1080, 30.0, "H264");
    avi_set_video1(avi, 1280, 720, 15.0, "H264");
    avi_set_audio(avi, 1, 16000, 16, 1);
    avi_set_text(avi, 0);
    avi_update_header(avi);
    for (int n = 0; n < 40; n++) {
        if (n == 16) {
            g.early_header = read_bytes(host_path);
            g.early_header.resize(AVI_HEADER_BYTES);
        }
        int64_t ms = 100000 + n * 100 / 3;
        write_unit(avi, make_unit(0, ms, n % 15 == 0, 301 + 2 * n, n % 3 == 0 ? 320 : 0));
        if (n >= 2 && n % 2 == 0)
            write_unit(avi, make_unit(1, ms + 5, n % 30 == 2, 150 + n, 0, 15));
    }
    g.data_end = static_cast<uint32_t>(avi->data_end);
    g.index.assign(avi->index, avi->index + avi->entries);
    EXPECT_EQ(avi_close_file(avi), 0);
    g.bytes = read_bytes(host_path);
    return g;
}

struct cut_case {
    const char *name;
    uint64_t size;           // bytes of the good file kept
    size_t kept;             // index entries expected after repair
    uint32_t header_prefix;  // bytes of the new header that reached the card over the old one
};

class AviRepair : public DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        good = make_good(host(path), path);
        ASSERT_FALSE(good.bytes.empty());
    }

    // Index of the first entry whose chunk is of the given tag, from entry from.
    size_t find(const char *tag, size_t from) const
    {
        for (size_t i = from; i < good.index.size(); i++)
            if (memcmp(good.index[i].tag, tag, 4) == 0)
                return i;
        return good.index.size();
    }

    void expect_repaired(const cut_case &c)
    {
        avi_context_t *avi = avi_open_file(path, 1, 1);
        ASSERT_NE(avi, nullptr) << c.name << ": " << avi_strerror();
        ASSERT_EQ(avi_close_file(avi), 0) << c.name;
        std::vector<uint8_t> file = read_bytes(host(path));
        ASSERT_GE(file.size(), AVI_HEADER_BYTES) << c.name;
        const avi_index_entry_t &last = good.index[c.kept - 1];
        uint32_t data_end = last.offset + 8 + last.length + (last.length & 1);
        ASSERT_EQ(file.size(), data_end + 8 + 16 * c.kept) << c.name;
        EXPECT_EQ(0, memcmp(file.data() + AVI_HEADER_BYTES, good.bytes.data() + AVI_HEADER_BYTES,
                            data_end - AVI_HEADER_BYTES))
            << c.name << ": the kept chunks are unchanged";
        uint32_t front = 0;
        for (size_t i = 0; i < c.kept; i++) {
            const uint8_t *e = &file[data_end + 8 + 16 * i];
            const avi_index_entry_t &w = good.index[i];
            EXPECT_EQ(0, memcmp(e, w.tag, 4)) << c.name << " entry " << i;
            EXPECT_EQ(wire_get_u32(e + 4), w.flags) << c.name << " entry " << i;
            EXPECT_EQ(wire_get_u32(e + 8), w.offset) << c.name << " entry " << i;
            EXPECT_EQ(wire_get_u32(e + 12), w.length) << c.name << " entry " << i;
            front += memcmp(w.tag, "00dc", 4) == 0;
        }
        EXPECT_EQ(wire_get_u32(&file[48]), front) << c.name << ": total frames";
        EXPECT_EQ(wire_get_u32(&file[140]), front) << c.name << ": front length";
        EXPECT_EQ(wire_get_u32(&file[44]), 0x10010u) << c.name;
        EXPECT_EQ(wire_get_u32(&file[220 + 48]), wire_get_u32(&good.bytes[220 + 48]))
            << c.name << ": rear stream start kept";
        EXPECT_EQ(avi_check_file(path, stderr), 0) << c.name;
    }

    const char *path = "/mnt/SD0/cut.avi";
    good_file good;
};

TEST_F(AviRepair, CutFilesKeepEveryCompleteChunk)
{
    const size_t n = good.index.size();
    const avi_index_entry_t &mid = good.index[n / 2];
    size_t odd = find("00dc", n / 3);
    while (odd < n && !(good.index[odd].length & 1))
        odd = find("00dc", odd + 1);
    ASSERT_LT(odd, n);
    const avi_index_entry_t &o = good.index[odd];
    size_t rear = find("01dc", 0);
    ASSERT_LT(rear, n);
    const cut_case cases[] = {
        {"closed file", good.bytes.size(), n, 0},
        {"inside idx1", good.data_end + 8 + 16 * 3, n, 0},
        {"at the idx1 tag", good.data_end, n, 0},
        {"at a chunk boundary", mid.offset, n / 2, 0},
        {"inside a chunk header", mid.offset + 5, n / 2, 0},
        {"inside a chunk payload", mid.offset + 8 + mid.length / 2, n / 2, 0},
        {"pad byte of an odd chunk missing", o.offset + 8 + o.length, odd + 1, 0},
        {"just after the first rear frame", good.index[rear].offset + 8 + good.index[rear].length + 1,
         rear + 1, 0},
        {"header rewrite cut after 300 bytes", mid.offset, n / 2, 300},
        {"header rewrite cut after 1000 bytes", mid.offset, n / 2, 1000},
    };
    for (const cut_case &c : cases) {
        std::vector<uint8_t> cut(good.bytes.begin(), good.bytes.begin() + static_cast<long>(c.size));
        if (c.header_prefix)
            std::copy(good.early_header.begin() + c.header_prefix, good.early_header.end(),
                      cut.begin() + c.header_prefix);
        write_bytes(host(path), cut);
        expect_repaired(c);
    }
}

TEST_F(AviRepair, RateComesFromTheFrameTimes)
{
    std::vector<uint8_t> cut(good.bytes.begin(), good.bytes.begin() + good.data_end);
    write_bytes(host(path), cut);
    avi_context_t *avi = avi_open_file(path, 1, 1);
    ASSERT_NE(avi, nullptr);
    // 40 frames from 100000 ms to 101300 ms.
    EXPECT_NEAR(avi_frame_rate(avi), 39 * 1000.0 / 1300, 1e-9);
    EXPECT_EQ(avi_video_frames(avi), 40u);
    EXPECT_EQ(avi->first_time[0].sec, 100);
    EXPECT_EQ(avi->last_time[0].msec, 300);
    avi_close_file(avi);
}

TEST_F(AviRepair, BadFshStartCodeEndsTheScan)
{
    std::vector<uint8_t> cut(good.bytes.begin(), good.bytes.begin() + good.data_end);
    size_t text = find("04tx", 0);
    ASSERT_LT(text, good.index.size());
    cut[good.index[text].offset + 8] ^= 0xFF;
    write_bytes(host(path), cut);
    ::testing::internal::CaptureStdout();
    avi_context_t *avi = avi_open_file(path, 1, 1);
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(avi, nullptr);
    EXPECT_NE(out.find("PREMBLE ERROR:"), std::string::npos) << out;
    EXPECT_EQ(avi->entries, text);
    EXPECT_EQ(avi->data_end, good.index[text].offset);
    avi_close_file(avi);
    EXPECT_EQ(avi_check_file(path, stderr), 0);
}

// A file that cannot be parsed is left exactly as it was.
TEST_F(AviRepair, UnparsableFilesStayUntouched)
{
    std::vector<uint8_t> no_header(good.bytes.begin(), good.bytes.begin() + good.data_end);
    ASSERT_GT(no_header.size(), size_t{AVI_HEADER_BYTES});
    memset(no_header.data() + 100, 0, AVI_HEADER_BYTES - 100);
    std::vector<uint8_t> not_avi = no_header;
    memcpy(not_avi.data() + 8, "WAVE", 4);
    std::vector<uint8_t> only_header(good.bytes.begin(), good.bytes.begin() + AVI_HEADER_BYTES);
    struct {
        const char *name;
        std::vector<uint8_t> bytes;
        int code;
    } cases[] = {
        {"header cut in its first write", no_header, AVI_ERR_NO_MOVI},
        {"not an AVI", not_avi, AVI_ERR_NO_AVI},
        {"header but no frame", only_header, AVI_ERR_NO_VIDS},
        {"eleven bytes", std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + 11), AVI_ERR_READ},
    };
    for (const auto &c : cases) {
        write_bytes(host(path), c.bytes);
        EXPECT_EQ(avi_open_file(path, 1, 1), nullptr) << c.name;
        EXPECT_EQ(avi_errno, c.code) << c.name;
        EXPECT_EQ(read_bytes(host(path)), c.bytes) << c.name;
    }
}

TEST_F(AviRepair, HeaderOnlyOpenReadsStreamsAndKeyframeIndex)
{
    avi_context_t *avi = avi_open_file(path, 0, 0);
    ASSERT_NE(avi, nullptr);
    EXPECT_EQ(avi->mode, AVI_MODE_READ);
    EXPECT_EQ(avi_video_frames(avi), 40u);
    EXPECT_EQ(avi->video[1].frames, 19u);
    EXPECT_EQ(avi->video[0].width, 1920);
    EXPECT_EQ(avi->video[1].height, 720);
    EXPECT_EQ(avi->audio.rate, 16000);
    EXPECT_EQ(avi->audio.bits, 16);
    EXPECT_STREQ(avi->text.tag[0], "03tx");
    EXPECT_EQ(avi->entries, good.index.size());
    avi_close_file(avi);

    uint32_t count = 0;
    avi_index_entry_t *keys = avi_read_keyframe_index(path, &count);
    ASSERT_NE(keys, nullptr);
    // Front I-frames at 0, 15, 30; rear I-frames at n = 2 and 32.
    ASSERT_EQ(count, 5u);
    int front = 0;
    for (uint32_t i = 0; i < count; i++) {
        EXPECT_EQ(keys[i].flags, AVI_FLAG_KEY);
        front += memcmp(keys[i].tag, "00dc", 4) == 0;
    }
    EXPECT_EQ(front, 3);
    QVA_FREE(keys);
}

}  // namespace
