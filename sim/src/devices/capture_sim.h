// The request log shared by the simulated capture and display devices.
#pragma once

void capture_sim_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A request repeated in steady running (sensor samples, overlay writes):
// kept in the request log, journaled only in verbose mode.
void capture_sim_routine(const char *format, ...) __attribute__((format(printf, 1, 2)));
