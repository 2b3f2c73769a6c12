// Play files for the playback tests: recordings made with the recorder's
// own AVI writer, and raw stream files built record by record.
#pragma once

#include <string>
#include <vector>

#include "proto/fsh.h"
#include "proto/wire.h"
#include "record/avi/record.avi.h"
#include "record/tests/record_fixture.h"

// A recording like the writers make: front frames at 30 fps with an
// I-frame every 15, a rear camera at 15 fps from the third front frame,
// 22050 Hz audio with every third front frame; a time-lapse file holds
// I-frames and no audio.
struct recording_shape {
    int cameras;
    bool audio;
    bool timelapse;
    int frames;
    int rear_tail_keys = 0;  // rear I-frames after the last front frame
};

inline void write_recording_unit(avi_context_t *avi, const test_unit &u)
{
    if (u.fsh.al)
        avi_write_audio(avi, u.audio(), u.fsh.al);
    if (!u.fsh.vl)
        return;
    if (u.fsh.ch == 0) {
        avi_write_video0(avi, u.video(), u.fsh.vl, u.fsh.vop == 1);
        avi_write_text0(avi, u.bytes.data(), FSH_SIZE);
    } else {
        avi_write_video1(avi, u.video(), u.fsh.vl, u.fsh.vop == 1);
        avi_write_text1(avi, u.bytes.data(), FSH_SIZE);
    }
}

// Writes the recording; closed (with its index) unless cut is set, when
// the file is left as a power cut leaves it.
inline bool write_recording(const char *path, const recording_shape &s, bool cut = false)
{
    avi_context_t *avi = avi_create_file(path);
    if (!avi)
        return false;
    avi_set_video0(avi, 1280, 720, 30.0, "H264");
    if (s.cameras == 2)
        avi_set_video1(avi, 640, 360, 15.0, "H264");
    if (s.audio)
        avi_set_audio(avi, 1, 22050, 16, 1);
    avi_set_text(avi, 0);
    avi_update_header(avi);
    for (int n = 0; n < s.frames; n++) {
        const int64_t ms = 100000 + n * (s.timelapse ? 1000 : 100 / 3);
        const bool key = s.timelapse || n % 15 == 0;
        const uint32_t audio = s.audio && n % 3 == 0 ? 4096 : 0;
        write_recording_unit(avi, make_unit(0, ms, key, 301 + 2 * n, audio, s.timelapse ? 1 : 30, n % 30));
        if (s.cameras == 2 && n >= 2 && n % 2 == 0)
            write_recording_unit(avi, make_unit(1, ms + 5, n % 30 == 2, 150 + n, 0, 15, n / 2 % 15));
        if (key)
            avi_update_header(avi);
    }
    for (int k = 0; k < s.rear_tail_keys; k++)
        write_recording_unit(avi, make_unit(1, 100000 + s.frames * 34 + k, 1, 160, 0, 15, k));
    if (cut) {
        avi_free_context(avi);
        return true;
    }
    return avi_close_file(avi) == 0;
}

// A raw stream file: the SFH and then the records, in order.
struct raw_file {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(16, 0);

    raw_file &add(const test_unit &u)
    {
        bytes.insert(bytes.end(), u.bytes.begin(), u.bytes.end());
        return *this;
    }
    raw_file &add_bytes(const std::vector<uint8_t> &b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // The file with its SFH size set to the bytes held (or to size).
    std::vector<uint8_t> finish(int64_t size = -1) const
    {
        std::vector<uint8_t> out = bytes;
        memcpy(out.data(), "SFH0raw1", 8);
        const uint64_t s = static_cast<uint64_t>(size < 0 ? static_cast<int64_t>(out.size()) : size);
        wire_put_u32(out.data() + 8, static_cast<uint32_t>(s));
        wire_put_u32(out.data() + 12, static_cast<uint32_t>(s >> 32));
        return out;
    }
};

// A video unit of a raw stream file: a video record.
inline test_unit raw_video(int ch, int n, bool key, int fps = 30)
{
    return make_unit(ch, 1000 + n * 33, key ? 1 : 0, 200 + 3 * n + ch, 0, fps, n % 30);
}

inline test_unit raw_audio(int n) { return make_unit(0, 1000 + n * 93, 0, 0, 2048); }
