// Tracking allocator: guard word in front, back-pointer behind, and a list
// of live blocks with their allocation sites.
#include "base/qva_malloc.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/system.log.h"
#include "platform/platform.h"

// Wraps malloc so that blocks can be checked when freed and listed when leaked. An allocation
// writes a guard word and a back-pointer around the user area and links a separately allocated
// node into one global circular list. Free and realloc first search that list for the pointer,
// verify both marks and unlink the node, and only then release the memory. qva_malloc_report
// prints what is left, then the statistics, and then releases the remaining blocks. The list has
// its own mutex, the counters are atomic, and the optional log file has a second mutex.
#define LOG_MODULE "qva_malloc.c"

namespace {

constexpr uint32_t GUARD_WORD = 0xCAFEBABE;

// The header keeps the user area aligned for any type (modules store
// pointers and 64-bit values in their state); the guard word is its last
// word, so it sits right in front of the user area.
constexpr size_t HEADER_BYTES = alignof(max_align_t);
constexpr size_t GUARD_BYTES = sizeof(uint32_t);
constexpr size_t FOOTER_BYTES = sizeof(uintptr_t);
// Keeps header, rounded user area and footer together within INT_MAX, since node sizes are stored
// as int; the 3 leaves room for rounding up.
constexpr size_t MAX_LENGTH = INT_MAX - HEADER_BYTES - FOOTER_BYTES - 3;

struct qva_node {
    qva_node *prev;
    qva_node *next;
    int seq;
    int size;  // rounded length of the user area
    unsigned char *user;
    char *file;  // heap copy of the caller's file name
    int line;
};

struct qva_state {
    std::mutex lock;  // guards the list only
    // The list head is a sentinel that points to itself when the list is empty, so linking and
    // unlinking need no null checks. Its null user pointer belongs to no block.
    qva_node list{&list, &list, 0, 0, nullptr, nullptr, 0};
    // Statistics; updated outside the lock.
    std::atomic<int> alloc_try{0};
    std::atomic<int> alloc_ok{0};
    std::atomic<int> free_try{0};
    std::atomic<int> free_ok{0};
    std::atomic<int> errors{0};
    std::mutex log_lock;
    FILE *log = nullptr;
};

// constinit demands initialisation at compile time, so constructors of other static objects can
// already allocate.
constinit qva_state qva;

// The printed function name is fixed, so this is meant for qva_malloc_alloc alone.
[[noreturn]] void fail_assertion(const char *expr, unsigned line)
{
    // Spelled out rather than assert(): it must hold in release builds too.
    fflush(stdout);
    vlog(LOG_ALERT, "%s: %s:%u: %s: Assertion `%s' failed.\n", program_invocation_short_name, LOG_MODULE,
         line, "qva_malloc_alloc", expr);
    abort();
}

uintptr_t block_address(const unsigned char *user)
{
    return reinterpret_cast<uintptr_t>(user - HEADER_BYTES);
}

uint32_t read_guard(const unsigned char *user)
{
    uint32_t word;
    memcpy(&word, user - GUARD_BYTES, sizeof word);
    return word;
}

uintptr_t read_footer(const unsigned char *user, int size)
{
    uintptr_t word;
    // The user length is only a multiple of four, so on a 64-bit system the footer may be
    // misaligned; memcpy reads it correctly anyway.
    memcpy(&word, user + size, sizeof word);
    return word;
}

// With a 16-byte header, a block at 0x1000 and size 12, the user area starts at 0x1010, the guard
// sits at 0x100C and the footer at 0x101C holds 0x1000.
void write_marks(unsigned char *block, int size)
{
    unsigned char *user = block + HEADER_BYTES;
    const uintptr_t back = reinterpret_cast<uintptr_t>(block);
    memcpy(user - GUARD_BYTES, &GUARD_WORD, sizeof GUARD_WORD);
    memcpy(user + size, &back, sizeof back);
}

// The node must already be off the list, because other threads could otherwise still reach it.
void release(qva_node *node)
{
    free(node->file);
    free(node->user - HEADER_BYTES);
    free(node);
}

void unlink_node(qva_node *node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
}

// Only pointers found in the list are dereferenced: the words around a
// foreign pointer may not be readable at all.  Caller holds the lock.
qva_node *find_node(const unsigned char *ptr)
{
    // New nodes go in at the head, so recent blocks are found first; the search is linear in the
    // number of live blocks.
    qva_node *node = qva.list.next;
    while (node != &qva.list && node->user != ptr)
        node = node->next;
    if (node == &qva.list)
        return nullptr;
    const uint32_t guard = read_guard(ptr);
    if (guard != GUARD_WORD) {
        vlog(LOG_ERR, "Error. Invalid malloc header value = %x\n", guard);
        // The node stays linked when a mark is damaged, so the block still counts as live and
        // appears in the leak report.
        return nullptr;
    }
    const uintptr_t footer = read_footer(ptr, node->size);
    if (footer != block_address(node->user)) {
        vlog(LOG_ERR, "ERROR. Not equal with allocated pointer and footer pointer value.\n");
        vlog(LOG_ERR,
             "(unsigned int)(ptr-sizeof(header)) =%x, *(unsigned int *)((unsigned char *)ptr + item->size "
             ")=%x\n",
             static_cast<unsigned int>(block_address(node->user)), static_cast<unsigned int>(footer));
        return nullptr;
    }
    return node;
}

// Finds and unlinks the node of ptr; on a bad pointer reports it with the
// caller's site and returns null.
qva_node *take_node(void *ptr, const char *file, int line)
{
    qva.free_try++;
    qva_node *node;
    {
        // Search and unlinking share one lock hold, so two threads freeing the same block cannot
        // both get its node.
        std::lock_guard<std::mutex> hold(qva.lock);
        node = find_node(static_cast<unsigned char *>(ptr));
        if (node)
            unlink_node(node);
    }
    if (!node) {
        vlog(LOG_ERR, "FREE -> [%s:%d] %p is not valid pointer : (SIGSEG)\n", file, line, ptr);
        qva.errors++;
    }
    return node;
}

int count_live_locked()
{
    int count = 0;
    for (qva_node *node = qva.list.next; node != &qva.list; node = node->next)
        count++;
    return count;
}

void print_leaks()
{
    // Held while logging, so vlog must not come back into this allocator: std::mutex is not
    // recursive.
    std::lock_guard<std::mutex> hold(qva.lock);
    const int live = count_live_locked();
    if (live == 0)
        return;
    vlog(LOG_INFO, "MALLOC : %d allocation is not freed...\n", live);
    vlog(LOG_INFO, "\n==========  MALLOC MEMORY LEAKS  ==========\n");
    for (qva_node *node = qva.list.next; node != &qva.list; node = node->next) {
        vlog(LOG_INFO, "QVA_MALLOC : Unfreed %p(%5d Bytes) allocated at %s:%d\n",
             static_cast<void *>(node->user), node->size, node->file, node->line);
        // A leak counts as an error, which is why the statistics are printed after the leaks.
        qva.errors++;
    }
    vlog(LOG_INFO, "===========================================\n");
}

void print_statistics()
{
    vlog(LOG_INFO, "\n=========== MALLOC  STATISTICS ===========\n");
    vlog(LOG_INFO, " Allocation : [%5d Success / %5d Try]\n", qva.alloc_ok.load(), qva.alloc_try.load());
    vlog(LOG_INFO, " Free       : [%5d Success / %5d Try]\n", qva.free_ok.load(), qva.free_try.load());
    vlog(LOG_INFO, " Errors     : [              %5d Times]\n", qva.errors.load());
    vlog(LOG_INFO, "==========================================\n");
}

// Takes the whole list under the lock and releases it outside.
void release_all()
{
    qva_node *node;
    {
        std::lock_guard<std::mutex> hold(qva.lock);
        node = qva.list.next;
        // Opens the circle so the detached chain ends in null. On an empty list this writes to the
        // sentinel itself, which the next line repairs; node is then the sentinel, hence both
        // conditions in the loop below.
        qva.list.prev->next = nullptr;
        qva.list.next = &qva.list;
        qva.list.prev = &qva.list;
    }
    while (node && node != &qva.list) {
        qva_node *next = node->next;
        release(node);
        node = next;
    }
}

}  // namespace

