// The warning-sound player's three built-in clips: raw 16-bit signed
// little-endian mono PCM at 22,050 Hz, the speaker's own format.
#pragma once

#include <cstdint>

enum voice_clip_id_t { VOICE_CLIP_WARNING = 0, VOICE_CLIP_WARNING_SECOND, VOICE_CLIP_PROMPT, VOICE_CLIPS };

constexpr long VOICE_CLIP_BYTES[VOICE_CLIPS] = {65084, 75776, 69212};

struct voice_clip_t {
    const uint8_t *data;
    long bytes;
};

voice_clip_t voice_clip(voice_clip_id_t id);
