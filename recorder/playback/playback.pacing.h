// The video reader's extra sleeps: after frames passed over while it
// waited for a key frame of the shown channel (two-channel files), and
// once per stream before the first frames after an open.  Sleeps are
// whole milliseconds, truncated.
#pragma once

// The interval classes the sleeps are chosen by (integer part of the
// frame interval in ms).
enum frame_class_t {
    HD_30_FRAME_MSEC = 33,
    FHD_25_FRAME_MSEC = 40,
    HD_20_FRAME_MSEC = 50,
    HD_15_FRAME_MSEC = 66,
};

// frame_msec is the interval of the frame's channel, skip_count the frames
// passed over; 0 when the table has no sleep for the case.
int playback_skip_delay_ms(int channel, float frame_msec, int resolution_flag, float skip_count);

// The first-frame delay of a frame of channel in a file of channel_count
// video channels: start[] are the streams' start values (in frames; -1.0
// once consumed), msec[] their intervals.  Consumes the values it uses
// and returns the sleep.
int playback_first_frame_delay_ms(int channel_count, int channel, float start[2], const float msec[2]);
