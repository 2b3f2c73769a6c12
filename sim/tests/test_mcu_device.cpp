// The simulated micro controller: its frame coding against the line's
// reference vectors, the reassembly of command frames, the board files,
// and the line peer cutting the power of the programs it carries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "sim/mcu_device.h"

namespace {

// A file that can't be opened reads as an empty string, so a missing journal makes a later find()
// fail instead of throwing.
std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a temporary folder as the device root. SIM_ROOT names it, and the programs a
// test forks inherit that variable, so the test and the simulated controller work on the same
// files under root.
class McuRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's in place, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/sim-mcu-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // mkdir makes one level at a time, so each parent stands before its children in the list.
        for (const char *dir : {"/sim", "/dev", "/sys", "/sys/devices", "/sys/devices/platform",
                                "/sys/devices/platform/mavo-gpio"})
            mkdir((root + dir).c_str(), 0755);
        setenv("SIM_ROOT", root.c_str(), 1);
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0); }
    std::string journal() { return read_text(root + "/sim/journal.log"); }

    std::string root;
};

TEST(McuFrames, StatusFramesMatchTheReferenceVectors)
{
    // The frame is 0x43, a flag byte, two 16-bit values with the high byte first, and a sum. Flags
    // seen here: 0x80 acc, 0x40 power, 0x10 key, 0x04 version. Temperature counts 1/256 degrees:
    // 12.5 * 256 = 3200 = 0x0C80, and -0.03125 gives -8 = 0xFFF8. Voltage counts steps of 0.02944
    // V above 0.94 V: 397 = 0x018D. The sum is the low byte of the first six added up: 0x21D
    // leaves 0x1D.
    struct Case {
        const char *name;
        McuBoard board;
        bool version;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"12.5 C, 397 units, acc and power",
         [] {
             McuBoard b;
             b.temperature = 12.5;
             b.volts = 0.94 + 397 * 0.02944;
             return b;
         }(),
         false,
         {0x43, 0xC0, 0x0C, 0x80, 0x01, 0x8D, 0x1D}},
        {"1.5625 C, 400 units, power only",
         [] {
             McuBoard b;
             b.acc = false;
             b.temperature = 1.5625;
             b.volts = 0.94 + 400 * 0.02944;
             return b;
         }(),
         false,
         {0x43, 0x40, 0x01, 0x90, 0x01, 0x90, 0xA5}},
        {"-1/32 C with the key",
         [] {
             McuBoard b;
             b.temperature = -0.03125;
             b.powerKey = true;
             b.volts = 0.94;
             return b;
         }(),
         false,
         {0x43, 0xD0, 0xFF, 0xF8, 0x00, 0x00, 0x0A}},
        {"version 1.2",
         [] {
             McuBoard b;
             b.volts = 0.94 + 400 * 0.02944;
             return b;
         }(),
         true,
         {0x43, 0xC4, 0x01, 0x02, 0x01, 0x90, 0x9B}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sim_mcu_status_frame(c.board, c.version), c.bytes) << c.name;
    // The fault must spoil the last byte itself, so it is compared with a sum worked out afresh
    // over the six bytes before it.
    McuBoard bad;
    bad.fault = McuFault::BadSum;
    std::vector<uint8_t> frame = sim_mcu_status_frame(bad, false);
    EXPECT_NE(frame[6], sim_mcu_sum(frame.data(), 6));
}

TEST(McuFrames, CommandFramesReassembledAndChecked)
{
    // One assembler serves the whole test, because it has to keep a half received frame from one
    // feed() to the next.
    McuFrameAssembler line;
    // A start frame split byte by byte behind noise and a resynchronisation byte.
    const uint8_t start[] = {0x00, 0xFF, 0x32, 0x04, 0x1E, 0x54};
    // Commands are collected over six one-byte calls. The frame is complete only at 0x54, the low
    // byte of 0x32 + 0x04 + 0x1E, and 0x1E is the argument 30.
    std::vector<McuCommand> got;
    for (uint8_t byte : start)
        for (const McuCommand &c : line.feed(&byte, 1))
            got.push_back(c);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].command, 4);
    EXPECT_EQ(got[0].argument, 30);

    // A bad sum is dropped and counted; the poll behind it still arrives.
    const uint8_t bad_then_poll[] = {0x32, 0x01, 0x00, 0x34, 0x32, 0x01, 0x00, 0x33};
    // The first frame adds up to 0x33 but carries 0x34. Dropping it must not swallow the 0x32 that
    // follows, or the good poll would be lost too.
    got = line.feed(bad_then_poll, sizeof bad_then_poll);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].command, 1);
    // The count is exactly one, so the two noise bytes fed at the start were skipped without being
    // counted as a bad frame.
    EXPECT_EQ(line.badFrames(), 1);

    // A single read may hold several frames; feed() returns them all, in the order they arrived.
    const uint8_t two[] = {0x32, 0x03, 0x00, 0x35, 0x32, 0x02, 0x00, 0x34};
    got = line.feed(two, sizeof two);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].command, 3);
    EXPECT_EQ(got[1].command, 2);
}

