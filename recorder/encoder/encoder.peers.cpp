/*
 * Holds one atomic pointer to the installed table, starting at a do-nothing default so
 * encoder_peers() never returns null.
 */
#include "encoder/encoder.peers.h"

#include <atomic>

namespace {

void no_motion_detector(void) {}

const encoder_peers_t defaults = {no_motion_detector};

std::atomic<const encoder_peers_t *> current{&defaults};

}  // namespace

void encoder_set_peers(const encoder_peers_t *peers) { current = peers ? peers : &defaults; }

const encoder_peers_t *encoder_peers(void) { return current; }
