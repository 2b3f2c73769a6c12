// The display time-out: a repeating framework timer whose expiry sends the
// "ZIVUDURUREVEDE.TIMEOUT" event, never overlapping another time-out or an
// event dispatch.
#pragma once

extern const char *const EVENT_TIMEOUT;  // "ZIVUDURUREVEDE.TIMEOUT"

void displayTimeOut();
void start_display_timer(int seconds);
void stop_display_timer();
void connect_display_timer();
