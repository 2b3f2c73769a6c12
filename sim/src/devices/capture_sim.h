// The request log shared by the simulated capture and display devices.
#pragma once

void capture_sim_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
