// The board's speaker and microphone, a service of the platform seam.  The
// device's is ALSA on "plug:tcc" (S16_LE, 1 channel, 22050 Hz) with the
// "ADC PCM" mixer element; a backend that stands in for the board
// registers its own.  Results follow ALSA: frames or 0 on success, a
// negative errno (-EAGAIN, -EPIPE, -ESTRPIPE, ...) on failure.
#pragma once

#include <cstdint>

constexpr unsigned int AUDIO_RATE = 22050;
constexpr int AUDIO_CHANNELS = 1;
constexpr int AUDIO_BYTES_PER_SAMPLE = 2;
constexpr long AUDIO_BLOCK_FRAMES = 1024;
constexpr int AUDIO_BLOCK_BYTES = AUDIO_CHANNELS * AUDIO_BYTES_PER_SAMPLE * AUDIO_BLOCK_FRAMES;

enum audio_dir_t { AUDIO_CAPTURE = 0, AUDIO_PLAYBACK = 1 };

struct platform_audio_ops {
    // The platform backend this row serves.
    const char *backend;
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

// The row of the backend in use; a backend without one of its own uses
// the device's.
const platform_audio_ops *plat_audio(void);

// A backend library's row, registered while the program starts: 0, or -1
// with errno EEXIST when its backend has one.
int platform_audio_register(const platform_audio_ops *ops);
