// The recorder's start and this program's side of the start-up
// configuration handshake.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

class SystemMsgQ;

extern const char *const RECORDER_PROGRAM;  // "./bin/vidrec"

struct ConfigMessage {
    int32_t id;
    int32_t value;
};

// The stored settings as configuration messages, in the handshake's fixed
// order.  Settles the two values the order derives first: ACC is 1 while
// the low-voltage cut-off is off, and the lane mode follows the lane
// switch and speed.
std::vector<ConfigMessage> startup_config(int cameras);

// Starts the recorder with the framework's command runner (fork and exec,
// no shell, no arguments) and keeps its pid in recorderPid; -1 on failure.
pid_t start_recorder();

// Starts the recorder, drains what waits for this program, pushes the
// settings, starts the client's receive thread and ends the configuration
// with MSG_UI_CFG_COMPLETE.  False when the recorder could not be started.
bool run_recorder_handshake(SystemMsgQ &client, int cameras);
