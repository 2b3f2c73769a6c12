// The play files' formats: the probe and the AVI header reader against the
// files our writer makes and against cut and garbled headers, raw stream
// records good and bad, the frame-rate probe and the key-frame test.
#include <fcntl.h>
#include <unistd.h>

#include "base/qva_malloc.h"
#include "platform/platform.h"
#include "playback/playback.format.h"
#include "playback/playback.fps.h"
#include "playback/playback.keyframe.h"
#include "playback/playback.stream_file.h"
#include "playback_fixture.h"

namespace {

// Tests the play-file readers on real bytes: the AVI probe and header walk, the raw stream
// records, the frame-rate probe and the key-frame test. Files come from the recorder's own writer
// or from records put together in memory, and many cases then damage a copy at a known offset. One
// fixture writes a file and parses it, keeping the header for the checks; a second builds on it to
// open raw streams and list the frames read. Most tests run a table of named cases, so a failure
// names its case.
constexpr uint32_t fourcc(const char *c)
{
    return static_cast<uint8_t>(c[0]) | static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24;
}

// Holds the last header that was read successfully. A failed parse leaves demux as it was, so
// tests that look at it after a possible failure clear it first.
class PlayFormats : public DeviceRoot {
protected:
    // Probe and header read of a card file: the probe's and the reader's
    // results, the header kept in demux.
    std::pair<int, int> parse(const char *path)
    {
        // The result -9 marks a step that did not run, which keeps it apart from the readers' own
        // -1.
        format_context_t s{};
        s.fpv = plat_fopen(path, "rb");
        if (!s.fpv)
            return {-9, -9};
        avi_register_input_format();
        const int probed = av_probe_input_format(&s);
        // The header is read only after the probe has accepted the file, on the same open handle.
        const int read = probed == 0 ? av_read_header(&s) : -9;
        if (read == 0) {
            // Copied by value before the reader's allocation is freed, so the tests can look at it
            // after the file is closed.
            demux = *s.header;
            QVA_FREE(s.header);
        }
        fclose(s.fpv);
        return {probed, read};
    }

    void put(const char *path, const std::vector<uint8_t> &bytes) { write_bytes(host(path), bytes); }

