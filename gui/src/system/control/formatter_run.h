// The card's formatter, run with the checked command line's words as its
// argument vector (no shell), within a bound, its output read through a
// pipe and printed as it comes.
#pragma once

// Longest piece of a formatter line printed at a time.
constexpr unsigned FORMATTER_PIECE_CHARS = 254;

// True only when the formatter ran to its end with status 0 and none of
// its output said "busy".
bool run_formatter(const char *command, unsigned limitMs);
