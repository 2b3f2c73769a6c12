// The AVI container of every recording: a fixed 2048-byte header that can
// be rewritten in place at any time, the movi chunks in write order and
// the idx1 index appended at close.  A file cut off by power loss is
// repaired by scanning its chunks and rebuilding the index.
//
// Write operations return 0, or -1 with avi_errno set.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr uint32_t AVI_HEADER_BYTES = 2048;
constexpr uint32_t AVI_MOVI_POS = 2048;  // first chunk of movi
constexpr uint64_t AVI_MAX_FILE_BYTES = 2000000000ull;
constexpr uint32_t AVI_INDEX_STEP = 4096;  // index grows in entries
constexpr uint32_t AVI_INDEX_ENTRY_BYTES = 16;
constexpr uint32_t AVI_FLAG_KEY = 0x10;
constexpr int AVI_NO_AUDIO_STREAM = 99;
constexpr size_t AVI_STDIO_BUFFER = 256 * 1024;

enum avi_error_t {
    AVI_ERR_NONE = 0,
    AVI_ERR_SIZELIM = 1,
    AVI_ERR_OPEN = 2,
    AVI_ERR_READ = 3,
    AVI_ERR_WRITE = 4,
    AVI_ERR_WRITE_INDEX = 5,
    AVI_ERR_CLOSE = 6,
    AVI_ERR_NOT_PERM = 7,
    AVI_ERR_NO_MEM = 8,
    AVI_ERR_NO_AVI = 9,
    AVI_ERR_NO_HDRL = 10,
    AVI_ERR_NO_MOVI = 11,
    AVI_ERR_NO_VIDS = 12,
    AVI_ERR_NO_IDX = 13,
};

enum avi_mode_t { AVI_MODE_WRITE = 0, AVI_MODE_READ = 1 };

// One entry of idx1.
struct avi_index_entry_t {
    char tag[4];
    uint32_t flags;
    uint32_t offset;  // absolute offset of the chunk header
    uint32_t length;  // payload length
};

struct avi_time_t {
    int32_t sec;
    int32_t msec;
};

struct avi_video_t {
    int32_t width;
    int32_t height;
    double fps;
    char codec[5];
    int declared;
    int stream;
    uint32_t start;  // stream start in its own frames
    uint32_t frames;
    char tag[5];  // NNdc
};

struct avi_audio_t {
    int format;
    int channels;
    int rate;
    int bits;
    int declared;
    int stream;
    uint64_t bytes;
    uint32_t chunks;
    char tag[5];  // NNwb
};

struct avi_text_t {
    int declared;
    int stream;
    int flag;         // 0 continuous or time-lapse, 1 event
    uint32_t chunks;  // channel-0 text chunks
    char tag[2][5];   // NNtx of channel 0, (NN+1)tx of channel 1
};

struct avi_context_t {
    FILE *file;
    int mode;
    int streams;
    avi_time_t first_time[2];  // first and last text chunk of each channel
    avi_time_t last_time[2];   // found by a chunk scan
    avi_video_t video[2];
    avi_audio_t audio;
    avi_text_t text;
    uint64_t data_end;
    uint64_t flushed_end;  // everything before it reached the card
    uint32_t entries;
    uint32_t capacity;
    avi_index_entry_t *index;
    uint64_t last_chunk_offset;
    uint32_t last_chunk_length;
    int must_use_index;
    uint64_t movi_pos;
    char *stdio_buffer;
};

extern int avi_errno;
const char *avi_strerror(void);
void avi_print_error(const char *text);

// Writing.
avi_context_t *avi_create_file(const char *path);
void avi_set_video0(avi_context_t *avi, int width, int height, double fps, const char *codec);
void avi_set_video1(avi_context_t *avi, int width, int height, double fps, const char *codec);
void avi_set_audio(avi_context_t *avi, int channels, int rate, int bits, int format);
void avi_set_text(avi_context_t *avi, int flag);
int avi_write_video0(avi_context_t *avi, const uint8_t *data, uint32_t length, int key);
int avi_write_video1(avi_context_t *avi, const uint8_t *data, uint32_t length, int key);
int avi_write_audio(avi_context_t *avi, const uint8_t *data, uint32_t length);
int avi_write_text0(avi_context_t *avi, const uint8_t *data, uint32_t length);
int avi_write_text1(avi_context_t *avi, const uint8_t *data, uint32_t length);
int avi_update_header(avi_context_t *avi);
int avi_close_file(avi_context_t *avi);

// Reading and repair.  Header only: with_index 0, repair 0.  Repair:
// with_index 1, repair 1 (closing the context writes the new index).
avi_context_t *avi_open_file(const char *path, int with_index, int repair);
// I-frame entries of both video streams from the file's idx1; a new
// array (QVA_FREE it) and its length, or null.
avi_index_entry_t *avi_read_keyframe_index(const char *path, uint32_t *count);
uint32_t avi_video_frames(const avi_context_t *avi);
double avi_frame_rate(const avi_context_t *avi);

// Pieces shared by the writer and the parser, and pinned by the tests.
uint32_t avi_usec_per_frame(double fps, int ch0_width);
// A measured rate moved down, where needed, so that the header's rate is
// not above the common rate a player snaps it to (a header rate above it
// puts two frames on one timestamp in a strict decoder).
double avi_decodable_fps(double fps, int ch0_width);
// Fills the 2048-byte header from the context; with_index chooses the
// flags of a closed file.
void avi_build_header(const avi_context_t *avi, int with_index, uint8_t out[AVI_HEADER_BYTES]);
// Stream tags from the declared stream numbers.
void avi_make_tags(avi_context_t *avi);
// Room for this many idx1 entries, in whole steps; 0 or -1 (no memory).
int avi_index_reserve(avi_context_t *avi, uint32_t entries);
// Appends one idx1 entry (the array grows in steps); 0 or -1 (no memory).
int avi_index_append(avi_context_t *avi, const char *tag, uint32_t flags, uint64_t offset, uint32_t length);
// Size cap of a file, 2,000,000,000 bytes unless a test lowers it.
void avi_set_size_limit(uint64_t bytes);
uint64_t avi_size_limit(void);
// Rebuilds the index of a file opened for repair from its movi chunks,
// past damaged ones; 0, or -1 with avi_errno set (nothing written then).
int avi_rebuild_index(avi_context_t *avi, FILE *f, uint64_t size);
// Frees the context and its buffers without writing (the file is closed).
void avi_free_context(avi_context_t *avi);
