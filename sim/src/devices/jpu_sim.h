// Inside the simulated JPEG unit: the encode a start write runs.
#pragma once

#include <cstddef>
#include <cstdint>

// What the registers and the loaded tables describe.
struct jpu_sim_job_t {
    int width, height;  // the MCU-aligned picture
    int components;     // 3, or 1 for grey
    int format_code;    // 2 for 4:2:0, 4 for one sample per pixel
    int restart_interval;
    const uint8_t *planes[3];
    int strides[3];
    uint16_t quant[3][64];  // zig-zag order
};

// Encodes the job; on success writes the scan (SOS to EOI) into scan,
// sets *length and answers true.  false for a picture the unit does not
// take or that libjpeg refuses.
bool jpu_sim_encode(const jpu_sim_job_t &job, uint8_t **scan, size_t *length);