// Returns zeroed memory and never null: every failure ends in abort().
void *qva_malloc_alloc(size_t length, const char *file, int line)
{
    const char *site = file ? file : "";
    unsigned char *block = nullptr;
    size_t size = 0;
    // Checked before rounding, because a length near SIZE_MAX would wrap to a tiny size.
    if (length <= MAX_LENGTH) {
        // Rounds up to a multiple of four: 5 becomes 8 and 8 stays 8. Length 0 gives an empty user
        // area that still has both marks and must be freed.
        size = (length + 3) & ~static_cast<size_t>(3);
        block = static_cast<unsigned char *>(malloc(HEADER_BYTES + size + FOOTER_BYTES));
    }
    if (!block) {
        vlog(LOG_ERR, "[%s:%d]memory allocation is fail : %d\n", site, line,
             static_cast<int>(length < INT_MAX ? length : INT_MAX));
        fail_assertion("ptr != ((void *)0)", __LINE__);
    }
    auto *item = static_cast<qva_node *>(malloc(sizeof(qva_node)));
    if (!item) {
        vlog_at(LOG_ERR, "[%s:%d]memory allocation is fail\n");
        fail_assertion("item != ((void *)0)", __LINE__);
    }
    item->file = strdup(site);
    if (!item->file) {
        vlog_at(LOG_ERR, "[%s:%d]memory allocation is fail\n");
        fail_assertion("item->file != ((void *)0)", __LINE__);
    }
    item->seq = qva.alloc_ok++;
    qva.alloc_try++;
    item->size = static_cast<int>(size);
    item->user = block + HEADER_BYTES;
    item->line = line;
    // The marks must be in place before the node is linked, as find_node checks them on any node
    // it matches.
    write_marks(block, item->size);
    {
        std::lock_guard<std::mutex> hold(qva.lock);
        item->prev = &qva.list;
        item->next = qva.list.next;
        qva.list.next->prev = item;
        qva.list.next = item;
    }
    memset(item->user, 0, size);
    return item->user;
}

