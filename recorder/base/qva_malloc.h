// Tracking allocator for the recorder's long-lived state.
//
// Every block carries the guard word 0xCAFEBABE right in front of the user
// area and a back-pointer to the block start right behind it, and is kept
// in a list with the file and line that allocated it, so that a bad free,
// an overrun and a leak are reported with the allocation site.
#pragma once

#include <cstddef>

// Never returns null: a failed allocation aborts the process.  The user
// area (length rounded up to a multiple of 4) is zeroed.
void *qva_malloc_alloc(size_t length, const char *file, int line);

// Releases a block.  A pointer not allocated here, null, or a block whose
// guard words were overwritten is reported, counted as an error and left
// alone; the caller continues.
void qva_malloc_free(void *ptr, const char *file, int line);

// Returns a new zeroed block of length bytes holding the contents of the
// old one (up to the smaller size) and frees the old block when not null.
void *qva_malloc_realloc(void *ptr, size_t length, const char *file, int line);

// End-of-run check: prints the blocks still live (newest first) and the
// statistics, then releases everything still tracked and closes the log.
void qva_malloc_report(void);

// The allocator's own log file (mode "w+"); qva_malloc_log writes nothing
// while none is open.  Returns 0, or -1 when the file cannot be opened.
int qva_malloc_open_log(const char *path);
void qva_malloc_log(const char *format, ...) __attribute__((format(printf, 1, 2)));

struct qva_malloc_stats_t {
    int alloc_try;
    int alloc_ok;
    int free_try;
    int free_ok;
    int errors;
    int live;  // blocks in the tracked list
};
void qva_malloc_get_stats(qva_malloc_stats_t *out);

#define QVA_MALLOC(length) qva_malloc_alloc((length), __FILE__, __LINE__)
#define QVA_FREE(ptr) qva_malloc_free((ptr), __FILE__, __LINE__)
#define QVA_REALLOC(ptr, length) qva_malloc_realloc((ptr), (length), __FILE__, __LINE__)
