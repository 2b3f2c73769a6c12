/*
 * Walks the chunk headers of a recording for the frame duration, the length in seconds and the
 * place of the movi list, and can read the index behind that list. The byte, 16-bit and 32-bit
 * readers share one stream and hand out zeros once it fails, so a caller reads a whole group and
 * tests the stream afterwards. Open comes first, and getMoviChunk has to have reached the movi
 * list before getIdx1Chunk, which seeks to the end found there.
 */
#include "gui/player/avi_parse_ctrl.h"

#include <climits>
#include <cstring>

#include "sysio/console.h"
#include "sysio/file_io.h"

namespace {

// Packs the first letter lowest, the way read32 builds a word, so ids compare as plain numbers:
// "LIST" gives 0x5453494C.
constexpr uint32_t fourcc(const char (&id)[5])
{
    return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
           uint32_t(uint8_t(id[3])) << 24;
}

constexpr uint32_t kAvih = fourcc("avih");
constexpr uint32_t kList = fourcc("LIST");
constexpr uint32_t kMovi = fourcc("movi");
constexpr uint32_t kStrh = fourcc("strh");
constexpr uint32_t kStrf = fourcc("strf");

// Bytes of the stream header after its type, and of the two formats.
constexpr std::streamsize kStrhRest = 2 * 4 + 2 * 2 + 10 * 4;
constexpr std::streamsize kBitmapInfo = 3 * 4 + 2 * 2 + 6 * 4;
constexpr std::streamsize kWaveFormat = 2 * 2 + 2 * 4 + 3 * 2;

enum MainHeaderWord {
    kUsPerFrame,
    kTotalFrames = 4,
    kStreams = 6,
    kWidth = 8,
    kHeight,
    kMainHeaderWords = 14
};

}  // namespace

AviParseCtrl::AviParseCtrl() : name("AviParseCtrl") {}

AviParseCtrl::AviParseCtrl(const std::string &file) : path(file) {}

bool AviParseCtrl::Open()
{
    const std::string host = host_path(path.c_str());
    if (!host.empty())
        stream.open(host, std::ios::binary);
    if (!stream.is_open()) {
        TRACE(name.c_str(), "open Failure: %s", path.c_str());
        return false;
    }
    return true;
}

void AviParseCtrl::close() { stream.close(); }

uint8_t AviParseCtrl::readByte()
{
    char byte = 0;
    if (!stream.get(byte))
        return 0;
    return uint8_t(byte);
}

uint16_t AviParseCtrl::read16()
{
    uint16_t low = readByte();
    return uint16_t(low | uint16_t(readByte()) << 8);
}

uint32_t AviParseCtrl::read32()
{
    uint32_t low = read16();
    return low | uint32_t(read16()) << 16;
}

bool AviParseCtrl::cutShort(const char *what)
{
    TRACE(name.c_str(), "invalid data: %s cut short in %s", what, path.c_str());
    return false;
}

bool AviParseCtrl::readMainHeader()
{
    uint32_t words[kMainHeaderWords];
    for (uint32_t &word : words)
        word = read32();
    if (!stream)
        return cutShort("avih");
    // A duration that int32_t cannot hold is taken as 0, which makes the length 0 seconds too.
    if (words[kUsPerFrame] > uint32_t(INT32_MAX)) {
        TRACE(name.c_str(), "invalid data: %u microseconds per frame in %s", words[kUsPerFrame],
              path.c_str());
        words[kUsPerFrame] = 0;
    }
    TRACE(name.c_str(), "WIDTH: %4d HEIGHT: %4d STREAMS: %d\n", int(words[kWidth]), int(words[kHeight]),
          int(words[kStreams]));
    usPerFrame = int32_t(words[kUsPerFrame]);
    streams = int32_t(words[kStreams]);
    // Less than 2^32 frames times less than 2^31 microseconds stays below 2^63, so the product
    // fits. 9000 frames of 33333 microseconds make 299997000, which gives 299 seconds.
    totalSeconds = int64_t(uint64_t(words[kTotalFrames]) * words[kUsPerFrame] / 1000000);
    TRACE(name.c_str(), "msPerFrames: %d Seconds:%lld", int(usPerFrame),
          static_cast<long long>(totalSeconds));
    return true;
}

