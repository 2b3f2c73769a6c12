// The AVI container: every byte of the header for the stream sets the
// writers declare, the chunk and index layout, the size cap, write
// failures and the frame-rate rules.

#include <cstring>

#include "file_size_limit.h"
#include "record/avi/record.avi.h"
#include "record/avi/record.avi_check.h"
#include "record_fixture.h"
#include "proto/wire.h"

namespace {

// One pinned header field: a four-character code or a little-endian number.
struct field {
    // Counted from the start of the file, not from the list the field lies in.
    uint32_t offset;
    int size;  // 2 or 4; 0 for a four-character code
    uint32_t value;
    const char *code;
};

// The three builders choose the comparison in expect_header through size: 4 or 2 compares value as
// a number of that width, 0 compares the four characters of code.
field num(uint32_t offset, uint32_t value) { return {offset, 4, value, nullptr}; }
field u16(uint32_t offset, uint32_t value) { return {offset, 2, value, nullptr}; }
field code(uint32_t offset, const char *c) { return {offset, 0, 0, c}; }

// Checks every listed field; every byte no field names must be zero.
void expect_header(const std::vector<uint8_t> &file, const std::vector<field> &fields, const char *name)
{
    // Ends the helper on a short file, because the reads below index up to the end of the header
    // without another check.
    ASSERT_GE(file.size(), AVI_HEADER_BYTES) << name;
    std::vector<bool> named(AVI_HEADER_BYTES, false);
    for (const field &f : fields) {
        int width = f.size ? f.size : 4;
        // Marks the 2 or 4 bytes the field covers, so the sweep after this loop leaves them out.
        for (int i = 0; i < width; i++)
            named[f.offset + i] = true;
        if (f.code)
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(&file[f.offset]), 4), f.code)
                << name << " at " << f.offset;
        else if (f.size == 2)
            EXPECT_EQ(wire_get_u16(&file[f.offset]), f.value) << name << " at " << f.offset;
        else
            EXPECT_EQ(wire_get_u32(&file[f.offset]), f.value) << name << " at " << f.offset;
    }
    // A value the header gains fails here until a field for it is added to the lists below. Fields
    // the lists omit, such as the start of the audio stream at its offset 48, are pinned to zero
    // this way.
    for (uint32_t i = 0; i < AVI_HEADER_BYTES; i++)
        if (!named[i]) {
            EXPECT_EQ(file[i], 0) << name << ": unnamed byte " << i;
        }
}

// The length 124 is 4 for strl, 8 + 64 for strh and 8 + 40 for strf. With its own 8-byte head the
// list takes 132 bytes, so one at 88 puts the next at 220. The frame rate is 1000000 / usec, and
// start counts in frames of this stream.
void add_video_list(std::vector<field> &f, uint32_t at, uint32_t usec, uint32_t start, uint32_t frames,
                    uint32_t w, uint32_t h)
{
    f.insert(f.end(),
             {code(at, "LIST"),      num(at + 4, 124),      code(at + 8, "strl"),  code(at + 12, "strh"),
              num(at + 16, 64),      code(at + 20, "vids"), code(at + 24, "H264"), num(at + 40, usec),
              num(at + 44, 1000000), num(at + 48, start),   num(at + 52, frames),  num(at + 60, 0xFFFFFFFF),
              code(at + 84, "strf"), num(at + 88, 40),      num(at + 92, 40),      num(at + 96, w),
              num(at + 100, h),      u16(at + 104, 1),      u16(at + 106, 24),     code(at + 108, "H264"),
              num(at + 112, w * h)});
}

// The length 100 is 4 + 8 + 64 + 8 + 16, so the next list begins 108 bytes further on. The rate is
// 32000 / 2 = 16000 samples a second, and the stream length counts samples: 640 bytes give 320.
void add_audio_list(std::vector<field> &f, uint32_t at, uint32_t bytes)
{
    // 1 channel, 16 bits, 16000 Hz: block 2.
    f.insert(f.end(),
             {code(at, "LIST"),    num(at + 4, 100),        code(at + 8, "strl"),  code(at + 12, "strh"),
              num(at + 16, 64),    code(at + 20, "auds"),   code(at + 24, "WAV2"), num(at + 40, 2),
              num(at + 44, 32000), num(at + 52, bytes / 2), num(at + 56, 16000),   num(at + 60, 0xFFFFFFFF),
              num(at + 64, 2),     code(at + 84, "strf"),   num(at + 88, 16),      u16(at + 92, 1),
              u16(at + 94, 1),     num(at + 96, 16000),     num(at + 100, 32000),  u16(at + 104, 2),
              u16(at + 106, 16)});
}

