// Whole runs of the updater in a device root under the simulated micro
// controller, one case per card and board: what was flashed in which
// order (the board's journal), the update log, the files left on the card,
// the reset frame that ends the run, and a NAND left byte for byte as it
// was.  The theme tree here has no popup dialogs, so the images are
// flashed at once instead of behind the bar's two minutes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui_test_support.h"
#include "platform/platform.h"
#include "updater_run.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kUpdateFiles = {"RZM7_UPDATE.bin", "RZM7_FS.bin", "RZM7_LOADER.bin",
                                               "RZM7_OS.bin"};
const std::vector<std::string> kImages = {"RZM7_FS.bin", "RZM7_LOADER.bin", "RZM7_OS.bin"};
// The journal's line of the board going dark before the reset loop.
const char *const kBacklightOff = "shell: /bin/echo 0 > /sys/devices/platform/mavo-gpio/backlight";

struct RunCase {
    const char *name;
    bool card = true;
    std::vector<std::string> files = kUpdateFiles;  // on the card (or the bare mount point)
    const char *empty = nullptr;                    // one of them holds no bytes
    const char *failTarget = nullptr;               // the tool fails there
    bool toolMissing = false;
    bool nodelete = false;
    // Expected:
    std::vector<std::string> flashed;  // targets, in order
    const char *log = nullptr;         // the update log's text; null: no log
    bool filesKept = true;
    // The end: the backlight off and the reset loop, or (no update, or a
    // failed one) "Creator ... Complete" and one reset command.
    bool resetLoop = false;
};

void PrintTo(const RunCase &c, std::ostream *out) { *out << c.name; }

uint64_t file_sum(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    uint64_t sum = 1469598103934665603ull;
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); i++)
            sum = (sum ^ uint8_t(block[i])) * 1099511628211ull;
        if (!in)
            break;
    }
    return sum;
}

