// The PCM and mixer calls of the audio layer as one method table.  The
// board's backend is ALSA on "plug:tcc" (S16_LE, 1 channel, 22050 Hz) with
// the "ADC PCM" mixer element; the simulated board's backend reads and
// writes the board's sound nodes through the platform.  Results follow
// ALSA: frames or 0 on success, a negative errno (-EAGAIN, -EPIPE,
// -ESTRPIPE, ...) on failure.
#pragma once

#include <cstdint>

constexpr unsigned int AUDIO_RATE = 22050;
constexpr int AUDIO_CHANNELS = 1;
constexpr int AUDIO_BYTES_PER_SAMPLE = 2;
constexpr long AUDIO_BLOCK_FRAMES = 1024;
constexpr int AUDIO_BLOCK_BYTES = AUDIO_CHANNELS * AUDIO_BYTES_PER_SAMPLE * AUDIO_BLOCK_FRAMES;

enum audio_dir_t { AUDIO_CAPTURE = 0, AUDIO_PLAYBACK = 1 };

struct audio_backend_t {
    const char *name;
    // Opens and configures the stream; 1, or 0 with the failing step printed.
    int (*open)(audio_dir_t dir);
    int (*prepare)(audio_dir_t dir);
    int (*start)(audio_dir_t dir);
    long (*read)(int16_t *frames, long count);
    long (*write)(const int16_t *frames, long count);
    // Waits up to ms for the device; 0 on time-out.
    int (*wait)(audio_dir_t dir, int ms);
    int (*resume)(void);
    int (*drain)(void);
    int (*drop)(void);
    // 1 while the playback stream is in the set-up state (after open or drop).
    int (*playback_needs_start)(void);
    // Capture volume of the "ADC PCM" element; min and max read back.
    int (*set_adc_volume)(long value, long *min, long *max);
};

extern const audio_backend_t audio_backend_alsa;
extern const audio_backend_t audio_backend_sim;

// The backend of the platform in use (the simulated board's, or ALSA).
const audio_backend_t *audio_backend(void);