    avi_demux_t demux{};
};

const char *const kPath = "/mnt/SD0/Drive/a.avi";
// One camera with audio: avih at 24, the stream lists at 88, 220 and 328,
// JUNK at 484.
constexpr size_t kVideoStrh = 88 + 20;
// The size field of the JUNK chunk, four bytes behind its id at 484.
constexpr size_t kJunkSize = 488;

// The values expected of one stream; width and height stay 0 for audio and text.
struct stream_expect {
    uint32_t type;
    int kind;
    uint32_t rate, sample_size;
    int width, height;
};

TEST_F(PlayFormats, HeaderOfEveryFileOurWriterMakes)
{
    struct writer_case {
        const char *name;
        recording_shape shape;
        // Doubles as the cut argument of write_recording: such a file is first left unclosed and
        // then repaired.
        bool repaired;
        std::vector<stream_expect> streams;
    };
    const stream_expect front{fourcc("vids"), AVI_KIND_VIDEO, 1000000, 0, 1280, 720};
    // The audio rate counts bytes per second: 22050 samples of 2 bytes give 44100.
    const stream_expect audio{fourcc("auds"), AVI_KIND_AUDIO, 44100, 2, 0, 0};
    const stream_expect text{fourcc("txts"), AVI_KIND_TEXT, 1000000, 0, 0, 0};
    // The stream order matters, since the expectations are compared by index; without audio the
    // text stream moves up to index 1.
    const writer_case cases[] = {
        {"one camera", {1, true, false, 40}, false, {front, audio, text}},
        {"time-lapse", {1, false, true, 12}, false, {front, text}},
        {"repaired", {1, true, false, 40}, true, {front, audio, text}},
    };
    for (const writer_case &c : cases) {
        fs::create_directories(host("/mnt/SD0/Drive"));
        ASSERT_TRUE(write_recording(kPath, c.shape, c.repaired)) << c.name;
        if (c.repaired) {
            // The cut file is opened and closed again by the AVI code, and must afterwards meet
            // the same expectations as one closed normally.
            avi_context_t *avi = avi_open_file(kPath, 1, 1);
            ASSERT_NE(avi, nullptr) << c.name;
            ASSERT_EQ(avi_close_file(avi), 0) << c.name;
        }
        const uint64_t size = fs::file_size(host(kPath));
        demux = {};
        ASSERT_EQ(parse(kPath), std::make_pair(0, 0)) << c.name;
        // A RIFF size leaves out the chunk id and the size field itself, 8 bytes together.
        EXPECT_EQ(demux.riff_size, static_cast<int64_t>(size) - 8) << c.name;
        EXPECT_EQ(demux.movi_offset, 2044) << c.name;
        // The list's size field lies directly in front of the movi word at 2044.
        const uint32_t movi_size = wire_get_u32(read_bytes(host(kPath)).data() + 2040);
        // RIFF chunks are padded to an even length: a size of 1001 would put the end at 2044 +
        // 1002 = 3046.
        EXPECT_EQ(demux.movi_end, 2044 + movi_size + (movi_size & 1)) << c.name;
        // Video frames alone are counted: the 40-frame recording gives 40 although audio and text
        // chunks lie between them.
        EXPECT_EQ(demux.avih[AVIH_TOTAL_FRAMES], static_cast<uint32_t>(c.shape.frames)) << c.name;
        EXPECT_EQ(demux.avih[AVIH_STREAMS], c.streams.size()) << c.name;
        EXPECT_EQ(demux.avih[8], 1280u) << c.name;
        // Must stop the test on a mismatch, because the loop below indexes the streams by the
        // expected count.
        ASSERT_EQ(demux.stream_count, static_cast<int>(c.streams.size())) << c.name;
        for (size_t i = 0; i < c.streams.size(); i++) {
            const avi_stream_t &st = demux.streams[i];
            const stream_expect &e = c.streams[i];
            EXPECT_EQ(st.type, e.type) << c.name << " stream " << i;
            EXPECT_EQ(st.kind, e.kind) << c.name << " stream " << i;
            EXPECT_EQ(st.sample_size, e.sample_size) << c.name << " stream " << i;
            EXPECT_EQ(st.width, e.width) << c.name << " stream " << i;
            EXPECT_EQ(st.height, e.height) << c.name << " stream " << i;
            EXPECT_EQ(st.start_again, st.start) << c.name << " stream " << i;
            EXPECT_EQ(st.rate, e.rate) << c.name << " stream " << i;
        }
        fs::remove(host(kPath));
    }
}

// The rear camera starts with the third front frame, so its stream has timing of its own. The
// expected scale, start and length are taken from the file's bytes, which keeps the test free of
// the writer's arithmetic.
TEST_F(PlayFormats, TwoCameraHeaderKeepsTheRearStreamStart)
{
    fs::create_directories(host("/mnt/SD0/Drive"));
    ASSERT_TRUE(write_recording(kPath, {2, true, false, 40}));
    ASSERT_EQ(parse(kPath), std::make_pair(0, 0));
    // Two video streams, one audio and one text: both cameras share the text stream.
    ASSERT_EQ(demux.stream_count, 4);
    const std::vector<uint8_t> file = read_bytes(host(kPath));
    const avi_stream_t &rear = demux.streams[1];
    EXPECT_EQ(rear.kind, AVI_KIND_VIDEO);
    EXPECT_EQ(rear.width, 640);
    EXPECT_EQ(rear.height, 360);
    // The second stream list begins at 220 and its strh data 20 bytes later; dwScale is 20 bytes
    // into that data, which gives 220 + 40. Start and length follow at 48 and 52.
    EXPECT_EQ(rear.scale, wire_get_u32(&file[220 + 40]));
    EXPECT_EQ(rear.rate, 1000000u);
    EXPECT_EQ(rear.start, wire_get_u32(&file[220 + 48]));
    EXPECT_EQ(rear.length, wire_get_u32(&file[220 + 52]));
    EXPECT_EQ(demux.streams[0].start, 0u);
    EXPECT_EQ(demux.streams[2].kind, AVI_KIND_AUDIO);
    EXPECT_EQ(demux.streams[3].kind, AVI_KIND_TEXT);
}

// A header with one edit: the probe's and the reader's results.
TEST_F(PlayFormats, ProbeAndHeaderOfDamagedFiles)
{
    fs::create_directories(host("/mnt/SD0/Drive"));
    ASSERT_TRUE(write_recording("/mnt/SD0/Drive/good.avi", {1, true, false, 20}));
    const std::vector<uint8_t> good = read_bytes(host("/mnt/SD0/Drive/good.avi"));
    // Each helper works on its own copy of the good file, so the cases do not add up.
    auto edited = [&](size_t at, const char *bytes, size_t n) {
        std::vector<uint8_t> b = good;
        memcpy(&b[at], bytes, n);
        return b;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    // Overwrites one little-endian 32-bit field, such as a chunk size.
    auto u32 = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        wire_put_u32(&b[at], v);
        return b;
    };
    struct damage_case {
        const char *name;
        std::vector<uint8_t> bytes;
        // The probe looks at the signature alone, so a file can pass here and still fail in the
        // header reader.
        int probe;
        int header;
    };
    // The cuts mark the borders: 11 bytes are one short of the RIFF signature, 60 falls inside
    // avih, 220 is just behind the first stream list, and 2044 is just in front of the movi word.
    // The last two still give a header, as does a JUNK size far beyond the file.
    const damage_case cases[] = {
        {"empty file", {}, -1, -9},
        {"11 bytes", cut(11), -1, -9},
        {"form AVIX", edited(8, "AVIX", 4), 0, 0},
        {"form AVI2", edited(8, "AVI2", 4), -1, -9},
        {"form AVI\\x19", edited(8, "AVI\x19", 4), 0, 0},
        {"not RIFF", edited(0, "RIFX", 4), -1, -9},
        {"RIFF size 0", u32(4, 0), 0, -1},
        {"unknown stream type", edited(kVideoStrh, "mids", 4), 0, -1},
        {"cut inside avih", cut(60), 0, -1},
        {"cut after the first stream list", cut(220), 0, 0},
        {"cut in front of movi", cut(2044), 0, 0},
        {"huge JUNK before movi", u32(kJunkSize, 2000000), 0, 0},
        {"garbage after the signature",
         [&] {
             // The first 12 bytes stay, so the probe accepts the file and the header reader meets
             // the garbage. The formula gives the same bytes on every run, for example 199 at
             // index 12.
             std::vector<uint8_t> b = good;
             for (size_t i = 12; i < b.size(); i++)
                 b[i] = static_cast<uint8_t>(i * 37 + 11);
             return b;
         }(),
         0, -1},
    };
    for (const damage_case &c : cases) {
        put(kPath, c.bytes);
        EXPECT_EQ(parse(kPath), std::make_pair(c.probe, c.header)) << c.name;
    }
}

// Follows the fallback in two steps: a stream without a scale takes the frame time of the main
// header, and when that is 0 too, it gets 25 frames per second.
TEST_F(PlayFormats, StreamRateFromTheMainHeaderWhenScaleIsZero)
{
    fs::create_directories(host("/mnt/SD0/Drive"));
    ASSERT_TRUE(write_recording(kPath, {1, true, false, 20}));
    std::vector<uint8_t> b = read_bytes(host(kPath));
    wire_put_u32(&b[kVideoStrh + 20], 0);  // dwScale
    put(kPath, b);
    ASSERT_EQ(parse(kPath), std::make_pair(0, 0));
    // Offset 32 is the first field of avih, whose chunk begins at 24 with an 8-byte id and size. A
    // scale in microseconds goes with a rate of 1000000.
    EXPECT_EQ(demux.streams[0].scale, wire_get_u32(&b[32]));
    EXPECT_EQ(demux.streams[0].rate, 1000000u);
    wire_put_u32(&b[32], 0);  // dwMicroSecPerFrame
    put(kPath, b);
    ASSERT_EQ(parse(kPath), std::make_pair(0, 0));
    // With both fields 0, the pair 25 / 1 is used, so the scale does not stay 0.
    EXPECT_EQ(demux.streams[0].scale, 1u);
    EXPECT_EQ(demux.streams[0].rate, 25u);

    b = read_bytes(host(kPath));
    // The stream lists lie in front of this chunk, so all three streams are known when the walk
    // stops, and the read still counts as a success.
    wire_put_u32(&b[kJunkSize], 2000000);
    put(kPath, b);
    ASSERT_EQ(parse(kPath), std::make_pair(0, 0));
    EXPECT_EQ(demux.movi_offset, 0) << "the walk ended at the large chunk";
    EXPECT_EQ(demux.stream_count, 3);
}

// Every cut of a header and every byte of it zeroed: the reader ends with
// a result and never reads a record it has not got.
TEST_F(PlayFormats, CutAndZeroedHeadersEndTheWalk)
{
    fs::create_directories(host("/mnt/SD0/Drive"));
    ASSERT_TRUE(write_recording(kPath, {2, true, false, 10}));
    const std::vector<uint8_t> good = read_bytes(host(kPath));
    // Starts at 12 so that the whole signature is kept and the probe passes at every cut. The odd
    // step of 13 moves the cut through all alignments of a 4-byte field.
    for (size_t n = 12; n <= AVI_HEADER_BYTES; n += 13) {
        put(kPath, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)));
        // Without this, a failed read would leave the stream count of an earlier round to be
        // checked.
        demux = {};
        const auto r = parse(kPath);
        EXPECT_EQ(r.first, 0) << n;
        EXPECT_LE(demux.stream_count, AVI_DEMUX_STREAMS) << n;
        std::vector<uint8_t> zeroed = good;
        // Clears the four bytes in front of the cut position: 8 to 11 first, then 21 to 24.
        memset(&zeroed[n - 4], 0, 4);
        put(kPath, zeroed);
        // The result is left open, since a zeroed field may be accepted or refused; the call has
        // to return.
        parse(kPath);
    }
}

