// Fixed fake NAL units in place of H.264: I-frames start with an SPS, a
// PPS and an IDR slice header, P-frames with a slice header; sizes follow
// the bit rate.  No codec, so tests stay fast.
#include "vpu_sim.h"

namespace {

constexpr uint8_t SPS[] = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1F, 0xDA, 0x01, 0x40, 0x16};
constexpr uint8_t PPS[] = {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
constexpr uint8_t IDR[] = {0, 0, 0, 1, 0x65, 0x88, 0x84};
constexpr uint8_t SLICE[] = {0, 0, 0, 1, 0x41, 0x9A, 0x02};
constexpr size_t MIN_FRAME = 64;
constexpr size_t MAX_FRAME = size_t{128} * 1024;

class payload_source : public vpu_frame_source {
public:
    explicit payload_source(const vpu_stream_setup_t &setup)
    {
        size_t per_frame =
            setup.fps > 0 ? static_cast<size_t>(setup.bitrate) * 1000 / 8 / setup.fps : MIN_FRAME;
        p_size_ = per_frame < MIN_FRAME ? MIN_FRAME : per_frame > MAX_FRAME / 4 ? MAX_FRAME / 4 : per_frame;
    }

    bool next(uint64_t frame, bool key, std::vector<uint8_t> &out) override
    {
        out.clear();
        if (key) {
            out.insert(out.end(), SPS, SPS + sizeof SPS);
            out.insert(out.end(), PPS, PPS + sizeof PPS);
            out.insert(out.end(), IDR, IDR + sizeof IDR);
        } else {
            out.insert(out.end(), SLICE, SLICE + sizeof SLICE);
        }
        size_t size = key ? p_size_ * 4 : p_size_;
        // Filler that never forms a start code; the frame number makes
        // units distinguishable.
        while (out.size() < size)
            out.push_back(static_cast<uint8_t>(0x80 | ((frame + out.size()) & 0x7F)));
        return true;
    }

private:
    size_t p_size_ = MIN_FRAME;
};

}  // namespace

std::unique_ptr<vpu_frame_source> vpu_payload_source(const vpu_stream_setup_t &setup)
{
    return std::make_unique<payload_source>(setup);
}
