// The player's AVI header reader: the main header fields at their offsets,
// files made by the recorder's own writer, files cut short, the movi list,
// other stream types and the idx1 lists.
#include <cstring>
#include <string>
#include <vector>

#include "gui/player/avi_parse_ctrl.h"
#include "gui_test_support.h"
#include "proto/wire.h"
#include "record/avi/record.avi.h"

namespace {

using guitest::read_host_file;
using guitest::write_host_file;

// Appends exactly four bytes without a terminator, so a code such as "AVI " needs its trailing
// space.
void put_code(std::string &bytes, const char *code) { bytes.append(code, 4); }

void put_u32(std::string &bytes, uint32_t value)
{
    uint8_t word[4];
    wire_put_u32(word, value);
    bytes.append(reinterpret_cast<const char *>(word), 4);
}

// RIFF, LIST hdrl and avih with the fourteen words given.
std::string main_header(const std::vector<uint32_t> &words)
{
    // The codes and sizes before the words take 32 bytes, so word n starts at byte 32 + 4n. The
    // RIFF and LIST sizes announce more than the bytes that follow, and the tests still expect the
    // header to be found.
    std::string bytes;
    put_code(bytes, "RIFF");
    put_u32(bytes, 4000);
    put_code(bytes, "AVI ");
    put_code(bytes, "LIST");
    put_u32(bytes, 1000);
    put_code(bytes, "hdrl");
    put_code(bytes, "avih");
    put_u32(bytes, 56);
    for (uint32_t word : words)
        put_u32(bytes, word);
    return bytes;
}

struct Result {
    int found;
    int32_t usPerFrame;
    int32_t streams;
    int64_t totalSeconds;
};

class AviParse : public guitest::DeviceRoot {
protected:
    // Each call overwrites the same test.avi. The file is written through its host path, while the
    // reader is given the device path.
    Result parse(const std::string &bytes)
    {
        write_host_file(path("/mnt/SD0/test.avi"), bytes);
        return parseFile("/mnt/SD0/test.avi");
    }
    Result parseFile(const char *file)
    {
        AviParseCtrl reader(file);
        // The result of Open is not checked, so the cases with cut files compare what the getters
        // return after a failed parse.
        reader.Open();
        // The values are copied out before close, so the result does not depend on the reader's
        // later state.
        Result result{reader.getMoviChunk(), reader.getUsPerFrame(), reader.getStreams(),
                      reader.getTotalSeconds()};
        reader.close();
        return result;
    }
    // A closed recording from the recorder's writer with frames frames.
    std::string record(const char *file, double fps, int width, bool twoCameras, uint32_t frames)
    {
        avi_context_t *avi = avi_create_file(file);
        EXPECT_NE(avi, nullptr);
        // A gtest ASSERT cannot be used in a function that returns a value, hence the EXPECT and
        // the early return. The empty string then fails the callers' check for 88 bytes.
        if (!avi)
            return {};
        // The height follows from a 16:9 picture: 1920 gives 1080 and 1280 gives 720.
        avi_set_video0(avi, width, width * 9 / 16, fps, "H264");
        if (twoCameras)
            avi_set_video1(avi, 1280, 720, fps, "H264");
        avi_set_audio(avi, 1, 16000, 16, 1);
        avi_set_text(avi, 0);
        const uint8_t frame[16] = {0, 0, 0, 1, 0x65};
        for (uint32_t i = 0; i < frames; ++i) {
            EXPECT_EQ(avi_write_video0(avi, frame, sizeof frame, i == 0), 0);
            if (twoCameras) {
                EXPECT_EQ(avi_write_video1(avi, frame, sizeof frame, i == 0), 0);
            }
        }
        // The file is closed before it is read back, so the bytes returned are those of a finished
        // recording.
        EXPECT_EQ(avi_close_file(avi), 0);
        return read_host_file(path(file));
    }
};

TEST_F(AviParse, MainHeaderWordsAtTheirOffsets)
{
    // Every word different, so a reader one word off gives other values.
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 14; ++i)
        words.push_back(1000 + i);
    words[0] = 40000;  // dwMicroSecPerFrame, byte 32
    words[4] = 4500;   // dwTotalFrames, byte 48
    words[6] = 3;      // dwStreams, byte 56
    const std::string bytes = main_header(words);
    // These assertions check the built bytes first, so a wrong offset in the helper is not taken
    // for a reader error. Fourteen words of 4 bytes after byte 32 make 88.
    ASSERT_EQ(bytes.size(), 88u);
    ASSERT_EQ(bytes.substr(24, 4), "avih");
    ASSERT_EQ(wire_get_u32(reinterpret_cast<const uint8_t *>(&bytes[32])), 40000u);
    ASSERT_EQ(wire_get_u32(reinterpret_cast<const uint8_t *>(&bytes[48])), 4500u);
    ASSERT_EQ(wire_get_u32(reinterpret_cast<const uint8_t *>(&bytes[56])), 3u);
    const Result r = parse(bytes);
    EXPECT_EQ(r.found, 1);
    EXPECT_EQ(r.usPerFrame, 40000);
    EXPECT_EQ(r.streams, 3);
    // 4500 frames of 40000 microseconds are 180000000 microseconds, or 180 seconds.
    EXPECT_EQ(r.totalSeconds, 180);
}