// The length 148 is 4 + 8 + 64 + 8 + 64, so the list takes 156 bytes. In the tests flag equals the
// value given to avi_set_text.
void add_text_list(std::vector<field> &f, uint32_t at, uint32_t usec, uint32_t chunks, uint32_t flag)
{
    f.insert(f.end(), {code(at, "LIST"), num(at + 4, 148), code(at + 8, "strl"), code(at + 12, "strh"),
                       num(at + 16, 64), code(at + 20, "txts"), code(at + 24, "USER"), num(at + 40, usec),
                       num(at + 44, 1000000), num(at + 52, chunks), num(at + 60, 0xFFFFFFFF),
                       code(at + 84, "strf"), num(at + 88, 64), num(at + 92, 100), num(at + 96, flag)});
}

// lists_end is the offset just past the last stream list. JUNK fills the gap from there to the
// movi list at 2036: with lists_end 484 its length is 1544, and 484 + 8 + 1544 = 2036. The first
// chunk therefore starts at 2048 whatever streams are declared. riff and movi are lengths without
// their own 8-byte heads, so movi is the data end minus 2044.
void add_fixed(std::vector<field> &f, uint32_t riff, uint32_t lists_end, uint32_t usec, uint32_t flags,
               uint32_t frames, uint32_t streams, uint32_t w, uint32_t h, uint32_t movi)
{
    f.insert(f.end(), {code(0, "RIFF"),
                       num(4, riff),
                       code(8, "AVI "),
                       code(12, "LIST"),
                       num(16, lists_end - 20),
                       code(20, "hdrl"),
                       code(24, "avih"),
                       num(28, 56),
                       num(32, usec),
                       num(36, 10000000),
                       num(44, flags),
                       num(48, frames),
                       num(56, streams),
                       num(64, w),
                       num(68, h),
                       code(lists_end, "JUNK"),
                       num(lists_end + 4, 2028 - lists_end),
                       code(2036, "LIST"),
                       num(2040, movi),
                       code(2044, "movi")});
}

// One expected chunk, in file order. The flag 0x10 marks a key chunk: I-frames and audio carry it,
// P-frames and FSH chunks have 0.
struct written_chunk {
    const char *tag;
    uint32_t flags;
    uint32_t offset;
    uint32_t length;
};

// Walks the idx1 of a closed file and checks each entry and the chunk it
// points at (tag, length, even start, zero pad byte).
void expect_chunks(const std::vector<uint8_t> &file, uint32_t idx1_at, const std::vector<written_chunk> &want,
                   const char *name)
{
    // The index must be the last thing in the file: 8 bytes of head and 16 per chunk. This stops
    // the helper on a wrong size, since the loop reads every entry by its position.
    ASSERT_EQ(file.size(), idx1_at + 8 + 16 * want.size()) << name;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&file[idx1_at]), 4), "idx1") << name;
    EXPECT_EQ(wire_get_u32(&file[idx1_at + 4]), 16 * want.size()) << name;
    for (size_t i = 0; i < want.size(); i++) {
        const uint8_t *e = &file[idx1_at + 8 + 16 * i];
        const written_chunk &w = want[i];
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(e), 4), w.tag) << name << " entry " << i;
        EXPECT_EQ(wire_get_u32(e + 4), w.flags) << name << " entry " << i;
        // Offsets count from the start of the file, not from the movi list, so they can index the
        // file image directly below.
        EXPECT_EQ(wire_get_u32(e + 8), w.offset) << name << " entry " << i;
        EXPECT_EQ(wire_get_u32(e + 12), w.length) << name << " entry " << i;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&file[w.offset]), 4), w.tag)
            << name << " chunk " << i;
        EXPECT_EQ(wire_get_u32(&file[w.offset + 4]), w.length) << name << " chunk " << i;
        EXPECT_EQ(w.offset % 2, 0u) << name << " chunk " << i;
        // The pad byte is not part of the stored length. A chunk of 11 bytes at 2048 has its pad
        // at 2067, and the next chunk starts at 2068.
        if (w.length & 1) {
            EXPECT_EQ(file[w.offset + 8 + w.length], 0) << name << " pad of chunk " << i;
        }
    }
}

