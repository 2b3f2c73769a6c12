// Real H.264 (Annex B) of the test picture, from libx264: I and P frames
// only, every I-frame an IDR with SPS and PPS in front, one every GOP.
#include <cstdint>
#include <ctime>

#include <x264.h>

#include "sim/sim_clock.h"
#include "sim/capture_device.h"
#include "vpu_sim.h"

namespace {

// The largest frame the VBV buffer lets through stays well under the
// 19-bit video length of the frame header.
constexpr int VBV_BUFFER_MAX_KBIT = 2400;

class h264_source : public vpu_frame_source {
public:
    h264_source(const vpu_stream_setup_t &setup, const std::string &name) : setup_(setup), name_(name) {}

    ~h264_source() override
    {
        if (encoder_)
            x264_encoder_close(encoder_);
        if (have_picture_)
            x264_picture_clean(&picture_);
    }

    bool open()
    {
        x264_param_t p;
        if (x264_param_default_preset(&p, "ultrafast", "zerolatency") < 0)
            return false;
        p.i_log_level = X264_LOG_NONE;
        p.i_width = setup_.width;
        p.i_height = setup_.height;
        p.i_csp = X264_CSP_I420;
        p.i_fps_num = static_cast<uint32_t>(setup_.fps);
        p.i_fps_den = 1;
        p.i_keyint_max = setup_.gop;
        p.i_keyint_min = setup_.gop;
        p.i_scenecut_threshold = 0;
        p.i_bframe = 0;
        p.b_open_gop = 0;
        p.b_repeat_headers = 1;
        p.b_annexb = 1;
        p.b_aud = 0;
        p.i_threads = 4;
        p.rc.i_rc_method = X264_RC_ABR;
        p.rc.i_bitrate = setup_.bitrate;
        p.rc.i_vbv_max_bitrate = setup_.bitrate;
        p.rc.i_vbv_buffer_size = setup_.bitrate < VBV_BUFFER_MAX_KBIT ? setup_.bitrate : VBV_BUFFER_MAX_KBIT;
        if (x264_param_apply_profile(&p, "main") < 0)
            return false;
        encoder_ = x264_encoder_open(&p);
        if (!encoder_ || x264_picture_alloc(&picture_, X264_CSP_I420, setup_.width, setup_.height) < 0)
            return false;
        have_picture_ = true;
        return true;
    }

    bool next(uint64_t frame, bool key, std::vector<uint8_t> &out) override
    {
        char clock_text[16];
        struct timespec now {};
        sim_clock_gettime(CLOCK_REALTIME, &now);
        struct tm tm {};
        gmtime_r(&now.tv_sec, &tm);
        strftime(clock_text, sizeof clock_text, "%H:%M:%S", &tm);
        vpu_draw_test_picture(picture_.img.plane[0], picture_.img.plane[1], picture_.img.plane[2],
                              setup_.width, setup_.height, name_.c_str(), frame, clock_text);
        // The capture driver burns its overlay pictures in before the encoder sees the frame.
        sim_capture_burn_overlay(setup_.ch, picture_.img.plane[0], picture_.img.plane[1],
                                 picture_.img.plane[2], setup_.width, setup_.height);
        picture_.i_pts = static_cast<int64_t>(frame);
        picture_.i_type = key ? X264_TYPE_IDR : X264_TYPE_AUTO;
        x264_nal_t *nals = nullptr;
        int count = 0;
        x264_picture_t coded;
        int bytes = x264_encoder_encode(encoder_, &nals, &count, &picture_, &coded);
        out.clear();
        if (bytes <= 0)
            return false;
        // x264 lays the payloads of one frame out back to back.
        out.assign(nals[0].p_payload, nals[0].p_payload + bytes);
        return true;
    }

private:
    vpu_stream_setup_t setup_;
    std::string name_;
    x264_t *encoder_ = nullptr;
    x264_picture_t picture_{};
    bool have_picture_ = false;
};

}  // namespace

std::unique_ptr<vpu_frame_source> vpu_h264_source(const vpu_stream_setup_t &setup, const std::string &name)
{
    auto source = std::make_unique<h264_source>(setup, name);
    if (!source->open())
        return nullptr;
    return source;
}