TEST_F(PlayFormats, StreamHeaderLayout)
{
    uint8_t raw[SFH_SIZE];
    // Every byte differs, so a wrong offset or byte order shows up in the decoded size.
    for (size_t i = 0; i < SFH_SIZE; i++)
        raw[i] = static_cast<uint8_t>(0x10 + i);
    sfh_t sfh{};
    sfh_decode(raw, &sfh);
    EXPECT_EQ(0, memcmp(sfh.head, raw, 8));                             // 0: not interpreted
    EXPECT_EQ(static_cast<uint64_t>(sfh.size), 0x1F1E1D1C1B1A1918ull);  // 8: int64 size
}

// Adds raw stream files to the fixture: one call writes and opens a file, another reads a channel
// to its end.
class RawStreams : public PlayFormats {
protected:
    int open_raw(const std::vector<uint8_t> &bytes)
    {
        put(kRaw, bytes);
        return pb_open_stream_file(kRaw);
    }

    // Video records of a channel until the end: the frame counters (fc)
    // taken, -1 for each bad record met.
    std::vector<int> video_of(int fd, int64_t end, int channel, size_t cap = 4096)
    {
        std::vector<int> got;
        std::vector<uint8_t> buf(cap);
        // Starts at 0 on each call, so every listing waits for a key frame of its channel again.
        std::atomic<int32_t> key{0};
        // Bounds the calls, so a reader stuck on a bad record fails the test instead of hanging
        // it.
        for (int guard = 0; guard < 1000; guard++) {
            const int n = pb_read_video_record(fd, end, buf.data(), cap, channel, key);
            if (n == 0)
                return got;
            fsh_t f{};
            if (n > 0)
                fsh_decode(buf.data(), &f);
            got.push_back(n > 0 ? f.fc : -1);
            if (n > 0) {
                EXPECT_EQ(static_cast<uint32_t>(n), FSH_SIZE + f.vl);
                // The payload opens with a 4-byte start code, so byte 4 is the NAL header: 0x67
                // for a key frame, 0x41 for another frame.
                EXPECT_EQ(buf[FSH_SIZE + 4], f.vop ? 0x67 : 0x41) << "the payload follows its FSH";
            }
        }
        ADD_FAILURE() << "the reader did not reach the end";
        return got;
    }