class Avi : public DeviceRoot {
protected:
    void TearDown() override
    {
        // The limit is set without a context and so outlives the file it was set for. Restoring it
        // here also covers a test that leaves early on a failed ASSERT.
        avi_set_size_limit(AVI_MAX_FILE_BYTES);
        DeviceRoot::TearDown();
    }
};

// A one-camera file with audio: I-frame of odd length, audio, FSH, P-frame, FSH.
TEST_F(Avi, OneCameraWithAudioHeaderChunksAndIndex)
{
    avi_context_t *avi = avi_create_file("/mnt/SD0/one.avi");
    ASSERT_NE(avi, nullptr);
    avi_set_video0(avi, 1920, 1080, 30.0, "H264");
    avi_set_audio(avi, 1, 16000, 16, 1);
    avi_set_text(avi, 0);
    ASSERT_EQ(avi_update_header(avi), 0);
    test_unit i0 = make_unit(0, 1000, 1, 11, 640);
    test_unit p0 = make_unit(0, 1033, 0, 8, 0);
    ASSERT_EQ(avi_write_video0(avi, i0.video(), 11, 1), 0);
    ASSERT_EQ(avi_write_audio(avi, i0.audio(), 640), 0);
    ASSERT_EQ(avi_write_text0(avi, i0.bytes.data(), FSH_SIZE), 0);
    ASSERT_EQ(avi_update_header(avi), 0);

    // The header rewritten during recording: no index, movi to the data end.
    std::vector<uint8_t> open_image = read_bytes(host("/mnt/SD0/one.avi"));
    std::vector<field> during;
    // The data end is 2048 + 20 + 648 + 80 = 2796: video of 11 bytes with head and pad, audio of
    // 640, FSH of 72. The flags lack 0x10, the bit that announces an index, and the frame count is
    // already 1.
    add_fixed(during, 2796 - 8, 484, 33444, 0x10000, 1, 3, 1920, 1080, 2796 - 2044);
    add_video_list(during, 88, 33444, 0, 1, 1920, 1080);
    add_audio_list(during, 220, 640);
    add_text_list(during, 328, 33444, 1, 0);
    expect_header(open_image, during, "during recording");

    ASSERT_EQ(avi_write_video0(avi, p0.video(), 8, 0), 0);
    ASSERT_EQ(avi_write_text0(avi, p0.bytes.data(), FSH_SIZE), 0);
    ASSERT_EQ(avi_close_file(avi), 0);

    std::vector<uint8_t> file = read_bytes(host("/mnt/SD0/one.avi"));
    std::vector<field> closed;
    // The P-frame and its FSH add 16 + 80 bytes, so the data ends at 2892. Five index entries add
    // 8 + 80, which makes 2980. Closing sets the index bit and brings both frame counts to 2.
    add_fixed(closed, 2980 - 8, 484, 33444, 0x10010, 2, 3, 1920, 1080, 2892 - 2044);
    add_video_list(closed, 88, 33444, 0, 2, 1920, 1080);
    add_audio_list(closed, 220, 640);
    add_text_list(closed, 328, 33444, 2, 0);
    expect_header(file, closed, "closed");
    expect_chunks(file, 2892,
                  {{"00dc", 0x10, 2048, 11},
                   {"01wb", 0x10, 2068, 640},
                   {"02tx", 0, 2716, 72},
                   {"00dc", 0, 2796, 8},
                   {"02tx", 0, 2812, 72}},
                  "one camera");
    EXPECT_EQ(0, memcmp(&file[2048 + 8], i0.video(), 11));
    EXPECT_EQ(avi_check_file("/mnt/SD0/one.avi", stderr), 0);
}

