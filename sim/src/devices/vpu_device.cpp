// The simulated video processing unit: the management device here, the
// encoder and decoder in their own files.
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "proto/vpu_abi.h"
#include "sim/sim_device.h"
#include "sim/sim_journal.h"
#include "sim/vpu_device.h"

void sim_vpu_encoder_register();
void sim_vpu_encoder_shutdown();
void sim_vpu_decoder_register();
void sim_vpu_decoder_shutdown();

namespace {

int mgr_token;

void *mgr_open(const char *, int) { return &mgr_token; }

int mgr_close(void *) { return 0; }

int mgr_ioctl(void *, unsigned long request, void *arg)
{
    if (request != VPU_MGR_SET_CLOCK || !arg) {
        errno = EINVAL;
        return -1;
    }
    vpu_clock_t clock{};
    vpu_clock_decode(static_cast<const uint8_t *>(arg), &clock);
    sim_journal("vpu_mgr: clock kind %d %dx%d level %#x %d fps\n", clock.kind, clock.width, clock.height,
                static_cast<unsigned>(clock.level), clock.fps);
    return 0;
}

const sim_device_ops MGR_OPS = {mgr_open, mgr_close, nullptr, nullptr, mgr_ioctl, nullptr, nullptr};

void shutdown()
{
    sim_vpu_encoder_shutdown();
    sim_vpu_decoder_shutdown();
}

}  // namespace

void sim_vpu_attach()
{
    static std::once_flag attached;
    std::call_once(attached, [] {
        sim_device_register(VPU_MGR_DEVICE, &MGR_OPS);
        sim_vpu_encoder_register();
        sim_vpu_decoder_register();
        // The producer thread must not outlive main; open decoders end with
        // the process.
        atexit(shutdown);
    });
}