TEST_F(McuRoot, BoardFilesAndTheAccAttribute)
{
    // Nothing has been set under the new root yet, so these are the values a board has without any
    // files.
    McuBoard defaults = sim_mcu_load();
    EXPECT_TRUE(defaults.acc);
    EXPECT_TRUE(defaults.externalPower);
    // The rows run in order on one board, and the refused ones come after the good ones. The
    // checks below therefore also prove that a refused value leaves the earlier one alone: "hot"
    // must not disturb the 91 already stored. Version 300.1 is refused; the version frame has one
    // byte for the major number, which ends at 255.
    struct Case {
        const char *name, *value;
        bool ok;
    } cases[] = {
        {"acc", "0", true},          {"ext", "0", true},       {"temp", "91", true},
        {"volt", "11.2", true},      {"key", "1", true},       {"version", "2.7", true},
        {"fault", "split", true},    {"acc", "off", false},    {"temp", "hot", false},
        {"volt", "-3", false},       {"fault", "fire", false}, {"colour", "1", false},
        {"version", "300.1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sim_mcu_set(c.name, c.value), c.ok) << c.name << " " << c.value;
    McuBoard board = sim_mcu_load();
    EXPECT_FALSE(board.acc);
    EXPECT_FALSE(board.externalPower);
    EXPECT_TRUE(board.powerKey);
    EXPECT_DOUBLE_EQ(board.temperature, 91.0);
    EXPECT_DOUBLE_EQ(board.volts, 11.2);
    EXPECT_EQ(board.versionMajor, 2);
    EXPECT_EQ(board.versionMinor, 7);
    EXPECT_EQ(board.fault, McuFault::Split);
    // The gpio attribute reads "0" for ACC on, "1" for off.
    EXPECT_EQ(read_text(root + "/sys/devices/platform/mavo-gpio/acc"), "1\n");
    // Setting acc again must rewrite the attribute too, not only the board's own file.
    ASSERT_TRUE(sim_mcu_set("acc", "1"));
    EXPECT_EQ(read_text(root + "/sys/devices/platform/mavo-gpio/acc"), "0\n");
}

TEST_F(McuRoot, CommandsJournalled)
{
    // sim_mcu_handle journals the command and returns what the line's carrier has to do. It cuts
    // nothing itself, which is why this process can go on after PowerOff and Reset. An unknown
    // command such as 9 is ignored.
    EXPECT_EQ(sim_mcu_handle({4, 30}), McuAction::Answer);
    EXPECT_EQ(sim_mcu_handle({1, 0}), McuAction::Answer);
    EXPECT_EQ(sim_mcu_handle({5, 0}), McuAction::Answer);
    EXPECT_EQ(sim_mcu_handle({8, 0}), McuAction::AnswerVersion);
    EXPECT_EQ(sim_mcu_handle({3, 0}), McuAction::PowerOff);
    EXPECT_EQ(sim_mcu_handle({2, 0}), McuAction::Reset);
    EXPECT_EQ(sim_mcu_handle({9, 0}), McuAction::Ignore);
    std::string lines = journal();
    // find() gives the offset of the first match, so comparing offsets further down proves the
    // order of the journal's lines.
    size_t start = lines.find("mcu START 30"), heat = lines.find("mcu HEAT_OFF acc=0"),
           off = lines.find("mcu POWEROFF"), reset = lines.find("mcu RESET");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(heat, std::string::npos);
    ASSERT_NE(off, std::string::npos);
    ASSERT_NE(reset, std::string::npos);
    EXPECT_LT(start, heat);
    EXPECT_LT(off, reset);
}

// The peer carrying the line for a program (here a sleep standing in for
// the GUI): it answers polls with status frames, shows the line faults it
// is told to, and cuts the program's power on a power-off frame.
class McuPeer : public McuRoot {
protected:
    // The root and SIM_ROOT have to exist before the fork, as the peer takes its root from the
    // inherited environment.
    void SetUp() override
    {
        McuRoot::SetUp();
        sim_mcu_set_dark(true);  // as an earlier run left it
        peer = fork();
        ASSERT_GE(peer, 0);
        if (peer == 0) {
            // The peer's messages are kept out of the test's output.
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execl(SIMDEV_PATH, "simdev", "mcu", "run", "/bin/sleep", "60", static_cast<char *>(nullptr));
            // Reached only if execl fails. The child must not return into gtest, where it would
            // run the tests a second time, and _exit also skips the parent's exit handlers.
            _exit(98);
        }
        tty = root + "/dev/ttyTCC2";
        // The peer makes the line some time after it starts, so the open is tried for up to 200 *
        // 10 ms = 2 s. O_NOCTTY keeps the line from becoming the test's controlling terminal.
        for (int i = 0; i < 200 && fd < 0; i++) {
            fd = open(tty.c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GE(fd, 0) << "the line never appeared";
    }
    // Runs even when SetUp failed halfway, hence the checks on fd and peer. The peer is stopped
    // and reaped before the root is removed, as it still works in there. A test that has already
    // waited for the peer must set it to -1: its pid may belong to another process by then.
    void TearDown() override
    {
        if (fd >= 0)
            close(fd);
        if (peer > 0) {
            kill(peer, SIGTERM);
            waitpid(peer, nullptr, 0);
        }
        McuRoot::TearDown();
    }
    // The bytes answering one poll: gathered until the expected count has
    // arrived (a loaded machine may take long), or for a short while when
    // silence is expected.
    std::vector<uint8_t> poll_once(size_t expect = 7)
    {
        const uint8_t poll_frame[] = {0x32, 0x01, 0x00, 0x33};
        EXPECT_EQ(write(fd, poll_frame, 4), 4);
        const auto limit = std::chrono::milliseconds(expect ? 5000 : 300);
        const auto start = std::chrono::steady_clock::now();
        std::vector<uint8_t> answer;
        // With expect at 0 the loop runs for the full 300 ms and returns whatever came, so the
        // caller sees bytes that break the silence.
        while ((expect == 0 || answer.size() < expect) && std::chrono::steady_clock::now() - start < limit) {
            // Waiting in slices of 10 ms lets the loop look at its time limit again when nothing
            // arrives.
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, 10) > 0) {
                uint8_t bytes[32];
                ssize_t n = read(fd, bytes, sizeof bytes);
                if (n > 0)
                    answer.insert(answer.end(), bytes, bytes + n);
            }
        }
        return answer;
    }

    pid_t peer = -1;
    int fd = -1;
    std::string tty;
};

TEST_F(McuPeer, AnswersPollsAndCutsThePower)
{
    ASSERT_EQ(platform_select("sim"), 0);
    EXPECT_FALSE(sim_mcu_dark()) << "powered up";
    EXPECT_EQ(plat_board_dark(), 0);
    // The peer is already running, so the new temperature has to reach it through the board's
    // files: 12.5 degrees come back as 0x0C 0x80.
    ASSERT_TRUE(sim_mcu_set("temp", "12.5"));
    std::vector<uint8_t> answer = poll_once();
    ASSERT_EQ(answer.size(), 7u);
    EXPECT_EQ(answer[0], 0x43);
    EXPECT_EQ(answer[1], 0xC0);
    EXPECT_EQ(answer[2], 0x0C);
    EXPECT_EQ(answer[3], 0x80);

    const uint8_t off[] = {0x32, 0x03, 0x00, 0x35};
    ASSERT_EQ(write(fd, off, 4), 4);
    int status = -1;
    // Waiting first means the peer has written its last journal lines before they are read below.
    ASSERT_EQ(waitpid(peer, &status, 0), peer);
    peer = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string lines = journal();
    EXPECT_NE(lines.find("mcu POLL"), std::string::npos);
    EXPECT_NE(lines.find("mcu POWEROFF"), std::string::npos);
    EXPECT_NE(lines.find("mcu power cut"), std::string::npos);
    EXPECT_EQ(plat_board_dark(), 1) << "the programs may end now";
    EXPECT_EQ(access(tty.c_str(), F_OK), -1) << "the line is gone with the power";
}

TEST_F(McuPeer, ABoardRebootCutsThePowerToo)
{
    ASSERT_EQ(platform_select("sim"), 0);
    // The reboot reaches the peer as a request kept on the board, with no frame on the line. The
    // peer must notice it by itself, and takes it so that a later board doesn't reboot again.
    ASSERT_EQ(plat_system("/sbin/reboot"), 0);
    int status = -1;
    ASSERT_EQ(waitpid(peer, &status, 0), peer);
    peer = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(journal().find("mcu power cut (board rebooted)"), std::string::npos) << journal();
    EXPECT_EQ(plat_board_dark(), 1);
    EXPECT_FALSE(sim_mcu_take_reboot()) << "the request was taken once";
}

TEST_F(McuPeer, LineFaultsAndTheKey)
{
    // Noise puts 3 bytes before the 7 of the frame, which makes 10. "none" stands last so that the
    // key is tested on a line without faults.
    struct Case {
        const char *fault;
        size_t length;
        bool sumOk;
    } cases[] = {
        {"noise", 10, true},  {"split", 7, true}, {"badsum", 7, false},
        {"silence", 0, true}, {"none", 7, true},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(sim_mcu_set("fault", c.fault));
        std::vector<uint8_t> answer = poll_once(c.length);
        ASSERT_EQ(answer.size(), c.length) << c.fault;
        if (c.length < 7)
            continue;
        // The frame is the end of the answer: with 10 bytes it starts at offset 3, without noise
        // at 0.
        const uint8_t *frame = answer.data() + (c.length - 7);
        EXPECT_EQ(frame[0], 0x43) << c.fault;
        EXPECT_EQ(sim_mcu_sum(frame, 6) == frame[6], c.sumOk) << c.fault;
        if (c.length > 7) {
            EXPECT_EQ(std::find(answer.begin(), answer.begin() + long(c.length - 7), 0x43),
                      answer.begin() + long(c.length - 7))
                << "noise never holds a header byte";
        }
    }
    // One press is reported once.
    ASSERT_TRUE(sim_mcu_set("key", "1"));
    // The first answer carries the key flag 0x10 and uses the press up, so the second poll must
    // find the flag cleared.
    std::vector<uint8_t> pressed = poll_once();
    std::vector<uint8_t> after = poll_once();
    ASSERT_EQ(pressed.size(), 7u);
    ASSERT_EQ(after.size(), 7u);
    EXPECT_EQ(pressed[1] & 0x10, 0x10);
    EXPECT_EQ(after[1] & 0x10, 0);
}

// A board running a program that started three more: one in its group,
// one in a session of its own and one whose parent has ended.  However
// the power goes, every one of them ends with it.
class McuBoardTree : public McuRoot {
protected:
    // The survivors go first, while the pids file that names them still exists; a test that
    // stopped early may have left any of them running.
    void TearDown() override
    {
        for (pid_t pid : survivors())
            kill(pid, SIGKILL);
        if (peer > 0) {
            kill(peer, SIGKILL);
            waitpid(peer, nullptr, 0);
        }
        McuRoot::TearDown();
    }
    void startBoard()
    {
        const std::string script = root + "/board.sh";
        // The cd gives every program the root as its folder, which survivors() looks for. "exec"
        // makes the sleep keep the pid just written by echo. The bracketed subshell ends at once
        // and leaves its sleep without a parent, while the final wait keeps the script itself
        // alive.
        std::ofstream(script) << "cd '" << root << "'\n"
                              << "sh -c 'echo $$ >> pids; exec sleep 60' &\n"
                              << "setsid sh -c 'echo $$ >> pids; exec sleep 60' &\n"
                              << "( sh -c 'echo $$ >> pids; exec sleep 60' & )\n"
                              << "echo $$ >> pids\n"
                              << "wait\n";
        peer = fork();
        ASSERT_GE(peer, 0);
        if (peer == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execl(SIMDEV_PATH, "simdev", "mcu", "run", "/bin/sh", script.c_str(),
                  static_cast<char *>(nullptr));
            _exit(98);
        }
        // Up to 5 s for all four pids, the script's own included. A power cut before that could
        // miss a program that had not started yet.
        for (int i = 0; i < 500 && pids().size() < 4; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(pids().size(), 4u) << "the board's programs never started";
        // The reset frame is written to the line, so its device has to be there before the cut.
        for (int i = 0; i < 500 && access((root + "/dev/ttyTCC2").c_str(), F_OK) != 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<pid_t> pids()
    {
        std::vector<pid_t> list;
        std::ifstream in(root + "/pids");
        for (pid_t pid; in >> pid;)
            list.push_back(pid);
        return list;
    }
    // The board's programs still running: known by their folder, the root,
    // as the pid of one that ended may be another program's by now.
    std::vector<pid_t> survivors()
    {
        std::vector<pid_t> alive;
        for (pid_t pid : pids()) {
            char folder[PATH_MAX];
            // readlink adds no terminating null, so the length sets the end of the text. It fails
            // for a process that has ended, which then doesn't count as alive.
            ssize_t length =
                readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), folder, sizeof folder);
            if (length > 0 && std::string(folder, size_t(length)) == root)
                alive.push_back(pid);
        }
        return alive;
    }
    static int simdev(const std::string &words)
    {
        // system() returns a wait status, not an exit code; -1 stands for a command that did not
        // exit by itself.
        int status = system((std::string(SIMDEV_PATH) + " " + words + " 2>/dev/null").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t peer = -1;
};

TEST_F(McuBoardTree, EveryProgramUnderTheBoardEndsWithThePowerWhateverItsGroup)
{
    // Each row is one way for the power to go. The lambdas run after startBoard(), so the last one
    // sees the peer of its own round through this. Stopping the controller is no power cut, and so
    // that row expects the board not to be dark.
    struct Case {
        const char *name;
        std::function<void(const std::string &root)> cut;
        const char *journaled;
        bool goneOnReturn = false;  // the cut returns only when all have ended
        bool dark = true;           // the board is left dark
    } cases[] = {
        {"power cut command", [](const std::string &) { ASSERT_EQ(simdev("power cut"), 0); },
         "mcu power cut (supply removed)", true},
        {"reset frame",
         [](const std::string &root) {
             int fd = open((root + "/dev/ttyTCC2").c_str(), O_RDWR | O_NOCTTY);
             const uint8_t reset[] = {0x32, 0x02, 0x00, 0x34};
             ASSERT_EQ(write(fd, reset, 4), 4);
             close(fd);
         },
         "mcu power cut"},
        {"board reboot", [](const std::string &) { sim_mcu_request_reboot(); },
         "mcu power cut (board rebooted)"},
        {"controller stopped", [this](const std::string &) { ASSERT_EQ(kill(peer, SIGTERM), 0); },
         "mcu stopped", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Old pids would end the wait in startBoard() at once, and an old journal could satisfy
        // the search below: "mcu power cut" is also the start of the lines other rows leave.
        unlink((root + "/pids").c_str());
        unlink((root + "/sim/journal.log").c_str());
        // An ASSERT inside a helper only leaves the helper; this wrapper ends the test as well.
        ASSERT_NO_FATAL_FAILURE(startBoard());
        ASSERT_NO_FATAL_FAILURE(c.cut(root));
        if (c.goneOnReturn) {
            EXPECT_EQ(survivors(), std::vector<pid_t>{}) << "all gone when the command returns";
        }
        int status = -1;
        ASSERT_EQ(waitpid(peer, &status, 0), peer);
        peer = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(survivors(), std::vector<pid_t>{});
        EXPECT_NE(journal().find(c.journaled), std::string::npos) << journal();
        EXPECT_EQ(sim_mcu_dark(), c.dark);
        EXPECT_EQ(simdev("power cut"), 1) << "no board runs any more";
        // After a failed row the leftovers are killed here, since the next round deletes the pids
        // file and nobody could find them again.
        for (pid_t pid : survivors())
            kill(pid, SIGKILL);
    }
}

}  // namespace
