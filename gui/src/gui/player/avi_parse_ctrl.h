// Reader of a recording's RIFF/AVI header: the player learns the frame
// duration from the main header; the recorder does the decoding.  The
// walk reads id/size pairs in 8-byte steps without skipping chunk bodies,
// so it finds "avih" where the recorder puts it (byte 24).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

class AviParseCtrl {
public:
    // One idx1 entry; offset is the file offset of the chunk's data.
    struct IndexEntry {
        char id[4];
        uint32_t flags;
        uint32_t offset;
        uint32_t size;
    };

    AviParseCtrl();
    explicit AviParseCtrl(const std::string &path);

    // Opens the device path for binary reading; false after "open Failure".
    bool Open();
    // 1 when an "avih" header or a non-empty "movi" list was found, else 0.
    int getMoviChunk();
    // 1 when the file starts "RIFF" .... "AVI ", else 0 after a line with
    // the eight signature bytes.
    int getRiffChunk();
    // Reads the idx1 behind the movi list into the video and audio lists;
    // 1 when the chunk was read, else 0.
    int getIdx1Chunk();
    void close();

    int32_t getUsPerFrame() const { return usPerFrame; }
    int32_t getStreams() const { return streams; }
    int64_t getTotalSeconds() const { return totalSeconds; }
    uint32_t getMoviStart() const { return moviStart; }
    uint32_t getMoviEnd() const { return moviEnd; }
    const std::vector<IndexEntry> &getVideoIndex() const { return videoIndex; }
    const std::vector<IndexEntry> &getAudioIndex() const { return audioIndex; }

private:
    enum class StreamKind { None, Video, Audio, Data };

    uint8_t readByte();
    uint16_t read16();
    uint32_t read32();
    bool readMainHeader();
    bool readStreamHeader(StreamKind &kind);
    void readStreamFormat(StreamKind kind);
    bool cutShort(const char *what);

    std::string name;
    std::string path;
    std::ifstream stream;
    std::vector<IndexEntry> videoIndex;
    std::vector<IndexEntry> audioIndex;
    uint32_t moviStart = 0;
    uint32_t moviEnd = 0;
    int32_t streams = 0;
    // 64-bit: frames times microseconds passes 2^31 after 36 minutes.
    int64_t totalSeconds = 0;
    int32_t usPerFrame = 0;
};
