// The numbered log level of playback's progress lines (per open, per
// probe, per frame): quiet unless switched on.
#pragma once

constexpr int PLAYBACK_TRACE = 5;
