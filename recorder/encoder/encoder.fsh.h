// The recorder's builders of the frame stream header; the header's layout
// and codec are in proto.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "proto/fsh.h"

// Header builders of the recorder (host_built set).  The per-channel
// sequence and frame counters live in this module.
void fsh_build_video(uint8_t *header, int ch, uint32_t payload_len, int res, int fps, int codectype, int vop,
                     const struct timeval *time);
void fsh_build_audio(uint8_t *header, uint32_t payload_len);