    const char *kRaw = "/mnt/SD0/Drive/raw.str";
};

TEST_F(RawStreams, OpenChecksTheFirstRecord)
{
    fs::create_directories(host("/mnt/SD0/Drive"));
    raw_file one;
    one.add(raw_video(0, 0, true));
    std::vector<uint8_t> bad_start = one.finish();
    // Breaks the first byte of the start code, directly behind the 16-byte stream header.
    bad_start[16] = 0;
    // One byte short of a complete record header, with the SFH size set to match the shortened
    // file.
    std::vector<uint8_t> short_record = one.finish(16 + 71);
    short_record.resize(16 + 71);
    struct open_case {
        const char *name;
        std::vector<uint8_t> bytes;
        int code;  // the descriptor's position when it opens
    } cases[] = {
        {"good", one.finish(), 16},
        {"empty", {}, -2},
        {"shorter than the SFH", std::vector<uint8_t>(10, 1), -1},
        {"bad first start code", bad_start, -1},
        {"16 + 71 bytes", short_record, 16 + 71},
    };
    for (const open_case &c : cases) {
        const int fd = open_raw(c.bytes);
        // A negative code is the expected return value itself; there is no descriptor to check or
        // close.
        if (c.code < 0) {
            EXPECT_EQ(fd, c.code) << c.name;
            continue;
        }
        ASSERT_GE(fd, 0) << c.name;
        // The short file is left at 87, where the header read ran out, and is not moved back to
        // 16.
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), c.code) << c.name;
        sfh_t sfh{};
        // Also moves the descriptor to 16, so the listing below starts at the first record in both
        // cases.
        ASSERT_EQ(pb_read_stream_header(fd, &sfh), 0) << c.name;
        EXPECT_EQ(sfh.size, static_cast<int64_t>(c.bytes.size())) << c.name;
        const std::vector<int> frames = video_of(fd, sfh.size, 0);
        // The good file has 16 + 72 + 200 = 288 bytes and one frame; the one of 87 bytes has none.
        EXPECT_EQ(frames.size(), c.bytes.size() > 100 ? 1u : 0u) << c.name;
        plat_close(fd);
    }
    EXPECT_EQ(pb_open_stream_file("/mnt/SD0/Drive/none.str"), -1);
}

