// dd on the simulated board: copies inside the device root at byte offsets,
// and never reaches a path outside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/sim_shell.h"

namespace {

// The root holds just /dev and /tmp. Paths given to write() and read() are the board's own, the
// same as in the dd lines, so a test names a file the same way in both places.
class SimShellDd : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sim-dd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(mkdir((root + "/dev").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/tmp").c_str(), 0755), 0);
        setenv("SIM_ROOT", root.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("SIM_ROOT");
        ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
    }
    void write(const std::string &path, const std::string &bytes)
    {
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before dd runs.
        std::ofstream(root + path, std::ios::binary) << bytes;
    }
    std::string read(const std::string &path)
    {
        std::ifstream in(root + path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string root;
};

TEST_F(SimShellDd, CopiesCountBytesAtSkipAndSeekOffsets)
{
    write("/dev/part", "0123456789abcdef");
    write("/tmp/rec", "WXYZ");
    // With bs=1, skip and count are bytes: the copy starts at offset 3 and takes 4, "3456".
    EXPECT_EQ(sim_shell_run("/bin/dd if=/dev/part bs=1 skip=3 of=/tmp/out count=4"), 0);
    EXPECT_EQ(read("/tmp/out"), "3456");
    // seek=10 puts the four bytes over "abcd" at offsets 10 to 13, and conv=notrunc keeps the "ef"
    // after them.
    EXPECT_EQ(sim_shell_run("/bin/dd if=/tmp/rec of=/dev/part bs=1 seek=10 count=4 conv=notrunc"), 0);
    EXPECT_EQ(read("/dev/part"), "0123456789WXYZef");
}

TEST_F(SimShellDd, WithoutNotruncTheTargetEndsAfterTheCopy)
{
    write("/dev/part", "0123456789");
    write("/tmp/rec", "AB");
    // The first two bytes stay, "AB" lands at offsets 2 and 3, and the file is cut at 4, which
    // drops "456789".
    EXPECT_EQ(sim_shell_run("/bin/dd if=/tmp/rec of=/dev/part bs=1 seek=2"), 0);
    EXPECT_EQ(read("/dev/part"), "01AB");
}

TEST_F(SimShellDd, SkipBeyondTheEndGivesAnEmptyCopy)
{
    write("/dev/part", "0123");
    // Skipping past the 4 bytes of the source is not an error: the status is 0 and nothing is
    // copied.
    EXPECT_EQ(sim_shell_run("/bin/dd if=/dev/part bs=1 skip=100 of=/tmp/out count=4"), 0);
    EXPECT_EQ(read("/tmp/out"), "");
}

TEST_F(SimShellDd, RefusesPathsOutsideTheRootAndUnknownOperands)
{
    write("/tmp/rec", "AB");
    // Two paths climb out of the root with "..", one from an absolute and one from a relative
    // start. The others have an operand that is not known, no target, and a block size of zero.
    const char *refused[] = {
        "/bin/dd if=/tmp/rec of=/../../etc/passwd-dd-test bs=1",
        "/bin/dd if=/tmp/rec of=../../../../../../tmp/outside-dd-test bs=1",
        "/bin/dd if=/tmp/rec of=/tmp/x bs=1 status=none",
        "/bin/dd if=/tmp/rec bs=1",
        "/bin/dd if=/tmp/rec of=/tmp/x bs=0",
    };
    for (const char *command : refused) {
        EXPECT_NE(sim_shell_run(command), 0) << command;
    }
    struct stat st {};
    // These are host paths, looked up without the root: a refusal must also mean that no file was
    // made out there.
    EXPECT_NE(stat("/tmp/outside-dd-test", &st), 0);
    EXPECT_NE(stat("/etc/passwd-dd-test", &st), 0);
}

}  // namespace
