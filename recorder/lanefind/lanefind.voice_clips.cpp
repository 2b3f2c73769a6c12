// The built-in clips are beep patterns computed by the compiler, so no
// sample data is kept in the tree: one sine period in a table, each clip a
// tone switched on and off with short ramps against clicks.
#include "lanefind/lanefind.voice_clips.h"

#include <array>
#include <cstddef>

namespace {

constexpr long RATE = 22050;
constexpr long PEAK = 12000;       // about -9 dB of full scale
constexpr long RAMP = RATE / 200;  // 5 ms
constexpr long WAVE_STEPS = 1024;

struct beeps_t {
    long hz;
    long on_ms;
    long off_ms;
};

// One period of a sine by Bhaskara's approximation (within 0.2 %).
constexpr std::array<int16_t, WAVE_STEPS> make_wave()
{
    std::array<int16_t, WAVE_STEPS> wave{};
    constexpr long HALF = WAVE_STEPS / 2;
    for (long i = 0; i < WAVE_STEPS; i++) {
        const long x = i % HALF, p = x * (HALF - x);
        const long v = 16 * p * PEAK / (5 * HALF * HALF - 4 * p);
        wave[static_cast<size_t>(i)] = static_cast<int16_t>(i < HALF ? v : -v);
    }
    return wave;
}

constexpr std::array<int16_t, WAVE_STEPS> WAVE = make_wave();

template <size_t Bytes>
constexpr std::array<uint8_t, Bytes> make_clip(beeps_t b)
{
    std::array<uint8_t, Bytes> out{};
    const long on = b.on_ms * RATE / 1000, period = on + b.off_ms * RATE / 1000;
    for (long n = 0; n < static_cast<long>(Bytes / 2); n++) {
        const long at = n % period, edge = at < on - at ? at : on - at;
        long v = 0;
        if (at < on) {
            v = WAVE[static_cast<size_t>(n * b.hz * WAVE_STEPS / RATE % WAVE_STEPS)];
            if (edge < RAMP)
                v = v * edge / RAMP;
        }
        const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
        out[2 * static_cast<size_t>(n)] = static_cast<uint8_t>(u);
        out[2 * static_cast<size_t>(n) + 1] = static_cast<uint8_t>(u >> 8);
    }
    return out;
}

// The departure warning is quick and high, its follow-up higher still, the
// prompt low and long.
constexpr auto WARNING = make_clip<VOICE_CLIP_BYTES[VOICE_CLIP_WARNING]>({1000, 180, 70});
constexpr auto WARNING_SECOND = make_clip<VOICE_CLIP_BYTES[VOICE_CLIP_WARNING_SECOND]>({1500, 120, 60});
constexpr auto PROMPT = make_clip<VOICE_CLIP_BYTES[VOICE_CLIP_PROMPT]>({660, 400, 120});

}  // namespace

voice_clip_t voice_clip(voice_clip_id_t id)
{
    switch (id) {
    case VOICE_CLIP_WARNING: return {WARNING.data(), static_cast<long>(WARNING.size())};
    case VOICE_CLIP_WARNING_SECOND: return {WARNING_SECOND.data(), static_cast<long>(WARNING_SECOND.size())};
    case VOICE_CLIP_PROMPT: return {PROMPT.data(), static_cast<long>(PROMPT.size())};
    default: return {nullptr, 0};
    }
}
