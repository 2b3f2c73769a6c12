/*
 * Keeps the run flag as sig_atomic_t so signal handlers may write it.
 */
#include "system/core/system.running.h"

#include <csignal>

namespace {

volatile sig_atomic_t running = 1;

}  // namespace

void system_set_running(int value) { running = value; }

int system_is_running(void) { return running; }