// Unlike free(), a null pointer is reported and counted as an error, since no node has a null user
// area.
void qva_malloc_free(void *ptr, const char *file, int line)
{
    qva_node *node = take_node(ptr, file, line);
    if (!node)
        return;
    release(node);
    qva.free_ok++;
}

// Always moves to a new block, even when shrinking. A null ptr makes it a plain allocation; an
// unknown ptr is reported and left alone, and the caller gets a zeroed block without the old
// contents.
void *qva_malloc_realloc(void *ptr, size_t length, const char *file, int line)
{
    void *fresh = qva_malloc_alloc(length, file, line);
    if (!ptr)
        return fresh;
    qva_node *node = take_node(ptr, file, line);
    if (!node)
        return fresh;
    const size_t keep = static_cast<size_t>(node->size);
    // Copies the smaller length. An old request of 5 was rounded to 8, so growing to 20 copies 8
    // bytes and the rest stays zero; shrinking to 4 copies 4.
    memcpy(fresh, node->user, keep < length ? keep : length);
    release(node);
    qva.free_ok++;
    return fresh;
}

void qva_malloc_report(void)
{
    if (qva.alloc_try.load() > 0) {
        print_leaks();
        print_statistics();
        // Blocks still in use are freed here too, so pointers from this allocator are invalid
        // after the report.
        release_all();
    }
    std::lock_guard<std::mutex> hold(qva.log_lock);
    if (qva.log) {
        fclose(qva.log);
        qva.log = nullptr;
    }
}

int qva_malloc_open_log(const char *path)
{
    // The new file is opened before the old one is closed, so a failure keeps the current log.
    // Mode w+ empties an existing file.
    FILE *file = plat_fopen(path, "w+");
    if (!file)
        return -1;
    std::lock_guard<std::mutex> hold(qva.log_lock);
    if (qva.log)
        fclose(qva.log);
    qva.log = file;
    return 0;
}

void qva_malloc_log(const char *format, ...)
{
    std::lock_guard<std::mutex> hold(qva.log_lock);
    if (!qva.log)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(qva.log, format, args);
    va_end(args);
    // Flushed on each call so that the text is not lost in the buffer if the process aborts.
    fflush(qva.log);
}

// The counters are read one after another, so with other threads running they may not belong to
// the same moment; live is counted from the list under its lock.
void qva_malloc_get_stats(qva_malloc_stats_t *out)
{
    out->alloc_try = qva.alloc_try.load();
    out->alloc_ok = qva.alloc_ok.load();
    out->free_try = qva.free_try.load();
    out->free_ok = qva.free_ok.load();
    out->errors = qva.errors.load();
    std::lock_guard<std::mutex> hold(qva.lock);
    out->live = count_live_locked();
}
