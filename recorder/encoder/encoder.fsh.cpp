// Frame stream headers that the recorder builds itself: the units of the
// streaming copy and the audio form.
#include "encoder/encoder.fsh.h"

#include "platform/platform.h"

namespace {

// Per-channel counters of the header builder; one caller thread (the
// normal frame reader) builds headers.
struct fsh_builder_state_t {
    uint8_t seqnum[FSH_CHANNELS];
    uint8_t fc[FSH_CHANNELS];
};

fsh_builder_state_t fsh_state;

}  // namespace

void fsh_build_video(uint8_t *header, int ch, uint32_t payload_len, int res, int fps, int codectype, int vop,
                     const struct timeval *time)
{
    int slot = ch & (FSH_CHANNELS - 1);
    if (vop != 0)
        fsh_state.fc[slot] = 0;
    fsh_t f{};
    f.startcode = FSH_STARTCODE;
    f.seqnum = fsh_state.seqnum[slot]++;
    f.ch = static_cast<uint8_t>(slot);
    f.res = static_cast<uint8_t>(res);
    f.len = payload_len + FSH_SIZE;
    f.vl = payload_len;
    f.codectype = static_cast<uint8_t>(codectype);
    f.fps = static_cast<uint8_t>(fps);
    f.vop = static_cast<uint8_t>(vop);
    f.fc = fsh_state.fc[slot]++;
    f.host_built = 1;
    f.sec = static_cast<int32_t>(time->tv_sec);
    f.msec = static_cast<uint16_t>(time->tv_usec / 1000);
    fsh_encode(&f, header);
}

void fsh_build_audio(uint8_t *header, uint32_t payload_len)
{
    struct timeval now {};
    plat_gettimeofday(&now);
    fsh_t f{};
    f.startcode = FSH_STARTCODE;
    f.len = payload_len + FSH_SIZE;
    f.al = payload_len;
    f.host_built = 1;
    f.sec = static_cast<int32_t>(now.tv_sec);
    f.msec = static_cast<uint16_t>(now.tv_usec / 1000);
    fsh_encode(&f, header);
}