TEST_F(AviParse, RecordingsOfTheRecordersWriter)
{
    struct Case {
        const char *name;
        double fps;
        int width;
        bool twoCameras;
        uint32_t frames;
    };
    const Case cases[] = {
        {"one camera 30 fps", 30.0, 1920, false, 90},
        {"two cameras 30 fps", 30.0, 1920, true, 60},
        {"one camera 15 fps", 15.0, 1280, false, 45},
    };
    for (const Case &c : cases) {
        const std::string file = std::string("/mnt/SD0/") + c.name + ".avi";
        const std::string bytes = record(file.c_str(), c.fps, c.width, c.twoCameras, c.frames);
        ASSERT_GE(bytes.size(), 88u) << c.name;
        const auto *header = reinterpret_cast<const uint8_t *>(bytes.data());
        // The expected values come from the file's own header bytes, so the reader is compared
        // with what the writer stored and not with the nominal frame rate.
        const uint32_t usec = wire_get_u32(header + 32);
        EXPECT_EQ(usec, avi_usec_per_frame(c.fps, c.width)) << c.name;
        const Result r = parseFile(file.c_str());
        EXPECT_EQ(r.found, 1) << c.name;
        EXPECT_EQ(r.usPerFrame, int32_t(usec)) << c.name;
        EXPECT_EQ(r.streams, int32_t(wire_get_u32(header + 56))) << c.name;
        // The 64-bit cast comes before the multiplication, which could otherwise wrap in 32 bits.
        EXPECT_EQ(r.totalSeconds, int64_t(wire_get_u32(header + 48)) * usec / 1000000) << c.name;
    }
}

TEST_F(AviParse, FilesCutShortFindNothing)
{
    const std::string whole = record("/mnt/SD0/whole.avi", 30.0, 1920, false, 30);
    ASSERT_GE(whole.size(), 88u);
    const int32_t usec = int32_t(wire_get_u32(reinterpret_cast<const uint8_t *>(&whole[32])));
    struct Case {
        size_t length;
        int found;
    };
    // 88 bytes hold the pairs and the whole main header.
    const Case cases[] = {{0, 0}, {7, 0}, {24, 0}, {31, 0}, {32, 0}, {60, 0}, {87, 0}, {88, 1}};
    for (const Case &c : cases) {
        // A fresh capture for each length keeps a message from an earlier length from satisfying
        // the check.
        guitest::Capture trace(2);
        const Result r = parse(whole.substr(0, c.length));
        const std::string lines = trace.text();
        EXPECT_EQ(r.found, c.found) << c.length << " bytes";
        EXPECT_EQ(r.usPerFrame, c.found ? usec : 0) << c.length << " bytes";
        if (!c.found) {
            EXPECT_NE(lines.find("invalid data"), std::string::npos) << c.length << " bytes";
        }
    }
}

