// Writes to the simulated card: the budget and the full switch refuse new
// bytes with ENOSPC as a full file system does, while bytes over a file's
// own content still fit; `simdev card full on|off` flips the switch of a
// running system.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace {

class CardWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sim-card-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(system(("mkdir -p '" + root + "/mnt/SD0/Drive' '" + root + "/sim'").c_str()), 0);
        setenv("SIM_ROOT", root.c_str(), 1);
        ASSERT_EQ(platform_select("sim"), 0);
    }
    void TearDown() override
    {
        unsetenv("SIM_ROOT");
        ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
    }
    void conf(const std::string &text) { std::ofstream(root + "/sim/card.conf") << text; }
    std::string read_conf()
    {
        std::ifstream in(root + "/sim/card.conf");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Writes n bytes to a new card file and flushes; the errno of a failure, else 0.
    int write_new(const char *path, size_t n)
    {
        FILE *f = plat_fopen(path, "w");
        if (!f)
            return errno;
        std::string bytes(n, 'x');
        errno = 0;
        bool ok = fwrite(bytes.data(), 1, n, f) == n && fflush(f) == 0;
        int error = ok ? 0 : errno;
        fclose(f);
        return error;
    }
    std::string root;
};

TEST_F(CardWrites, BudgetAndFullSwitchRefuseNewBytesOnly)
{
    conf("write_budget 10000\n");
    EXPECT_EQ(write_new("/mnt/SD0/Drive/a.bin", 6000), 0);
    EXPECT_EQ(write_new("/mnt/SD0/Drive/b.bin", 6000), ENOSPC);
    struct stat st {};
    ASSERT_EQ(stat((root + "/mnt/SD0/Drive/b.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4000) << "what fits is written, as on a full file system";
    // Rewriting bytes a file already has needs no new space.
    FILE *f = plat_fopen("/mnt/SD0/Drive/a.bin", "r+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fwrite("header", 1, 6, f), 6u);
    EXPECT_EQ(fflush(f), 0);
    struct stat by_fd {};
    EXPECT_EQ(fstat(fileno(f), &by_fd), 0) << "the stream's descriptor is the file's";
    EXPECT_EQ(by_fd.st_size, 6000);
    fclose(f);
    // Files off the card are not the card's.
    EXPECT_EQ(write_new("/sim/other.bin", 20000), 0);

    conf("");
    std::string set = std::string(SIMDEV_PATH) + " card full on";
    ASSERT_EQ(system(set.c_str()), 0);
    EXPECT_NE(read_conf().find("full 1"), std::string::npos);
    EXPECT_EQ(write_new("/mnt/SD0/Drive/c.bin", 1), ENOSPC);
    set = std::string(SIMDEV_PATH) + " card full off";
    ASSERT_EQ(system(set.c_str()), 0);
    EXPECT_EQ(read_conf().find("full"), std::string::npos);
    EXPECT_EQ(write_new("/mnt/SD0/Drive/c.bin", 1), 0);
}

}  // namespace
