// What an update run leaves on the card: its log, and the update files
// removed after a complete update.  A failed one keeps them for another
// try, and the nodelete switch keeps them and leaves NODELETE.cfg.
#pragma once

#include "update/flash_sequence.h"

void finish_update_on_card(const FlashOutcome &outcome, bool nodelete);