// The check finds a frame whose FSH never came: at the end of the file or
// before the next frame (audio between a frame and its FSH is fine).
TEST_F(Avi, CheckFindsFramesWithoutTheirFsh)
{
    // Each layout is played one chunk per letter. The third case expects 2 problems because two
    // frames lack their FSH: the second v, followed at once by another v, and the last v, which
    // ends the file with only audio before it.
    struct {
        const char *name;
        const char *layout;  // v video, a audio, t FSH of the last video
        int problems;
    } cases[] = {{"pairs with audio", "avtvatavt", 0},
                 {"last frame alone", "vtavtv", 1},
                 {"frame alone in the middle", "vtvvtav", 2}};
    for (const auto &c : cases) {
        fs::remove(host("/mnt/SD0/pairs.avi"));
        avi_context_t *avi = avi_create_file("/mnt/SD0/pairs.avi");
        ASSERT_NE(avi, nullptr);
        avi_set_video0(avi, 1280, 720, 30.0, "H264");
        avi_set_audio(avi, 1, 16000, 16, 1);
        avi_set_text(avi, 0);
        test_unit u = make_unit(0, 1000, 1, 40, 64);
        for (const char *step = c.layout; *step; step++) {
            if (*step == 'v')
                ASSERT_EQ(avi_write_video0(avi, u.video(), 40, 1), 0);
            else if (*step == 'a')
                ASSERT_EQ(avi_write_audio(avi, u.audio(), 64), 0);
            else
                ASSERT_EQ(avi_write_text0(avi, u.bytes.data(), FSH_SIZE), 0);
        }
        ASSERT_EQ(avi_close_file(avi), 0);
        ::testing::internal::CaptureStdout();
        FILE *report = tmpfile();
        // The return value is the number of problems found. The report goes to a temporary file so
        // that its wording can be tested as well.
        int problems = avi_check_file("/mnt/SD0/pairs.avi", report);
        std::string text(4096, '\0');
        // The stream was just written, so it must be repositioned before it is read. The text is
        // then cut to the bytes really read, at most 4096.
        rewind(report);
        text.resize(fread(text.data(), 1, text.size(), report));
        fclose(report);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(problems, c.problems) << c.name << "\n" << text;
        if (c.problems) {
            EXPECT_NE(text.find("without its FSH"), std::string::npos) << c.name << "\n" << text;
        }
    }
}

// Two cameras: the rear stream's list, 01dc/02wb/03tx/04tx, and the rear
// stream's start offset from the front frames written before it.
TEST_F(Avi, TwoCamerasWithAudioHeaderAndStreamStart)
{
    avi_context_t *avi = avi_create_file("/mnt/SD0/two.avi");
    ASSERT_NE(avi, nullptr);
    avi_set_video0(avi, 1920, 1080, 30.0, "H264");
    avi_set_video1(avi, 1280, 720, 15.0, "H264");
    avi_set_audio(avi, 1, 16000, 16, 1);
    avi_set_text(avi, 1);
    std::vector<written_chunk> want;
    uint32_t at = 2048;
    // Each turn adds 108 bytes: a frame of 8 + 20 and an FSH chunk of 8 + 72. Only the first frame
    // is a key frame.
    for (int n = 0; n < 5; n++) {
        test_unit u = make_unit(0, 1000 + 33 * n, n == 0, 20, 0);
        ASSERT_EQ(avi_write_video0(avi, u.video(), 20, n == 0), 0);
        ASSERT_EQ(avi_write_text0(avi, u.bytes.data(), FSH_SIZE), 0);
        want.push_back({"00dc", n == 0 ? 0x10u : 0u, at, 20});
        want.push_back({"03tx", 0, at + 28, 72});
        at += 28 + 80;
    }
    // The rear frame has an odd length, so its chunk takes 8 + 9 + 1 = 18 bytes and its FSH
    // follows at 18.
    test_unit r = make_unit(1, 1170, 1, 9, 0);
    ASSERT_EQ(avi_write_video1(avi, r.video(), 9, 1), 0);
    ASSERT_EQ(avi_write_text1(avi, r.bytes.data(), FSH_SIZE), 0);
    want.push_back({"01dc", 0x10, at, 9});
    want.push_back({"04tx", 0, at + 18, 72});
    at += 18 + 80;
    test_unit a = make_unit(0, 1170, 0, 0, 320);
    ASSERT_EQ(avi_write_audio(avi, a.audio(), 320), 0);
    want.push_back({"02wb", 0x10, at, 320});
    at += 328;
    ASSERT_EQ(avi_close_file(avi), 0);

    std::vector<uint8_t> file = read_bytes(host("/mnt/SD0/two.avi"));
    uint32_t end = at + 8 + 16 * static_cast<uint32_t>(want.size());
    std::vector<field> f;
    // There are four streams, not five: two video, one audio and a single text list that serves
    // the FSH of both cameras, although their chunks are tagged 03tx and 04tx. The lists end at
    // 460 + 156 = 616.
    add_fixed(f, end - 8, 616, 33444, 0x10010, 5, 4, 1920, 1080, at - 2044);
    add_video_list(f, 88, 33444, 0, 5, 1920, 1080);
    // 1,000,000 / (15 - 0.1): the front camera's width picks the rule.
    // Start: 33444 x (5 - 1) / 67114 = 1.
    add_video_list(f, 220, 67114, 1, 1, 1280, 720);
    add_audio_list(f, 352, 320);
    // The text stream's length is 5, the front FSH chunks alone; the rear one is not counted.
    add_text_list(f, 460, 33444, 5, 1);
    expect_header(file, f, "two cameras");
    expect_chunks(file, at, want, "two cameras");
    EXPECT_EQ(avi_check_file("/mnt/SD0/two.avi", stderr), 0);
}

