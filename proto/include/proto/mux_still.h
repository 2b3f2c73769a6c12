// The display mux's still-image area as the recorder maps it.  The buffer
// sizes and offsets are the mux's own (its interface header); only the
// size of the mapping is named here.
#pragma once

#include <cstdint>

#include "qv_mux/qv_mux_abi.h"

// Both channels' buffers of the 1080 build, front then rear.
constexpr uint32_t QV_MUX_MAP_SIZE = 2 * MUX_STILL_BUF_1080;
