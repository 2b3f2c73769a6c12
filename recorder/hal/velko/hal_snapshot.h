// Still pictures: capture requests that copy a camera or playback picture
// into the display mux's still-image area, the JPEG unit's register window
// and clock, the encode call and the file writer under /mnt/SD0/snapshot.
// Results are 0 for success and -1 for failure unless stated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "qv_mux/qv_mux_abi.h"

// The picture handed to the encoder.
struct snapshot_image_t {
    int32_t width;
    int32_t height;
    int32_t divisor;  // output buffer = 30,720,000 / divisor, rounded up to 4,096
    int32_t restart_interval;
    int32_t format;  // 0 4:2:0, 1 4:2:2, 2 4:2:2 vertical, 3 4:4:4, 4 grey
    int32_t quant_selector;
    int32_t option;
    int32_t plane_width;  // size of the source planes
    int32_t plane_height;
    int32_t jpeg_size;  // output
};

// Receives the encoded file instead of the file writer.
using snapshot_writer_fn = int (*)(int channel, time_t taken, const uint8_t *data, int length);

// Crop rectangle and output size of the next still-image copies.
int hal_snapshot_set_crop(int channel, const struct mux_rect_pair *rects);
// Crop, trigger, wait for the copy of stream ch; the channel's buffer in
// the still-image area, or null when the copy never came.
uint8_t *hal_snapshot_capture(int ch, const struct mux_rect_pair *rects);
// a is the crop of channels 0 and 2, b of 1 and 3.
int hal_snapshot_capture_channel(int ch, const struct mux_rect_pair *a, const struct mux_rect_pair *b);
// Streams 2 .. n + 1: a for stream 2, b for the others.
int hal_snapshot_capture_substreams(int n, const struct mux_rect_pair *a, const struct mux_rect_pair *b);
// Channels 0 .. n - 1: kind 1 through the capture streams, other kinds
// through the mux's own snapshot copy; a for channel 0, b for the others.
int hal_snapshot_capture_all(int kind, int n, const struct mux_rect_pair *a, const struct mux_rect_pair *b);
// The time the last capture was taken (names the file).
time_t hal_snapshot_time(void);

// Maps the register window and the work memory, turns the unit's clock on.
int hal_snapshot_open(void);
// Clock off, register window unmapped, still-image area unmapped and the
// mux closed.  Returns 0.
int hal_snapshot_deinit(void);
// The work memory of the JPEG unit (source picture, then output buffer),
// null until opened.
uint8_t *hal_snapshot_work(void);

// Encodes one still image at the source's physical address into the output
// buffer and hands the file to the writer (the file writer when null).
// A result code of the encoder library, 0 on success, -1 when the unit is
// not open or the file could not be stored.
int enc_test(int channel, snapshot_image_t *image, uint32_t source, uint32_t out_phys, uint8_t *out_virt,
             snapshot_writer_fn writer);

// /mnt/SD0/snapshot/ch<channel>_0000_<date>_<time>_000_0_S.jpg of the
// time in UTC, written whole or not at all.
int hal_snapshot_write_file(int channel, time_t taken, const uint8_t *data, int length);
void hal_snapshot_file_name(int channel, time_t taken, char *out, size_t size);

// Shows the still-image buffers, record 0 as channel, width, height.
// Returns 1.
int hal_display_show_still(int channel, int width, int height);

// The current picture of stream ch at width x height through the still-
// image area, encoded and written as a snapshot file.  For tests and the
// board tool; the recorder's capture dispatch offers no such function.
int hal_snapshot_take_still(int ch, int width, int height);
