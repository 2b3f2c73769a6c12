// The updater's micro controller line on a pseudo terminal: poll pacing,
// answers arriving in pieces, the reset frame, and a line that fails and
// comes back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gui_test_support.h"
#include "link/micom_link.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Plays the micro controller's end of a pseudo terminal while MicomLink runs on a thread of its
// own. The fixture keeps the master side and links the device name in the root to the slave side,
// so the link opens it like a real port. Tests that start the link first wait for a poll, which
// proves that the line is open. After that they write answers, send frames or close the master,
// and check bytes, timing and the mute count.
const Bytes kPoll = {0x32, 0x01, 0x00, 0x33};
// The last byte is the sum of those before it: 0x32 + 0x02 + 0x00 = 0x34.
const Bytes kReset = {0x32, 0x02, 0x00, 0x34};
// The sum here is 0x205, of which the frame carries only the low byte, 0x05. The subtraction is
// written out because a constant too large for uint8_t is not allowed in a braced list.
const Bytes kAnswer = {'C', 0x80, 0x01, 0x90, 0x01, 0xB0, 0x43 + 0x80 + 0x01 + 0x90 + 0x01 + 0xB0 - 0x200};

class MicomLine : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        openMaster();
    }
    void TearDown() override
    {
        // The link must be told to stop before the join, which would otherwise wait on a run that
        // goes on. A test that never called start has no thread to join.
        link.stop();
        if (thread.joinable())
            thread.join();
        close(master);
        DeviceRoot::TearDown();
    }
    void openMaster()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        // symlink fails on a name that exists, and the reopening test comes through here a second
        // time with a new terminal.
        unlink(path("/dev/ttyTCC2").c_str());
        ASSERT_EQ(symlink(ptsname(master), path("/dev/ttyTCC2").c_str()), 0);
    }
    void start()
    {
        thread = std::thread([this] { link.run("/dev/ttyTCC2"); });
    }
    // What the controller's end received within the time (or once enough came).
    Bytes received(std::chrono::milliseconds limit, size_t enough = SIZE_MAX)
    {
        return guitest::read_for(master, limit, enough);
    }
    void answer(const Bytes &bytes)
    {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // Atomic because the link works on its own thread while the test reads the count.
    std::atomic<int> mutes{0};
    MicomLink link{[this] { mutes++; }};
    std::thread thread;
    int master = -1;
};

Bytes times(const Bytes &frame, int count)
{
    Bytes all;
    for (int i = 0; i < count; i++)
        all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

TEST_F(MicomLine, ASilentControllerGetsOnePollASecond)
{
    start();
    ASSERT_EQ(received(5000ms, 4), kPoll) << "the first poll as the line opens";
    auto first = Clock::now();
    // Eight bytes are two more polls, due about 2 s after the first; the 1800 ms bound below
    // leaves some slack for scheduling.
    EXPECT_EQ(received(5000ms, 8), times(kPoll, 2));
    EXPECT_GE(Clock::now() - first, 1800ms) << "one a second, not faster";
    EXPECT_EQ(mutes, 0) << "a poll does not mute the speaker";
}

TEST_F(MicomLine, AnAnswerInPiecesIsOneFrameAndThePollFollowsIt)
{
    start();
    ASSERT_EQ(received(2000ms, 4), kPoll);
    answer(Bytes(kAnswer.begin(), kAnswer.begin() + 3));
    std::this_thread::sleep_for(30ms);
    auto sent = Clock::now();
    answer(Bytes(kAnswer.begin() + 3, kAnswer.end()));
    // The wait is shorter than the one-second pace, so a poll seen within it was brought on by the
    // answer.
    EXPECT_EQ(received(500ms, 4), kPoll);
    EXPECT_LT(Clock::now() - sent, 700ms) << "the poll follows the answer, not the second's wait";
    EXPECT_EQ(link.framesReceived(), 1u);
    EXPECT_FALSE(link.reopenPending());
}

TEST_F(MicomLine, ResetFrameMutesThenWaitsAQuarterSecond)
{
    start();
    ASSERT_EQ(received(2000ms, 4), kPoll);
    auto sent = Clock::now();
    link.serial_tx(M3_CMD_RESET, 0);
    // serial_tx itself blocks for the quarter second, so the caller's thread pays for the wait.
    EXPECT_GE(Clock::now() - sent, 250ms);
    EXPECT_EQ(mutes, 1);
    EXPECT_EQ(received(300ms, 4), kReset);
}

TEST_F(MicomLine, NothingIsSentBeforeTheLineIsOpen)
{
    EXPECT_EQ(link.fd(), -1);
    link.serial_tx(M3_CMD_RESET, 0);
    EXPECT_EQ(mutes, 0);
    EXPECT_TRUE(received(100ms).empty());
}

TEST_F(MicomLine, ALineThatFailsIsReopenedAndPollsResume)
{
    start();
    ASSERT_EQ(received(2000ms, 4), kPoll);
    // The far end goes away: reads fail, the line is reopened once it is back.
    close(master);
    auto deadline = Clock::now() + 3s;
    // The deadline turns a link that never notices the failure into a failed assertion instead of
    // a hanging test.
    while (!link.reopenPending() && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(link.reopenPending());
    link.serial_tx(M3_CMD_RESET, 0);
    EXPECT_EQ(mutes, 0) << "nothing is sent while the line is reopened";
    openMaster();
    EXPECT_EQ(received(3000ms, 4), kPoll);
    EXPECT_FALSE(link.reopenPending());
}

}  // namespace
