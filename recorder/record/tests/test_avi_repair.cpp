// Repair of recordings cut off by power loss or damaged on the card:
// fixtures are a good two-camera file truncated (or its header half
// rewritten) at every point that matters, or with a zeroed tail, a zeroed
// block or a garbled chunk length; the repaired file must keep every
// intact frame with its FSH and end on such a pair.
#include <cstring>

#include "base/qva_malloc.h"
#include "record/avi/record.avi.h"
#include "record/avi/record.avi_check.h"
#include "record_fixture.h"
#include "proto/wire.h"
#include "sim/card_damage.h"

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

// 40 front frames at 30 fps (I-frame every 15, frame 20 large enough to
// hold a lost sector), a rear camera from the third front frame at 15 fps,
// audio with every third front frame.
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
        write_unit(avi, make_unit(0, ms, n % 15 == 0, n == 20 ? 3001 : 301 + 2 * n, n % 3 == 0 ? 320 : 0));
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
    size_t complete;         // index entries whose chunks are whole in the cut file
    uint32_t header_prefix;  // bytes of the new header that reached the card over the old one
};

bool is_text(const avi_index_entry_t &e) { return e.tag[2] == 't' && e.tag[3] == 'x'; }

bool is_video(const avi_index_entry_t &e) { return e.tag[2] == 'd' && e.tag[3] == 'c'; }

