// The simulated card's usage answer follows every change of a region's
// files: creation, growth, truncation, rename, deletion, a folder that
// goes and comes back, and a new cluster size.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "sim/card_device.h"
#include "sim/sim_device.h"

namespace {

namespace fs = std::filesystem;

// Puts a simulated card through one chain of file changes in a temporary root and checks after
// each how many clusters the card says the Drive region uses. SetUp writes the configuration,
// attaches the device and opens it; used() then queries that one handle and works the count out of
// the raw reply. The handle stays open throughout, so a count left over from an earlier answer
// shows up as a wrong number.
constexpr unsigned long REQUEST_GEOMETRY = 0x80017213;
constexpr int NOR = 1;  // the Drive folder's region

// Low byte first: 00 80 00 00 gives 0x80 << 8 = 32768. The cast on the top byte keeps a value of
// 0x80 or more from being shifted into the sign bit of an int.
uint32_t get_u32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

class CardAccount : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sim-card-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root + "/sim");
        fs::create_directories(drive());
        setenv("SIM_ROOT", root.c_str(), 1);
        conf("cluster_size 32768\nNOR 1000\n");
        sim_card_attach();
        ops = sim_device_find("/mnt/SD0");
        ASSERT_NE(ops, nullptr);
        card = ops->open("/mnt/SD0", 0);
        ASSERT_NE(card, nullptr);
    }
    void TearDown() override
    {
        ops->close(card);
        unsetenv("SIM_ROOT");
        fs::remove_all(root);
    }
    std::string drive() const { return root + "/mnt/SD0/Drive"; }
    void conf(const std::string &text) { std::ofstream(root + "/sim/card.conf") << text; }
    void sized(const std::string &name, uintmax_t bytes)
    {
        // Append mode creates a missing file and keeps the bytes of an existing one; resize_file
        // needs the file to be there.
        std::ofstream(drive() + "/" + name, std::ios::app).close();
        fs::resize_file(drive() + "/" + name, bytes);
    }
    // Used clusters of the Drive region as the card reports them.
    long used()
    {
        uint8_t raw[4 + 16 * 7] = {};
        // No step expects -1, so a failed request cannot pass for an empty region.
        if (ops->ioctl(card, REQUEST_GEOMETRY, raw) != 0)
            return -1;
        const uint8_t *r = raw + 4 + 16 * NOR;
        return long(get_u32(r + 12)) - long(get_u32(r + 8)) + 2 - long(get_u32(r + 4));
    }

    std::string root;
    const sim_device_ops *ops = nullptr;
    void *card = nullptr;
};

TEST_F(CardAccount, UsageFollowsEveryChange)
{
    sized("before.avi", 32768 * 3);  // there before the first question
    // The counts are running totals, so the order matters: a.avi at 2 * 32768 + 1 bytes takes
    // three clusters, which with before.avi's three makes 6, and b.avi's 40000 bytes add two for
    // 8.
    struct {
        const char *name;
        std::function<void()> change;
        long clusters;
    } steps[] = {
        {"found at the first look", [] {}, 3},
        {"created", [&] { sized("a.avi", 1); }, 4},
        {"grown across clusters", [&] { sized("a.avi", 32768 * 2 + 1); }, 6},
        {"written through a stream",
         [&] { std::ofstream(drive() + "/b.avi", std::ios::binary) << std::string(40000, 'x'); }, 8},
        {"truncated", [&] { sized("before.avi", 0); }, 5},
        {"renamed", [&] { fs::rename(drive() + "/a.avi", drive() + "/c.avi"); }, 5},
        {"moved out of the region", [&] { fs::rename(drive() + "/c.avi", root + "/mnt/SD0/c.avi"); }, 2},
        {"deleted", [&] { fs::remove(drive() + "/b.avi"); }, 0},
        {"a folder is no file", [&] { fs::create_directory(drive() + "/sub"); }, 0},
        {"folder gone",
         [&] {
             // The card is not asked between these two changes, so d.avi must leave no trace in
             // the count.
             sized("d.avi", 32768);
             fs::remove_all(drive());
         },
         0},
        {"folder back with a file",
         [&] {
             fs::create_directories(drive());
             sized("e.avi", 32768 * 4);
         },
         4},
        {"cluster size halved", [&] { conf("cluster_size 16384\nNOR 1000\n"); }, 8},
    };
    for (const auto &s : steps) {
        s.change();
        EXPECT_EQ(used(), s.clusters) << s.name;
    }
}

}  // namespace
