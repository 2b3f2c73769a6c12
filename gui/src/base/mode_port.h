// The screens' way to the mode controller: a recording stop or restart
// request, the wait for the request being handled, whether one is, and
// the playback flag that holds mode changes back while the player runs.  The mode
// controller installs its entries; without one a request is refused with
// a trace line.
#pragma once

#include <cstdint>

enum ModeRequest : int32_t {
    MODE_STOP = 1,
    MODE_START = 2,
    MODE_RCAMIN = 4,
    MODE_RCAMOUT = 8,
};

struct ModePort {
    bool (*request)(int32_t mode, int32_t toggle) = nullptr;
    void (*waitIdle)() = nullptr;
    bool (*isBusy)() = nullptr;
    void (*setPlayerActive)(bool active) = nullptr;
    bool (*isPlayerActive)() = nullptr;
};

void install_mode_port(const ModePort &port);
bool mode_request(int32_t mode, int32_t toggle);
void mode_wait_idle();
bool mode_is_busy();
void mode_set_player_active(bool active);
bool mode_player_active();
