// A data queue on the simulated encoder device whose units the test writes
// itself with the producer's rules (the device's own producer stays off).
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <vector>

#include "encoder/encoder.data_queue.h"
#include "proto/queue_ring.h"
#include "hal/velko/hal_encoder.h"
#include "platform/platform.h"
#include "sim/vpu_device.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"

// Gives each test an emptied ring and a newly initialised queue. push writes units straight into
// the ring and pop reads them through the queue, so a test controls exactly what a reader can see.
class DataQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_select("sim");
        sim_vpu_set_payload_mode(true);
        MAX_CAMERA_CHANNEL = 2;
        // Recording and parking rates differ on purpose, so a test can tell which of them the
        // reader's filter compares with.
        for (int ch = 0; ch < 4; ch++) {
            config_set_record_fps(ch, 30);
            config_set_park_fps(ch, 15);
        }
        // A fixed 10 audio units a second makes the expected pre-buffer starts computable.
        data_queue_set_audio_units(10);
        data_queue_set_status_source(nullptr);
        ASSERT_EQ(hal_encoder_open(), 0);
        void *map = plat_mmap(nullptr, DQ_MAP_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, hal_encoder_fd(), 0);
        ASSERT_NE(map, MAP_FAILED);
        ring = dq_main_layout(static_cast<uint8_t *>(map));
        sim_vpu_reset_ring();
        ASSERT_EQ(data_queue_init(0, hal_encoder_fd(), 5), 1);
    }

    void TearDown() override
    {
        data_queue_close();
        data_queue_set_status_source(nullptr);
    }

    // Pushes one unit; returns its id.
    int push(int ch, bool key, uint32_t vl = 200, uint32_t al = 0, int fps = 30)
    {
        fsh_t f{};
        f.startcode = FSH_STARTCODE;
        f.seqnum = seq[ch & 3]++;
        f.ch = static_cast<uint8_t>(ch);
        f.vl = vl;
        f.al = al;
        f.len = FSH_SIZE + vl + al;
        f.vop = key ? FSH_VOP_I : 0;
        f.fps = static_cast<uint8_t>(fps);
        f.codectype = al ? 0 : FSH_CODEC_VIDEO;
        // Times rise by one per unit, so sec identifies a unit: the last one pushed carries 1000 +
        // next_sec - 1.
        f.sec = 1000 + next_sec++;
        uint8_t header[FSH_SIZE];
        fsh_encode(&f, header);
        // The fill byte changes from unit to unit and always has its top bit set, giving 0x80 to
        // 0xFF.
        payload.assign(vl + al, static_cast<uint8_t>(0x80 | (next_sec & 0x7F)));
        dq_unit_parts_t parts{{header, payload.data(), nullptr}, {FSH_SIZE, vl + al, 0}, f.vop, 0};
        return dq_producer_push(ring, parts);
    }

    // No video bytes and 4096 audio bytes; a nonzero al is what makes push mark the unit as audio.
    int push_audio() { return push(0, false, 0, 4096); }

    // Cameras alternate, and units 0, 1, 30, 31 and so on are I-frames, one for each camera in
    // every 30 units.
    void push_many(int count)
    {
        for (int i = 0; i < count; i++)
            push(i % 2, i % 30 < 2);
    }

    // Pops one unit and decodes its header; false when none came.
    bool pop(int reader, fsh_t *f, uint8_t **unit = nullptr)
    {
        uint8_t *header = nullptr;
        uint32_t size = data_queue_pop(reader, &header);
        if (size == 0 || !header)
            return false;
        fsh_decode(header, f);
        if (unit)
            *unit = header;
        return true;
    }

    uint32_t header(uint32_t field) const { return dq_header_get(ring, field); }

    dq_layout_t ring{};
    uint8_t seq[4] = {};
    int next_sec = 0;
    std::vector<uint8_t> payload;
};