TEST_F(AviParse, MissingFileAndLongFiles)
{
    guitest::Capture trace(2);
    AviParseCtrl missing("/mnt/SD0/none.avi");
    // The getters must still be callable after a failed Open and return 0.
    EXPECT_FALSE(missing.Open());
    EXPECT_EQ(missing.getMoviChunk(), 0);
    EXPECT_EQ(missing.getUsPerFrame(), 0);
    EXPECT_NE(trace.text().find("open Failure"), std::string::npos);

    // Two hours at 30 fps: frames x microseconds is past 2^31.
    std::vector<uint32_t> words(14, 0);
    words[0] = 33333;
    words[4] = 216000;
    const Result r = parse(main_header(words));
    // 216000 frames of 33333 microseconds are 7199928000 microseconds, and the fraction of
    // 7199.928 seconds is dropped.
    EXPECT_EQ(r.totalSeconds, 7199);
}

TEST_F(AviParse, MoviListStreamTypesAndIndex)
{
    // RIFF, then the movi list straight away, one video and one audio chunk
    // and idx1 behind the odd-sized list.
    std::string bytes;
    put_code(bytes, "RIFF");
    put_u32(bytes, 200);
    put_code(bytes, "AVI ");
    put_code(bytes, "LIST");
    // The size 33 covers the four bytes of "movi" and the 29 that follow. Being odd, it needs the
    // one pad byte added below, which is not counted in it.
    put_u32(bytes, 33);
    put_code(bytes, "movi");
    bytes.append(29, 'x');
    bytes.append(1, '\0');
    put_code(bytes, "idx1");
    // Three entries of 16 bytes each.
    put_u32(bytes, 48);
    // The "02tx" entry belongs to neither video nor audio, so each index list must end up with one
    // entry.
    for (const char *id : {"00dc", "01wb", "02tx"}) {
        put_code(bytes, id);
        put_u32(bytes, 0x10);
        put_u32(bytes, 4);
        put_u32(bytes, 6);
    }
    write_host_file(path("/mnt/SD0/movi.avi"), bytes);
    AviParseCtrl reader("/mnt/SD0/movi.avi");
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(reader.getRiffChunk(), 1);
    EXPECT_EQ(reader.getMoviChunk(), 1);
    EXPECT_EQ(reader.getMoviStart(), 20u);
    // The list type stands at byte 20; 33 bytes from there plus the pad byte give 54, where idx1
    // begins.
    EXPECT_EQ(reader.getMoviEnd(), 54u);
    EXPECT_EQ(reader.getIdx1Chunk(), 1);
    ASSERT_EQ(reader.getVideoIndex().size(), 1u);
    ASSERT_EQ(reader.getAudioIndex().size(), 1u);
    // The stored offset 4 counts from "movi" at byte 20, and the chunk's 8-byte header is skipped:
    // 20 + 4 + 8 = 32.
    EXPECT_EQ(reader.getVideoIndex()[0].offset, 32u);
    EXPECT_EQ(reader.getVideoIndex()[0].size, 6u);
    EXPECT_EQ(reader.getVideoIndex()[0].flags, 0x10u);

    // A stream header of another type ends the scan.
    std::string other;
    put_code(other, "strh");
    put_u32(other, 56);
    put_code(other, "midi");
    // The type's four bytes and these 52 fill the announced 56, so it is the type and not a short
    // file that stops the scan.
    other.append(52, '\0');
    guitest::Capture trace(2);
    EXPECT_EQ(parse(other).found, 0);
    EXPECT_NE(trace.text().find("unknown stream type"), std::string::npos);

    // Not a RIFF file.
    AviParseCtrl text("/mnt/SD0/test.avi");
    // test.avi still holds the bytes of the stream header case above. It opens, but does not start
    // with "RIFF".
    ASSERT_TRUE(text.Open());
    EXPECT_EQ(text.getRiffChunk(), 0);
}

}  // namespace