TEST_F(Avi, TimeLapseHeaderHasNoAudioList)
{
    avi_context_t *avi = avi_create_file("/mnt/SD0/lap.avi");
    ASSERT_NE(avi, nullptr);
    avi_set_video0(avi, 1280, 720, 30.0, "H264");
    // The rear stream is declared but gets no frame, so its list must still be there with length 0
    // and start 0.
    avi_set_video1(avi, 1280, 720, 30.0, "H264");
    avi_set_text(avi, 0);
    test_unit u = make_unit(0, 5000, 1, 10, 0);
    ASSERT_EQ(avi_write_video0(avi, u.video(), 10, 1), 0);
    ASSERT_EQ(avi_write_text0(avi, u.bytes.data(), FSH_SIZE), 0);
    ASSERT_EQ(avi_close_file(avi), 0);
    std::vector<uint8_t> file = read_bytes(host("/mnt/SD0/lap.avi"));
    // An I-frame of 10 bytes takes 18 and its FSH 80, so the data ends at 2146. Without audio the
    // text list moves up to 352, where the audio list would be, and its chunks are tagged 02tx.
    uint32_t data_end = 2048 + 18 + 80;
    std::vector<field> f;
    add_fixed(f, data_end + 8 + 32 - 8, 508, 33388, 0x10010, 1, 3, 1280, 720, data_end - 2044);
    add_video_list(f, 88, 33388, 0, 1, 1280, 720);
    add_video_list(f, 220, 33388, 0, 0, 1280, 720);
    add_text_list(f, 352, 33388, 1, 0);
    expect_header(file, f, "time-lapse");
    expect_chunks(file, data_end, {{"00dc", 0x10, 2048, 10}, {"02tx", 0, 2066, 72}}, "time-lapse");
}

