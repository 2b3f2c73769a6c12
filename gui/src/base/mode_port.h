// The screens' way to the mode controller: a recording stop or restart
// request and the wait for the request being handled.  The mode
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
};

void install_mode_port(const ModePort &port);
bool mode_request(int32_t mode, int32_t toggle);
void mode_wait_idle();