TEST_F(RawStreams, RecordsOfAChannelFromItsFirstKeyFrame)
{
    fs::create_directories(host("/mnt/SD0/Drive"));
    raw_file f;
    // Front frame 0 is no key frame, and the rear key frame after it must not open the front
    // channel, so the front listing starts at 3.
    f.add(raw_video(0, 0, false)).add(raw_video(1, 1, true)).add(raw_audio(2)).add(raw_video(0, 3, true));
    f.add(raw_video(0, 4, false)).add(raw_video(1, 5, false)).add(raw_video(0, 6, false));
    const std::vector<uint8_t> bytes = f.finish();
    const int fd = open_raw(bytes);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(video_of(fd, static_cast<int64_t>(bytes.size()), 0), (std::vector<int>{3, 4, 6}));
    lseek(fd, 16, SEEK_SET);
    EXPECT_EQ(video_of(fd, static_cast<int64_t>(bytes.size()), 1), (std::vector<int>{1, 5}));
    // The next listing has room for 212 payload bytes: frame 4 needs 200 + 12 and just fits, frame
    // 6 needs 218.
    lseek(fd, 16, SEEK_SET);
    // A frame that does not fit the buffer is passed over.
    EXPECT_EQ(video_of(fd, static_cast<int64_t>(bytes.size()), 0, FSH_SIZE + 212), (std::vector<int>{3, 4}));
    lseek(fd, 16, SEEK_SET);
    std::vector<uint8_t> buf(4096);
    EXPECT_EQ(pb_read_audio_record(fd, static_cast<int64_t>(bytes.size()), buf.data(), buf.size()),
              static_cast<int>(FSH_SIZE + 2048));
    EXPECT_EQ(buf[FSH_SIZE + 1], 3) << "the PCM follows its FSH";
    // The file holds one audio record, so the second call passes over the video behind it and
    // reaches the end.
    EXPECT_EQ(pb_read_audio_record(fd, static_cast<int64_t>(bytes.size()), buf.data(), buf.size()), 0);
    plat_close(fd);
}

