// The shared-memory segments the GUI creates (overlay text, lane results).
#pragma once

#include <cstddef>

// Attaches an existing segment; null when there is none.
void *get_shm(int key, size_t size);
void put_shm(void *address);