bool AviParseCtrl::readStreamHeader(StreamKind &kind)
{
    const uint32_t type = read32();
    stream.ignore(kStrhRest);
    if (!stream)
        return cutShort("strh");
    if (type == fourcc("vids")) {
        kind = StreamKind::Video;
    } else if (type == fourcc("auds")) {
        kind = StreamKind::Audio;
    } else if (type == fourcc("dats") || type == fourcc("txts")) {
        kind = StreamKind::Data;
    } else {
        TRACE(name.c_str(), "unknown stream type %X\n", type);
        return false;
    }
    return true;
}

void AviParseCtrl::readStreamFormat(StreamKind kind)
{
    if (kind == StreamKind::Video)
        stream.ignore(kBitmapInfo);
    else if (kind == StreamKind::Audio)
        stream.ignore(kWaveFormat);
}

// Goes on from where the stream stands and stops at the first avih or non-empty movi list. From
// byte 0 the pairs are RIFF and size, "AVI " and LIST, size and hdrl, then avih. A further call
// continues behind the main header and can reach the movi list.
int AviParseCtrl::getMoviChunk()
{
    StreamKind kind = StreamKind::None;
    while (stream.good()) {
        const uint32_t id = read32();
        const uint32_t size = read32();
        if (!stream)
            break;
        if (id == kAvih)
            return readMainHeader() ? 1 : 0;
        if (id == kList) {
            const uint32_t type = read32();
            if (type == kMovi && size != 0 && stream) {
                // The stream is now behind the type word, so 4 goes back to it. The list size
                // counts from there, and an odd size is followed by a pad byte: type at 2044 and
                // size 1001 give the end 3046.
                moviStart = uint32_t(stream.tellg()) - 4;
                moviEnd = moviStart + size + (size & 1);
                return 1;
            }
        } else if (id == kStrh) {
            if (!readStreamHeader(kind))
                return 0;
        } else if (id == kStrf) {
            readStreamFormat(kind);
        }
    }
    if (stream.is_open())
        TRACE(name.c_str(), "invalid data: no \"avih\" header found in %s", path.c_str());
    return 0;
}

int AviParseCtrl::getRiffChunk()
{
    uint8_t signature[12] = {};
    // A seek on a failed stream does nothing, so the state left by an earlier read is cleared
    // first.
    stream.clear();
    stream.seekg(0);
    for (uint8_t &byte : signature)
        byte = readByte();
    if (stream && memcmp(signature, "RIFF", 4) == 0 && memcmp(signature + 8, "AVI ", 4) == 0)
        return 1;
    TRACE(name.c_str(), "%02X %02X %02X %02X %02X %02X %02X %02X (%s)", signature[0], signature[1],
          signature[2], signature[3], signature[8], signature[9], signature[10], signature[11], path.c_str());
    return 0;
}

int AviParseCtrl::getIdx1Chunk()
{
    stream.clear();
    stream.seekg(moviEnd);
    read32();
    const uint32_t size = read32();
    TRACE(name.c_str(), "\n[movi] : start = %8d end = %8d]", int(moviStart), int(moviEnd));
    if (!stream)
        return cutShort("idx1");
    // An entry takes 16 bytes. A short read ends the loop but keeps the entries already stored.
    for (uint32_t n = 0; n < size / 16; ++n) {
        IndexEntry entry{};
        for (char &c : entry.id)
            c = char(readByte());
        entry.flags = read32();
        const uint32_t offset = read32();
        entry.size = read32();
        if (!stream)
            break;
        // The stored offset leads from the movi type word to the chunk's own header, and 8 skips
        // its id and size. With moviStart 2044, offset 4 gives 2056.
        entry.offset = moviStart + offset + 8;
        if (memcmp(entry.id, "00dc", 4) == 0)
            videoIndex.push_back(entry);
        else if (memcmp(entry.id, "01wb", 4) == 0)
            audioIndex.push_back(entry);
    }
    return 1;
}