// Damaged records: each costs one byte of progress per try and reading
// goes on with the next good record; nothing moves backwards.
TEST_F(RawStreams, BadRecordsResynchronise)
{
    fs::create_directories(host("/mnt/SD0/Drive"));
    // Takes the unit by value and encodes its header again, so the payload and the other header
    // fields stay as they were.
    auto with_len = [](test_unit u, uint32_t len) {
        u.fsh.len = len;
        fsh_encode(&u.fsh, u.bytes.data());
        return u;
    };
    test_unit broken = raw_video(0, 1, false);
    broken.bytes[0] = 0x7F;
    // The second record really takes 72 + 203 = 275 bytes, so a len of 82 contradicts its vl, and
    // a len of 0 does not even cover the header.
    struct bad_case {
        const char *name;
        test_unit bad;
    } cases[] = {
        {"broken start code", broken},
        {"len below its payloads", with_len(raw_video(0, 1, false), FSH_SIZE + 10)},
        {"len 0", with_len(raw_video(0, 1, false), 0)},
    };
    for (const bad_case &c : cases) {
        raw_file f;
        f.add(raw_video(0, 0, true)).add(c.bad).add(raw_video(0, 2, false));
        const std::vector<uint8_t> bytes = f.finish();
        const int fd = open_raw(bytes);
        ASSERT_GE(fd, 0) << c.name;
        const std::vector<int> got = video_of(fd, static_cast<int64_t>(bytes.size()), 0);
        // Frame 0, at least one bad try and frame 2. Stepping over the 275 damaged bytes one at a
        // time stays well inside the guard of 1000.
        ASSERT_GE(got.size(), 3u) << c.name;
        EXPECT_EQ(got.front(), 0) << c.name;
        EXPECT_EQ(got.back(), 2) << c.name << ": the record after the damage is read";
        plat_close(fd);
    }
    // A record running past the SFH size is bad as well; the end follows.
    raw_file f;
    f.add(raw_video(0, 0, true)).add(raw_video(0, 1, false));
    // The bytes are all present, but the stated size is 20 less: the second record runs from 288
    // to 563 while the end is 543.
    const std::vector<uint8_t> bytes = f.finish(static_cast<int64_t>(f.bytes.size()) - 20);
    const int fd = open_raw(bytes);
    ASSERT_GE(fd, 0);
    const std::vector<int> got = video_of(fd, static_cast<int64_t>(bytes.size()) - 20, 0);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), 0);
    // Frame 1 must not be delivered, although its bytes could be read from the file.
    EXPECT_EQ(std::count(got.begin(), got.end(), 1), 0);
    plat_close(fd);
}

