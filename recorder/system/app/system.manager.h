// The recorder's life from start-up to the power-off paths.
#pragma once

// System part of the start-up; returns 1, or 0 after the reason is printed
// when the message queue, the board description or a capture device is
// unusable (the recorder cannot start).
int system_init(void);
void system_print_banner(void);
// The recorder's side of the start-up configuration handshake.
void SystemWaitingCfgComplete(void);
void system_set_camera_channels(int force, int parking);
int system_tune_vm(void);

[[noreturn]] void system_power_off(int mode);
[[noreturn]] void system_power_off_instantly(int mode);
// Runs in signal context after the backtrace; returns so the signal is
// raised again.
void system_signal_cleanup(void);
// SIGTERM/SIGINT: the power-off's orderly close, outside signal context,
// without the answer the GUI gets for its own power-off.
void system_shutdown_request(int signum);

void SET_SYSTEM_ACC(int state);

// Applies one configuration message of the start-up handshake; 1 when the
// id is one of the handshake's, else 0 (the message is dropped).
int system_apply_cfg_message(const struct msgq_msg_t *msg);

struct device_info_t;
struct sys_config_t;
// Capture stream sizes and the sub-stream decision at start.
void system_setup_capture(const device_info_t *d, sys_config_t *c);
// Recording in the current mode; the stop waits up to about 63 s for the
// record manager.
void recording_start(void);
void recording_stop(void);
// Display off, capture and encoder stopped and reset.
void system_capture_stop(void);
// Restarts with default encoder parameters, or re-parameterised for the
// ACC state; the parking variant does not switch the display on.
void system_capture_restart(void);
void system_capture_restart_mode(void);
void parking_onechannel_capture_start(int parking);