TEST(AviRate, MicrosecondsPerFrameRules)
{
    // Width 1920 takes 0.1 off the rate and 1280 takes 0.05: 1000000 / 29.9 = 33444.8 gives 33444,
    // and 1000000 / 29.95 = 33388.98 gives 33388. Width 640 takes nothing off and rounds, so 15
    // fps gives 66667. At 0.05 fps and width 1920 nothing is taken off either, which would make
    // the rate negative; rates of zero or below 0.001 give 0.
    struct {
        const char *name;
        double fps;
        int width;
        uint32_t usec;
    } cases[] = {
        {"1920 at 30", 30.0, 1920, 33444},   {"1920 at 15", 15.0, 1920, 67114},
        {"1280 at 30", 30.0, 1280, 33388},   {"1280 at 15", 15.0, 1280, 66889},
        {"640 at 30", 30.0, 640, 33333},     {"640 at 15", 15.0, 640, 66667},
        {"measured 29.7", 29.7, 720, 33670}, {"zero", 0.0, 1920, 0},
        {"below 0.001", 0.0005, 640, 0},     {"1920 at 0.05", 0.05, 1920, 20000000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(avi_usec_per_frame(c.fps, c.width), c.usec) << c.name;
}

// The cap counts the pending index; a refused chunk writes nothing.
TEST_F(Avi, SizeCapRefusesChunkAndWritesNothing)
{
    avi_context_t *avi = avi_create_file("/mnt/SD0/cap.avi");
    ASSERT_NE(avi, nullptr);
    avi_set_video0(avi, 640, 480, 30.0, "H264");
    avi_set_text(avi, 0);
    test_unit u = make_unit(0, 1000, 1, 100, 0);
    ASSERT_EQ(avi_write_video0(avi, u.video(), 100, 1), 0);  // data end 2156, one entry
    // Next: 2156 + 16 x 1 + 100 + 32 = 2304.
    avi_set_size_limit(2303);
    EXPECT_EQ(avi_write_video0(avi, u.video(), 100, 0), -1);
    EXPECT_EQ(avi_errno, AVI_ERR_SIZELIM);
    EXPECT_STREQ(avi_strerror(), "avilib - AVI file size limit reached");
    // The refusal must leave data end, index and frame count as they were, so that the file can go
    // on or be closed with what it holds.
    EXPECT_EQ(avi->data_end, 2156u);
    EXPECT_EQ(avi->entries, 1u);
    EXPECT_EQ(avi_video_frames(avi), 1u);
    avi_set_size_limit(2304);
    EXPECT_EQ(avi_write_video0(avi, u.video(), 100, 0), 0) << "exactly at the cap is allowed";
    ASSERT_EQ(avi_close_file(avi), 0);
    // The closed file has 2304 bytes, exactly the limit that let the second chunk in.
    EXPECT_EQ(fs::file_size(host("/mnt/SD0/cap.avi")), 2264u + 8 + 32);
}

// A card that stops taking data: the chunk fails with code 4 and leaves
// no index entry behind.
TEST_F(Avi, FailedWriteLeavesNoIndexEntry)
{
    avi_context_t *avi = avi_create_file("/mnt/SD0/full.avi");
    ASSERT_NE(avi, nullptr);
    avi_set_video0(avi, 640, 480, 30.0, "H264");
    avi_set_text(avi, 0);
    const std::vector<uint8_t> big(8192, 0x55);
    int result = 0;
    {
        // The chunk would reach from 2048 to beyond 10000, past the 4096 bytes allowed, so its
        // write cannot complete. The limit object lives only in this block, so that the close
        // below runs after its lifetime.
        const FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.set());
        result = avi_write_video0(avi, big.data(), static_cast<uint32_t>(big.size()), 1);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(avi_errno, AVI_ERR_WRITE);
    EXPECT_EQ(avi->entries, 0u);
    // The data end stays at the failed chunk's start, so whatever part of it reached the file is
    // not counted as data.
    EXPECT_EQ(avi->data_end, 2048u);
    EXPECT_EQ(avi_video_frames(avi), 0u);
    EXPECT_EQ(avi_close_file(avi), 0);
}

TEST_F(Avi, ContextOpenedForReadingRefusesWrites)
{
    avi_context_t *avi = avi_create_file("/mnt/SD0/r.avi");
    ASSERT_NE(avi, nullptr);
    avi_set_video0(avi, 640, 480, 30.0, "H264");
    test_unit u = make_unit(0, 1000, 1, 10, 0);
    ASSERT_EQ(avi_write_video0(avi, u.video(), 10, 1), 0);
    ASSERT_EQ(avi_close_file(avi), 0);
    avi = avi_open_file("/mnt/SD0/r.avi", 0, 0);
    ASSERT_NE(avi, nullptr);
    EXPECT_EQ(avi->mode, AVI_MODE_READ);
    EXPECT_EQ(avi_write_video0(avi, u.video(), 10, 1), -1);
    EXPECT_EQ(avi_errno, AVI_ERR_NOT_PERM);
    // Rewriting the header is refused as well, while closing a context opened for reading
    // succeeds.
    EXPECT_EQ(avi_update_header(avi), -1);
    EXPECT_EQ(avi_close_file(avi), 0);
}

TEST_F(Avi, CreateNeverOverwritesAnExistingRecording)
{
    // Three bytes that are no AVI are enough: the refusal depends on the name being taken, and the
    // content must survive.
    write_bytes(host("/mnt/SD0/taken.avi"), {1, 2, 3});
    EXPECT_EQ(avi_create_file("/mnt/SD0/taken.avi"), nullptr);
    EXPECT_EQ(avi_errno, AVI_ERR_OPEN);
    EXPECT_EQ(read_bytes(host("/mnt/SD0/taken.avi")), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(AviError, TextsByCode)
{
    struct {
        int code;
        const char *text;
    } cases[] = {
        {0, "avilib - No Error"},
        {1, "avilib - AVI file size limit reached"},
        {7, "avilib - Operation (read/write) not permitted"},
        {9, "avilib - Not an AVI file"},
        {12, "avilib - AVI file has no video data"},
        {13, "avilib - operation needs an index"},
        {14, "avilib - Unkown Error"},
    };
    // avi_strerror takes no argument and reads the global avi_errno, so the code is set before
    // each call. None of these texts has a system error appended, and 14 gets the text for unknown
    // codes.
    for (const auto &c : cases) {
        avi_errno = c.code;
        EXPECT_STREQ(avi_strerror(), c.text) << c.code;
    }
    // For a write error the system's text is appended, so errno has to hold a known value before
    // avi_strerror is called.
    errno = ENOSPC;
    avi_errno = AVI_ERR_WRITE;
    EXPECT_EQ(std::string(avi_strerror()),
              std::string("avilib - Error writing to AVI file - ") + strerror(ENOSPC));
}

}  // namespace