// Asks for the rate of one channel in AVI and raw files. The front and rear rates differ in each
// two-channel file, so an answer from the wrong channel is noticed.
TEST_F(RawStreams, FrameRateProbe)
{
    fs::create_directories(host("/mnt/SD0/Drive"));
    ASSERT_TRUE(write_recording(kPath, {2, true, false, 20}));
    avi_context_t *avi = avi_open_file(kPath, 0, 0);
    ASSERT_NE(avi, nullptr);
    char tags[2][5];
    // Copied out before the context that holds the tags is freed.
    memcpy(tags, avi->text.tag, sizeof tags);
    avi_free_context(avi);
    raw_file f;
    // The front record comes last, so the probe has to pass over audio and the rear camera to find
    // 25.
    f.add(raw_audio(0)).add(raw_video(1, 1, true, 15)).add(raw_video(0, 2, true, 25));
    put(kRaw, f.finish());
    raw_file front_only;
    front_only.add(raw_video(0, 0, true));
    put("/mnt/SD0/Drive/front.str", front_only.finish());
    // A channel that is not there gives -1 in an AVI file but 0 in a raw one.
    struct fps_case {
        const char *name;
        const char *path;
        int avi;
        int channel;
        int fps;
    } cases[] = {
        {"AVI front", kPath, 1, 0, 30},
        {"AVI rear", kPath, 1, 1, 15},
        {"AVI without the channel", kPath, 1, 2, -1},
        {"raw front behind audio and rear", kRaw, 0, 0, 25},
        {"raw rear", kRaw, 0, 1, 15},
        {"raw without the channel", "/mnt/SD0/Drive/front.str", 0, 1, 0},
        {"missing file", "/mnt/SD0/Drive/none.avi", 1, 0, -1},
    };
    for (const fps_case &c : cases) {
        int res = -1;
        EXPECT_EQ(__get_fps_of_decoderfile(c.path, c.channel, &res, c.avi, tags), c.fps) << c.name;
    }
}

// The low five bits of the byte behind a start code are the NAL type: 0x67 and 0x27 both give 7
// (SPS), 0x65 gives 5 (IDR) and 0x41 gives 1. Delimiter and SEI are passed over, and the first
// slice or SPS decides, so an SPS behind a P slice does not count.
TEST(KeyFrame, ByNalUnitType)
{
    struct key_case {
        const char *name;
        std::vector<uint8_t> bytes;
        int key;
    } cases[] = {
        {"SPS behind a 4-byte start code", {0, 0, 0, 1, 0x67, 0x42}, 1},
        {"SPS with another nal_ref_idc", {0, 0, 0, 1, 0x27, 0x42}, 1},
        {"IDR slice, 3-byte start code", {0, 0, 1, 0x65, 0x88}, 1},
        {"delimiter, SEI, then SPS", {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x06, 5, 0x80, 0, 0, 1, 0x67}, 1},
        {"P slice", {0, 0, 0, 1, 0x41, 0x9A}, 0},
        {"delimiter then P slice, SPS later", {0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x41, 0, 0, 1, 0x67}, 0},
        {"0x67 inside a P slice", {0, 0, 0, 1, 0x21, 0x67, 0x67}, 0},
        {"no start code", {0x67, 0x65, 0x00}, 0},
        {"start code at the very end", {0x11, 0, 0, 1}, 0},
    };
    for (const key_case &c : cases)
        EXPECT_EQ(h264_is_key_frame(c.bytes.data(), c.bytes.size()), c.key) << c.name;
    // No data at all is told apart from data without a key frame, which gives 0.
    EXPECT_EQ(h264_is_key_frame(nullptr, 0), -1);
}

}  // namespace
