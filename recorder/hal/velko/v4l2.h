// Opening, formatting, starting and stopping the capture streams.
#pragma once

#include "hal/velko/hal_capture_state.h"

void v4l2_init_device(capture_dev_t *dev, int id, int width, int height);
// Opens the stream, and for stream 0 the display devices and the mux with
// its still-image area.  -1 after the first device that cannot be opened or
// mapped; that, a refused buffer request and a refused stream-off mark the
// layer failed (hal_capture_failed).
int open_device(capture_dev_t *dev, const char *path);
void close_device(capture_dev_t *dev);
// 0 when streaming started, -1 when a step failed (logged).
int _camif_init_format(capture_dev_t *dev, int width, int height);
int _camif_init_buffer(capture_dev_t *dev);
int v4l2_stream_on(capture_dev_t *dev);
int v4l2_stream_off(capture_dev_t *dev);
void v4l2_release_buffers(capture_dev_t *dev);
