// The play files' input formats: a registry of formats with a probe, and
// the AVI header reader that fills avi_demux_t.  Results are 0 or -1
// unless stated; every failure is logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int AVI_DEMUX_STREAMS = 20;
constexpr size_t PROBE_BYTES = 32768;

enum avi_stream_kind_t { AVI_KIND_VIDEO = 0, AVI_KIND_AUDIO = 1, AVI_KIND_DATA = 2, AVI_KIND_TEXT = 3 };

// One stream header (strh) with the picture of its strf.
struct avi_stream_t {
    uint32_t type;  // "vids", "auds", "dats", "txts" as a little-endian code
    uint32_t handler;
    uint32_t flags;
    int32_t priority;
    int32_t language;
    uint32_t initial_frames;
    uint32_t scale;
    uint32_t rate;
    uint32_t start;  // times the sample size when that is not 0
    uint32_t length;
    uint32_t buffer_size;
    uint32_t quality;
    uint32_t sample_size;  // 0 for video
    uint16_t frame[4];     // left, top, right, bottom
    int64_t start_again;
    int32_t kind;  // avi_stream_kind_t
    int32_t width;
    int32_t height;
    int32_t bits_per_pixel;
};

// The parsed header: the head and up to AVI_DEMUX_STREAMS stream records.
struct avi_demux_t {
    int32_t stream_count;
    int64_t riff_size;
    int64_t movi_offset;  // of the list's "movi" type code
    int64_t movi_end;
    // avih in file order: usec per frame, max bytes per second, padding
    // granularity, flags, total frames, initial frames, streams, suggested
    // buffer size, width, height.
    uint32_t avih[10];
    avi_stream_t streams[AVI_DEMUX_STREAMS];
};

enum { AVIH_USEC_PER_FRAME = 0, AVIH_TOTAL_FRAMES = 4, AVIH_STREAMS = 6 };

struct format_context_t;

struct input_format_t {
    const char *name;
    const char *description;
    size_t context_size;
    // 1 when the first bytes of a file are this format's signature.
    int (*probe)(const uint8_t *buf, size_t size);
    int (*parse_header)(format_context_t *s);
    input_format_t *next;
};

// Per play file: the format the probe chose and the header it parsed.
struct format_context_t {
    const input_format_t *format;
    int32_t read_mode;    // 1 once the header reader ran
    avi_demux_t *header;  // the caller frees it (QVA_FREE) after a successful read
    FILE *fpv;
};

// Appends the format to the registry; a format already listed stays where
// it is.
void av_register_input_format(input_format_t *format);
// Registers the "avi" format (the player calls it before every probe).
void avi_register_input_format(void);
// Chooses the format of s->fpv from its first bytes; the file is left at
// its start.
int av_probe_input_format(format_context_t *s);
// The chosen format's header reader; -1 when it has none.
int av_read_header(format_context_t *s);

int avi_probe(const uint8_t *buf, size_t size);
int avi_read_header(format_context_t *s);