class AviRepair : public DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        good = make_good(host(path), path);
        ASSERT_FALSE(good.bytes.empty());
    }

    // Entries up to the last FSH among the first n: the repaired file ends
    // on a front or rear frame with its FSH.
    size_t up_to_last_pair(size_t n) const
    {
        while (n > 0 && !is_text(good.index[n - 1]))
            n--;
        return n;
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
        const size_t kept = up_to_last_pair(c.complete);
        avi_context_t *avi = avi_open_file(path, 1, 1);
        ASSERT_NE(avi, nullptr) << c.name << ": " << avi_strerror();
        ASSERT_EQ(avi_close_file(avi), 0) << c.name;
        std::vector<uint8_t> file = read_bytes(host(path));
        ASSERT_GE(file.size(), AVI_HEADER_BYTES) << c.name;
        const avi_index_entry_t &last = good.index[kept - 1];
        uint32_t data_end = last.offset + 8 + last.length + (last.length & 1);
        ASSERT_EQ(file.size(), data_end + 8 + 16 * kept) << c.name;
        EXPECT_EQ(0, memcmp(file.data() + AVI_HEADER_BYTES, good.bytes.data() + AVI_HEADER_BYTES,
                            data_end - AVI_HEADER_BYTES))
            << c.name << ": the kept chunks are unchanged";
        uint32_t front = 0;
        for (size_t i = 0; i < kept; i++) {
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

TEST_F(AviRepair, CutFilesEndOnTheLastFrameWithItsFsh)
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
        {"after an odd frame without its pad byte and FSH", o.offset + 8 + o.length, odd + 1, 0},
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

struct damage {
    uint64_t from;  // damaged bytes [from, to)
    uint64_t to;
};

bool touches(const avi_index_entry_t &e, const damage &d)
{
    return e.offset < d.to && e.offset + 8 + e.length > d.from;
}

// The damage a card leaves: every frame whose video and FSH chunks are
// untouched is kept with its FSH, nothing damaged is kept, the file ends on
// a frame with its FSH, and the movi list walks from chunk to chunk (the
// damaged spans between kept chunks are JUNK) up to the new index.
TEST_F(AviRepair, DamagedFilesKeepEveryIntactFrame)
{
    const std::vector<uint8_t> unclosed(good.bytes.begin(), good.bytes.begin() + good.data_end);
    const uint64_t movi = good.data_end - AVI_HEADER_BYTES;
    auto at = [&](int percent) { return AVI_HEADER_BYTES + movi * static_cast<uint64_t>(percent) / 100; };
    size_t big = 0;
    while (big < good.index.size() && good.index[big].length != 3001)
        big++;
    ASSERT_LT(big, good.index.size());
    struct damage_case {
        std::string name;
        int kind;  // 0 zero tail, 1 zeroed block, 2 garbled length
        uint64_t offset;
        uint64_t length;  // block length, or the garbled chunk length
    };
    std::vector<damage_case> cases;
    for (int pct : {2, 10, 25, 50, 75, 90})
        cases.push_back({std::to_string(pct) + " % of the data zeroed at the end", 0, at(100 - pct), 0});
    for (int pct : {25, 50, 75}) {
        cases.push_back({"4 KiB zeroed at " + std::to_string(pct) + " %", 1, at(pct), 4096});
        cases.push_back({"length past the end at " + std::to_string(pct) + " %", 2, at(pct), 0x00FFFFF0});
        cases.push_back({"length too short at " + std::to_string(pct) + " %", 2, at(pct), 8});
    }
    cases.push_back({"a sector zeroed inside a frame", 1, good.index[big].offset + 1000, 512});
    for (const damage_case &c : cases) {
        write_bytes(host(path), unclosed);
        damage d{c.offset, good.data_end};
        if (c.kind == 0) {
            ASSERT_EQ(sim_card_zero_tail(path, c.offset), 0) << c.name;
        } else if (c.kind == 1) {
            ASSERT_EQ(sim_card_zero_block(path, c.offset, c.length), 0) << c.name;
            d.to = c.offset + c.length;
        } else {
            int64_t chunk = sim_card_bad_chunk_length(path, c.offset, static_cast<uint32_t>(c.length));
            ASSERT_GE(chunk, 0) << c.name;
            d = {static_cast<uint64_t>(chunk) + 4, static_cast<uint64_t>(chunk) + 8};
        }
        ::testing::internal::CaptureStdout();
        avi_context_t *avi = avi_open_file(path, 1, 1);
        ASSERT_NE(avi, nullptr) << c.name << ": " << avi_strerror();
        ASSERT_EQ(avi_close_file(avi), 0) << c.name;
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(avi_check_file(path, stderr), 0) << c.name;

        avi = avi_open_file(path, 0, 0);
        ASSERT_NE(avi, nullptr) << c.name;
        std::vector<uint32_t> kept_video;
        for (uint32_t i = 0; i < avi->entries; i++) {
            const avi_index_entry_t &e = avi->index[i];
            if (is_video(e)) {
                EXPECT_FALSE(touches(e, d)) << c.name << ": damaged frame at " << e.offset << " kept";
                kept_video.push_back(e.offset);
            }
        }
        ASSERT_GT(avi->entries, 0u) << c.name;
        EXPECT_TRUE(is_text(avi->index[avi->entries - 1])) << c.name << ": ends on a frame's FSH";
        uint64_t data_end = avi->index[avi->entries - 1].offset + 8 + FSH_SIZE;
        avi_close_file(avi);
        for (size_t i = 0; i + 1 < good.index.size(); i++) {
            const avi_index_entry_t &v = good.index[i];
            if (is_video(v) && !touches(v, d) && !touches(good.index[i + 1], d)) {
                EXPECT_NE(std::find(kept_video.begin(), kept_video.end(), v.offset), kept_video.end())
                    << c.name << ": intact frame at " << v.offset << " lost";
            }
        }
        std::vector<uint8_t> file = read_bytes(host(path));
        uint64_t pos = AVI_HEADER_BYTES;
        while (pos < data_end && pos + 8 <= file.size()) {
            const uint8_t *head = &file[pos];
            bool known = memcmp(head, "JUNK", 4) == 0 || isdigit(head[0]);
            ASSERT_TRUE(known) << c.name << ": no chunk at " << pos;
            uint32_t len = wire_get_u32(head + 4);
            pos += 8 + uint64_t{len} + (len & 1);
        }
        EXPECT_EQ(pos, data_end) << c.name;
        EXPECT_EQ(0, memcmp(&file[data_end], "idx1", 4)) << c.name;
    }
}

// A text chunk without its FSH start code is dropped with its frame; the
// chunks after it are kept.
TEST_F(AviRepair, BadFshStartCodeDropsOnlyItsFrame)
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
    EXPECT_EQ(avi->entries, good.index.size() - 2);
    EXPECT_EQ(avi->video[1].frames, 18u);
    EXPECT_EQ(avi->video[0].frames, 40u);
    EXPECT_EQ(avi->data_end, good.data_end);
    avi_close_file(avi);
    EXPECT_EQ(avi_check_file(path, stderr), 0);
}

class AviRepairFrames : public DeviceRoot {
protected:
    // Writes a front-camera file of frames of these sizes (audio with
    // every third) cut before its index; its index.
    std::vector<avi_index_entry_t> write_cut(const std::vector<uint32_t> &frames)
    {
        fs::remove(host(path));
        avi_context_t *avi = avi_create_file(path);
        EXPECT_NE(avi, nullptr);
        if (!avi)
            return {};
        avi_set_video0(avi, 1280, 720, 30.0, "H264");
        avi_set_audio(avi, 1, 16000, 16, 1);
        avi_set_text(avi, 0);
        avi_update_header(avi);
        for (size_t n = 0; n < frames.size(); n++)
            write_unit(avi, make_unit(0, 100000 + static_cast<int64_t>(n) * 33, n % 15 == 0, frames[n],
                                      n % 3 ? 0 : 64));
        std::vector<avi_index_entry_t> index(avi->index, avi->index + avi->entries);
        avi_free_context(avi);
        return index;
    }

    // The front frames kept by a repair of the file.
    uint32_t repaired_frames()
    {
        ::testing::internal::CaptureStdout();
        avi_context_t *avi = avi_open_file(path, 1, 1);
        ::testing::internal::GetCapturedStdout();
        EXPECT_NE(avi, nullptr) << avi_strerror();
        if (!avi)
            return 0;
        const uint32_t kept = avi_video_frames(avi);
        EXPECT_EQ(avi_close_file(avi), 0);
        EXPECT_EQ(avi_check_file(path, stderr), 0);
        return kept;
    }

    // The index entry of the given front frame.
    static avi_index_entry_t frame_entry(const std::vector<avi_index_entry_t> &index, size_t frame)
    {
        for (const avi_index_entry_t &e : index)
            if (memcmp(e.tag, "00dc", 4) == 0 && frame-- == 0)
                return e;
        ADD_FAILURE() << "no frame " << frame;
        return {};
    }

    const char *path = "/mnt/SD0/frames.avi";
};

// Zeros in a frame's payload: as many in a row as a sector holds, at any
// offset, are a lost sector and drop that frame only; one zero fewer is
// picture data, also next to the zero bytes of the chunk's length or pad.
TEST_F(AviRepairFrames, ASectorOfZerosDropsOnlyItsFrame)
{
    struct zero_case {
        const char *name;
        uint32_t frame;  // bytes of the middle frame
        uint32_t at;     // its zeroed bytes
        uint32_t zeros;
        bool kept;
    };
    const zero_case cases[] = {
        {"511 zeros at an odd offset", 5000, 1001, 511, true},
        {"512 zeros at an odd offset", 5000, 1001, 512, false},
        {"600 zeros at an even offset", 5000, 2000, 600, false},
        {"511 zeros starting the payload, after the length's zero bytes", 5000, 0, 511, true},
        {"512 zeros starting the payload", 5000, 0, 512, false},
        {"511 zeros ending an odd payload, before its zero pad byte", 5001, 5001 - 511, 511, true},
        {"512 zeros ending the payload", 5000, 5000 - 512, 512, false},
    };
    for (const zero_case &c : cases) {
        const avi_index_entry_t e = frame_entry(write_cut({301, c.frame, 303}), 1);
        ASSERT_EQ(sim_card_zero_block(path, e.offset + 8 + c.at, c.zeros), 0) << c.name;
        EXPECT_EQ(repaired_frames(), c.kept ? 3u : 2u) << c.name;
    }
}

// A video chunk whose garbled length spans more than the repair's read
// window and lands on the header of a later chunk: the span passes as one
// chunk (its frames lost with it) unless a sector of zeros lies in it,
// here across the end of the window's first piece, when the scan resyncs
// inside it and keeps every frame there but the zeroed one.
TEST_F(AviRepairFrames, AGarbledSpanLongerThanTheWindowIsTestedWhole)
{
    constexpr uint32_t MIB = 1 << 20;
    const std::vector<avi_index_entry_t> index = write_cut(std::vector<uint32_t>(40, 100000));
    const avi_index_entry_t garbled = frame_entry(index, 2);
    const avi_index_entry_t landing = frame_entry(index, 20);
    const uint64_t zeros_at = garbled.offset + 8 + MIB - 300;
    bool in_a_frame = false;
    for (const avi_index_entry_t &e : index)
        in_a_frame |= memcmp(e.tag, "00dc", 4) == 0 && e.offset + 8 <= zeros_at &&
                      zeros_at + 512 <= e.offset + 8 + e.length;
    ASSERT_TRUE(in_a_frame);
    const std::vector<uint8_t> good = read_bytes(host(path));
    struct span_case {
        const char *name;
        uint32_t zeros;
        uint32_t kept;
    };
    const span_case cases[] = {
        {"511 zeros in the span", 511, 40 - 1 - 17},
        {"512 zeros in the span", 512, 40 - 1 - 1},
    };
    for (const span_case &c : cases) {
        write_bytes(host(path), good);
        ASSERT_EQ(sim_card_bad_chunk_length(path, garbled.offset, landing.offset - garbled.offset - 8),
                  garbled.offset)
            << c.name;
        ASSERT_EQ(sim_card_zero_block(path, zeros_at, c.zeros), 0) << c.name;
        EXPECT_EQ(repaired_frames(), c.kept) << c.name;
    }
}

// An index longer than its first allocation steps: every frame is kept.
TEST_F(AviRepairFrames, LongFilesKeepEveryFrame)
{
    std::vector<uint32_t> frames(6000);
    for (size_t n = 0; n < frames.size(); n++)
        frames[n] = 101 + static_cast<uint32_t>(n % 97);
    write_cut(frames);
    EXPECT_EQ(repaired_frames(), 6000u);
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
