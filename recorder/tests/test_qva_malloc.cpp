/*
 * Checks the tracking allocator from both sides: the bytes it places around a block, and the
 * counters and printed lines it produces. The helpers read the guard word and the back-pointer
 * straight from memory, so these tests depend on the exact block layout. The counters belong to
 * the whole process, so tests take a snapshot first and compare differences. Work that releases
 * every tracked block, aborts or changes the environment runs in a forked child.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/qva_malloc.h"
#include "child_run.h"

namespace {

uint32_t guard_of(const void *user)
{
    // The guard is the last four bytes before the user area; memcpy reads it without breaking
    // aliasing rules.
    uint32_t word;
    memcpy(&word, static_cast<const unsigned char *>(user) - 4, sizeof word);
    return word;
}

uintptr_t footer_of(const void *user, size_t size)
{
    // size must be the rounded size, not the requested one. Rounding goes to 4 bytes only, so the
    // footer of a one-byte block starts at offset 4, which is misaligned for an 8-byte pointer;
    // hence the memcpy.
    uintptr_t word;
    memcpy(&word, static_cast<const unsigned char *>(user) + size, sizeof word);
    return word;
}

qva_malloc_stats_t stats()
{
    qva_malloc_stats_t s;
    qva_malloc_get_stats(&s);
    return s;
}

std::string hex_of(const void *p)
{
    // Uses %p so that the text can be compared with the pointers in the allocator's own messages.
    char text[32];
    snprintf(text, sizeof text, "%p", p);
    return text;
}

TEST(QvaMalloc, BlockLayoutAndZeroedRoundedArea)
{
    struct Case {
        const char *name;
        size_t length;
        size_t rounded;
    };
    // Lengths round up to a multiple of 4: 5 becomes 8 and 13 becomes 16. A length of 0 stays 0
    // and still has to give a real block with guard and footer.
    const Case cases[] = {
        {"empty", 0, 0},      {"one byte", 1, 4}, {"five bytes", 5, 8},
        {"exact word", 8, 8}, {"odd", 13, 16},    {"page", 4096, 4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qva_malloc_stats_t before = stats();
        auto *p = static_cast<unsigned char *>(qva_malloc_alloc(c.length, "layout.c", 10));
        ASSERT_NE(p, nullptr);
        // The block starts one alignof(max_align_t) before the user area, so the user pointer
        // keeps the alignment of the block itself.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(max_align_t), 0u);
        EXPECT_EQ(guard_of(p), 0xCAFEBABEu);
        // The back-pointer right behind the rounded area names the block start.
        EXPECT_EQ(footer_of(p, c.rounded), reinterpret_cast<uintptr_t>(p - alignof(max_align_t)));
        for (size_t i = 0; i < c.rounded; i++)
            ASSERT_EQ(p[i], 0) << "byte " << i;
        EXPECT_EQ(stats().live, before.live + 1);
        qva_malloc_free(p, "layout.c", 20);
        const qva_malloc_stats_t after = stats();
        EXPECT_EQ(after.live, before.live);
        EXPECT_EQ(after.free_ok, before.free_ok + 1);
        EXPECT_EQ(after.errors, before.errors);
    }
}

// Every refused free prints its lines with the caller's site, counts one
// error, releases nothing and returns to the caller.
TEST(QvaMalloc, BadFreesAreReportedAndNothingIsReleased)
{
    struct Case {
        const char *name;
        // Prepares the pointer to free; returns a repair step run afterwards.
        void *(*prepare)(void **cleanup);
        // Undoes the damage after the checks, so that a block whose free was refused does not stay
        // live and upset later tests.
        void (*repair)(void *ptr, void *cleanup);
        // Lines expected before the closing "FREE ->" line, in this order; empty where that line
        // is all a case requires.
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"null pointer", [](void **) -> void * { return nullptr; }, [](void *, void *) {}, {}},
        {"double free",
         [](void **) -> void * {
             void *p = qva_malloc_alloc(12, "twice.c", 1);
             qva_malloc_free(p, "twice.c", 2);
             return p;
         },
         [](void *, void *) {},
         {}},
        {"pointer from plain malloc",
         [](void **cleanup) -> void * {
             *cleanup = malloc(32);
             return *cleanup;
         },
         [](void *, void *cleanup) { free(cleanup); },
         {}},
        {"broken guard word",
         [](void **) -> void * {
             auto *p = static_cast<unsigned char *>(qva_malloc_alloc(16, "guard.c", 1));
             const uint32_t bad = 0xDEADBEEF;
             memcpy(p - 4, &bad, sizeof bad);
             return p;
         },
         [](void *p, void *) {
             // The allocator takes the block back only with its guard word restored.
             const uint32_t good = 0xCAFEBABE;
             memcpy(static_cast<unsigned char *>(p) - 4, &good, sizeof good);
             qva_malloc_free(p, "guard.c", 3);
         },
         {"Error. Invalid malloc header value = deadbeef\n"}},
        {"overrun by one byte",
         [](void **) -> void * {
             auto *p = static_cast<unsigned char *>(qva_malloc_alloc(5, "overrun.c", 1));
             // 5 bytes round up to 8, so p[5] to p[7] are padding and p[8] is the first byte of
             // the back-pointer. XOR with a nonzero mask is sure to change it.
             p[8] ^= 0x5A;  // first byte past the rounded 8-byte area
             return p;
         },
         [](void *p, void *) {
             // The same XOR a second time restores the original byte, whatever it was.
             static_cast<unsigned char *>(p)[8] ^= 0x5A;
             qva_malloc_free(p, "overrun.c", 3);
         },
         {"ERROR. Not equal with allocated pointer and footer pointer value.\n",
          "(unsigned int)(ptr-sizeof(header)) ="}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        void *cleanup = nullptr;
        void *ptr = c.prepare(&cleanup);
        // Taken after prepare(), whose own allocations and frees must not count in the differences
        // below.
        const qva_malloc_stats_t before = stats();
        testing::internal::CaptureStdout();
        qva_malloc_free(ptr, "caller.c", 77);
        const std::string out = testing::internal::GetCapturedStdout();
        const qva_malloc_stats_t after = stats();
        size_t at = 0;
        for (const std::string &line : c.lines) {
            const size_t found = out.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in:\n" << out;
            // Searching on from behind the last match enforces the order of the lines.
            at = found + line.size();
        }
        EXPECT_NE(out.find("FREE -> [caller.c:77] " + hex_of(ptr) + " is not valid pointer : (SIGSEG)\n", at),
                  std::string::npos)
            << out;
        EXPECT_EQ(after.errors, before.errors + 1);
        EXPECT_EQ(after.free_try, before.free_try + 1);
        EXPECT_EQ(after.free_ok, before.free_ok);
        EXPECT_EQ(after.live, before.live);
        c.repair(ptr, cleanup);
    }
}

TEST(QvaMalloc, ReallocKeepsContentsAndFreesTheOldBlock)
{
    auto *p = static_cast<unsigned char *>(qva_malloc_alloc(6, "re.c", 1));
    memcpy(p, "abcdef", 6);
    const qva_malloc_stats_t before = stats();
    auto *q = static_cast<unsigned char *>(qva_malloc_realloc(p, 20, "re.c", 2));
    EXPECT_EQ(memcmp(q, "abcdef", 6), 0);
    // The bytes gained by growing, from the old length of 6 up to 20, must read as zero.
    for (int i = 6; i < 20; i++)
        EXPECT_EQ(q[i], 0) << "byte " << i;
    auto *r = static_cast<unsigned char *>(qva_malloc_realloc(q, 3, "re.c", 3));
    EXPECT_EQ(memcmp(r, "abc", 3), 0);
    // q[3] was 'd', so a zero here shows that only the 3 requested bytes were copied, not the
    // whole rounded word.
    EXPECT_EQ(r[3], 0);  // rounded area beyond the kept bytes stays zero
    const qva_malloc_stats_t after = stats();
    // Each realloc counts as one successful free of the old block, while the number of live blocks
    // stays the same.
    EXPECT_EQ(after.free_ok, before.free_ok + 2);
    EXPECT_EQ(after.live, before.live);
    EXPECT_EQ(after.errors, before.errors);
    qva_malloc_free(r, "re.c", 4);
}

TEST(QvaMalloc, ConvenienceMacrosRecordTheCallerSite)
{
    const qva_malloc_stats_t before = stats();
    void *p = QVA_MALLOC(3);
    p = QVA_REALLOC(p, 40);
    testing::internal::CaptureStdout();
    QVA_FREE(p);
    // The second free is refused on purpose: its message is what reveals the file name that the
    // macro recorded.
    QVA_FREE(p);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string("FREE -> [") + __FILE__ + ":"), std::string::npos) << out;
    EXPECT_EQ(stats().live, before.live);
}

TEST(QvaMalloc, ConcurrentAllocAndFreeKeepTheListConsistent)
{
    const qva_malloc_stats_t before = stats();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([t] {
            std::vector<void *> blocks;
            for (int i = 0; i < 200; i++) {
                // Sizes run from 0 to 43, so empty blocks are part of the mix.
                blocks.push_back(qva_malloc_alloc(static_cast<size_t>(i % 37 + t), "thread.c", i));
                // Each thread frees its oldest block on every third round, 66 times in 200, and
                // the other 134 at the end. Blocks thus leave from the middle of the shared list
                // while other threads add to it.
                if (i % 3 == 2) {
                    qva_malloc_free(blocks.front(), "thread.c", i);
                    blocks.erase(blocks.begin());
                }
            }
            for (void *p : blocks)
                qva_malloc_free(p, "thread.c", 0);
        });
    }
    for (auto &th : threads)
        th.join();
    const qva_malloc_stats_t after = stats();
    EXPECT_EQ(after.live, before.live);
    // Exact totals, 1600 each, so an update lost between threads would show.
    EXPECT_EQ(after.alloc_ok - before.alloc_ok, 8 * 200);
    EXPECT_EQ(after.free_ok - before.free_ok, 8 * 200);
    EXPECT_EQ(after.errors, before.errors);
}

// The report runs in a child: it releases every tracked block.
TEST(QvaMalloc, ReportListsLiveBlocksNewestFirstAndReleasesThem)
{
    const child_result r = run_in_child([] {
        // The child inherits the parent's counters, so the totals are predicted from this
        // snapshot. The list is inherited too: the expected "2 allocation" holds only if earlier
        // tests released all their blocks.
        const qva_malloc_stats_t s = stats();
        void *a = qva_malloc_alloc(10, "first.c", 11);
        void *b = qva_malloc_alloc(20, "second.c", 22);
        void *c = qva_malloc_alloc(30, "third.c", 33);
        qva_malloc_free(b, "second.c", 23);
        // Three allocations and one free are added by hand; the other 2 errors are the two blocks
        // still live, which the report counts as one error each.
        printf("EXPECT %s %s %d %d %d %d %d\n", hex_of(c).c_str(), hex_of(a).c_str(), s.alloc_ok + 3,
               s.alloc_try + 3, s.free_ok + 1, s.free_try + 1, s.errors + 2);
        qva_malloc_report();
        printf("LIVE AFTER %d\n", stats().live);
    });
    ASSERT_TRUE(r.exited_with(0)) << r.describe() << "\n" << r.output;
    // The 7 skipped characters are "EXPECT ", which leaves the pointers and totals that only the
    // child knew.
    std::istringstream head(r.output.substr(r.output.find("EXPECT ") + 7));
    std::string c, a;
    int alloc_ok, alloc_try, free_ok, free_try, errors;
    head >> c >> a >> alloc_ok >> alloc_try >> free_ok >> free_try >> errors;
    char stats_text[512];
    snprintf(stats_text, sizeof stats_text,
             "\n=========== MALLOC  STATISTICS ===========\n"
             " Allocation : [%5d Success / %5d Try]\n"
             " Free       : [%5d Success / %5d Try]\n"
             " Errors     : [              %5d Times]\n"
             "==========================================\n",
             alloc_ok, alloc_try, free_ok, free_try, errors);
    // The newest block comes first, and sizes are the rounded ones: 30 is shown as 32 and 10 as
    // 12. Everything is one string, so no other output may come between the lines.
    const std::string expected = "MALLOC : 2 allocation is not freed...\n"
                                 "\n==========  MALLOC MEMORY LEAKS  ==========\n"
                                 "QVA_MALLOC : Unfreed " +
                                 c +
                                 "(   32 Bytes) allocated at third.c:33\n"
                                 "QVA_MALLOC : Unfreed " +
                                 a +
                                 "(   12 Bytes) allocated at first.c:11\n"
                                 "===========================================\n" +
                                 stats_text + "LIVE AFTER 0\n";
    EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
}

TEST(QvaMalloc, LogFileTakesLinesOnlyWhileOpen)
{
    char dir[] = "/tmp/qva_malloc_logXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/alloc.log";
    const child_result r = run_in_child([&] {
        // Set in the child alone, so "/alloc.log" lands in the temporary folder and the parent's
        // environment stays as it was.
        setenv("SIM_ROOT", dir, 1);  // the log path is a device path
        qva_malloc_log("before %d\n", 1);
        if (qva_malloc_open_log("/alloc.log") != 0)
            printf("open failed\n");
        qva_malloc_log("while open %d\n", 2);
        qva_malloc_report();  // closes the log
        qva_malloc_log("after %d\n", 3);
    });
    ASSERT_TRUE(r.exited_with(0)) << r.describe() << "\n" << r.output;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "while open 2\n");
    // Opening in a folder that does not exist must fail with -1 and leaves the parent with no log
    // to close.
    EXPECT_EQ(qva_malloc_open_log("/nonexistent-dir/x/alloc.log"), -1);
    // The file has to go first, as rmdir() removes only an empty folder.
    unlink(file.c_str());
    rmdir(dir);
}

TEST(QvaMalloc, FailedAllocationAborts)
{
    // Rounding SIZE_MAX - 2 up to a multiple of 4 would wrap to 0, and a tiny block could then be
    // handed out for a huge request. The call has to abort instead.
    const child_result r = run_in_child([] { qva_malloc_alloc(SIZE_MAX - 2, "huge.c", 99); });
    EXPECT_TRUE(r.killed_by(SIGABRT)) << r.describe();
    EXPECT_NE(r.output.find("[huge.c:99]memory allocation is fail : "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("qva_malloc.c:"), std::string::npos) << r.output;
    // This is glibc's assert() wording with NULL expanded as in C, so it depends on the exact
    // condition in the allocator and on a build without NDEBUG.
    EXPECT_NE(r.output.find("qva_malloc_alloc: Assertion `ptr != ((void *)0)' failed."), std::string::npos)
        << r.output;
}

}  // namespace