std::vector<std::string> folder(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(path.c_str())) {
        while (dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

class UpdaterRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = updatertest::make_root(SIMDEV_PATH);
        ASSERT_FALSE(root.empty());
        // A theme tree with the main window only.
        ASSERT_EQ(unlink((root + "/app/share").c_str()), 0);
        for (const char *dir : {"/app/share", "/app/share/script"})
            ASSERT_EQ(mkdir((root + dir).c_str(), 0755), 0);
        guitest::write_host_file(root + "/app/share/script/main.xml", "<rootwindow name=\"main\"/>\n");
        // The main GUI's record in NAND.
        uint8_t record[NAND_RECORD_SIZE];
        tiny_encode(TinyStorage{}, record);
        ASSERT_TRUE(updatertest::put_tiny_record(root, record));
        setenv("SIM_ROOT", root.c_str(), 1);
        offset = std::to_string(0x340000 + ((getpid() & 0x7fff) << 5));
        setenv("SIM_IPC_KEY_OFFSET", offset.c_str(), 1);
        ASSERT_EQ(platform_select("sim"), 0);
    }
    void TearDown() override
    {
        updatertest::clean_up(SIMDEV_PATH, pid, root);
        unsetenv("SIM_IPC_KEY_OFFSET");
    }

    void prepare(const RunCase &c)
    {
        if (!c.card)
            guitest::write_host_file(root + "/proc/mounts", "");
        for (const std::string &name : c.files)
            guitest::write_host_file(card(name), c.empty && name == c.empty ? "" : "image bytes of " + name);
        if (c.failTarget) {
            ASSERT_EQ(simdev("flashtool fail " + std::string(c.failTarget)), 0);
        }
        if (c.toolMissing) {
            ASSERT_EQ(simdev("flashtool remove"), 0);
        }
        if (c.nodelete) {
            ASSERT_EQ(mkdir(card("SYSTEM").c_str(), 0755), 0);
            guitest::write_host_file(card("SYSTEM/debug.xml"),
                                     "<debug><function name=\"active\"><func name=\"nodelete\" "
                                     "enable=\"true\"/></function></debug>\n");
        }
    }

    int simdev(const std::string &arguments)
    {
        return system((std::string(SIMDEV_PATH) + " " + arguments + " >/dev/null").c_str());
    }

    // simdev mcu run ./bin/fwupdate in the program folder.
    int run(int seconds)
    {
        pid = updatertest::start(SIMDEV_PATH, root,
                                 {{"SIM_IPC_KEY_OFFSET", offset}, {"MMS_BACKEND", "headless"}});
        return finish(seconds);
    }
    // Waits for the run's end: the micro controller's exit status (-1
    // after the time limit).
    int finish(int seconds)
    {
        auto end = Clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (Clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    bool wait_for_journal(const std::string &text, int seconds) const
    {
        auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            if (journal().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The updater's pid, from its own journal lines ("... [PID] shell: ...").
    pid_t updater_pid() const
    {
        std::string lines = journal();
        size_t at = lines.find("] shell: /bin/echo i > /proc/ak4184");
        size_t open = at == std::string::npos ? at : lines.rfind('[', at);
        return open == std::string::npos ? -1 : pid_t(atoi(lines.c_str() + open + 1));
    }

    std::string card(const std::string &name) const { return root + "/mnt/SD0/" + name; }
    std::string journal() const { return guitest::read_host_file(root + "/sim/journal.log"); }
    std::string output() const { return guitest::read_host_file(root + "/fwupdate.out"); }

    // The targets the board's tool was asked to flash, in order.
    std::vector<std::string> flashed() const
    {
        std::vector<std::string> targets;
        std::string lines = journal();
        const std::string marker = "flash: /bin/pxl7740_fwup -f /mnt/SD0/";
        for (size_t at = lines.find(marker); at != std::string::npos; at = lines.find(marker, at + 1)) {
            size_t t = lines.find(" -t ", at);
            size_t end = lines.find('\n', t);
            targets.push_back(lines.substr(t + 4, end - t - 4));
        }
        return targets;
    }

    std::string root;
    std::string offset;
    pid_t pid = -1;
};

class UpdaterRun : public UpdaterRoot, public ::testing::WithParamInterface<RunCase> {};

// A fatal signal while the boot loader is being flashed: the reboot waits
// for the image, and no further image is flashed.
TEST_F(UpdaterRoot, AFatalSignalRebootsOnlyAfterTheImageBeingFlashed)
{
    for (const std::string &name : kUpdateFiles)
        guitest::write_host_file(card(name), "image");
    ASSERT_EQ(simdev("flashtool fail none"), 0);
    std::string conf = root + "/sim/flashtool.conf";
    guitest::write_host_file(conf, "image_ms 1500\n");
    pid =
        updatertest::start(SIMDEV_PATH, root, {{"SIM_IPC_KEY_OFFSET", offset}, {"MMS_BACKEND", "headless"}});
    ASSERT_TRUE(wait_for_journal("flash: bootloader: image", 30));
    pid_t updater = updater_pid();
    ASSERT_GT(updater, 0) << journal();
    ASSERT_EQ(kill(updater, SIGQUIT), 0);
    ASSERT_EQ(finish(60), 0) << output();

    std::string lines = journal();
    size_t done = lines.find("flash: bootloader: done");
    size_t cut = lines.find("mcu power cut (board rebooted)");
    ASSERT_NE(done, std::string::npos) << lines;
    ASSERT_NE(cut, std::string::npos) << lines;
    EXPECT_LT(done, cut);
    EXPECT_EQ(flashed(), (std::vector<std::string>{"nand1", "bootloader"}));
    EXPECT_NE(output().find("SIGQUIT"), std::string::npos) << output();
    for (const std::string &name : kUpdateFiles)
        EXPECT_EQ(access(card(name).c_str(), F_OK), 0) << name << " stays for another try";
}

TEST_P(UpdaterRun, EndsInAResetWithTheCardAndNandAsExpected)
{
    const RunCase &c = GetParam();
    prepare(c);
    uint64_t nandBefore = file_sum(root + "/dev/ndda1");

    ASSERT_EQ(run(90), 0) << "the micro controller ends the run\n" << output();

    std::string lines = journal();
    EXPECT_NE(lines.find("mcu RESET"), std::string::npos) << lines;
    EXPECT_NE(lines.find("mcu power cut"), std::string::npos) << lines;
    EXPECT_EQ(flashed(), c.flashed) << lines;
    std::vector<std::string> logs = folder(card("SYSLOG"));
    if (c.log) {
        ASSERT_EQ(logs.size(), 1u) << output();
        EXPECT_EQ(guitest::read_host_file(card("SYSLOG/" + logs[0])), c.log);
    } else {
        EXPECT_TRUE(logs.empty()) << "no update log";
    }
    for (const std::string &name : c.files)
        EXPECT_EQ(access(card(name).c_str(), F_OK) == 0, c.filesKept) << name;
    EXPECT_EQ(access(card("NODELETE.cfg").c_str(), F_OK) == 0, c.nodelete);
    EXPECT_EQ(file_sum(root + "/dev/ndda1"), nandBefore) << "the NAND changed";
    EXPECT_EQ(lines.find(kBacklightOff) != std::string::npos, c.resetLoop) << lines;
    EXPECT_EQ(output().find("Creator ... Complete") == std::string::npos, c.resetLoop) << output();
}

const std::vector<std::string> kAllTargets = {"nand1", "bootloader", "mtd"};

INSTANTIATE_TEST_SUITE_P(
    Runs, UpdaterRun,
    ::testing::Values(RunCase{.name = "NoCard", .card = false, .resetLoop = true},
                      RunCase{.name = "NoMarker", .files = kImages},
                      RunCase{.name = "AllImagesGood",
                              .flashed = kAllTargets,
                              .log = "Update Complete \r\n\n",
                              .filesKept = false,
                              .resetLoop = true},
                      RunCase{.name = "ImageMissing",
                              .files = {"RZM7_UPDATE.bin", "RZM7_FS.bin", "RZM7_LOADER.bin"},
                              .log = "Update Failed RZM7_OS.bin -t mtd: image missing \r\n\n"},
                      RunCase{.name = "EmptyBootLoader",
                              .empty = "RZM7_LOADER.bin",
                              .log = "Update Failed RZM7_LOADER.bin -t bootloader: image empty \r\n\n"},
                      RunCase{.name = "ToolFailsOnTheSecondImage",
                              .failTarget = "bootloader",
                              .flashed = {"nand1", "bootloader"},
                              .log = "Update Failed RZM7_LOADER.bin -t bootloader: status 1 \r\n\n"},
                      RunCase{.name = "ToolMissing",
                              .toolMissing = true,
                              .log = "Update Failed RZM7_FS.bin -t nand1: flashing tool not started \r\n\n"},
                      RunCase{.name = "NoDelete",
                              .nodelete = true,
                              .flashed = kAllTargets,
                              .log = "Update Complete \r\n\n",
                              .resetLoop = true}),
    [](const ::testing::TestParamInfo<RunCase> &info) { return std::string(info.param.name); });

}  // namespace
