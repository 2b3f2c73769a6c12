// Damage to a recording on the simulated card, the way a power cut or a
// failing card leaves it: a tail of clusters allocated but never written
// (zeros), a lost block in the middle (zeros), a chunk header whose length
// was garbled.  Paths are device paths under $SIM_ROOT; each returns 0, or
// -1 (errno set) when the file cannot be changed.
#pragma once

#include <cstdint>

// Zeros from byte `from` to the end; the size stays.
int sim_card_zero_tail(const char *path, uint64_t from);
// Zeros `length` bytes at `offset` (cut at the end of the file).
int sim_card_zero_block(const char *path, uint64_t offset, uint64_t length);
// Garbles the length of the first movi chunk that starts at or after
// `offset` (it then claims `length` bytes); returns that chunk's offset,
// or -1 when no chunk starts there.
int64_t sim_card_bad_chunk_length(const char *path, uint64_t offset, uint32_t length);
