// The micro controller's port and receive loop on a pseudo terminal: the
// one mutex around every frame (polls only try it), the greeting, frames
// cut out of what arrives in arrival order, and the poll pacing.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "device_one/m3_link.h"
#include "gui_test_support.h"
#include "m3/m3_serial.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The port's mutex held on another thread until released, as a frame
// being sent holds it.
class MutexHolder {
public:
    explicit MutexHolder(M3Serial &port)
        : thread([this, &port] {
              port.portMutex().lock();
              held = true;
              while (!released)
                  std::this_thread::sleep_for(1ms);
              port.portMutex().unlock();
          })
    {
        while (!held)
            std::this_thread::sleep_for(1ms);
    }
    ~MutexHolder() { release(); }
    void release()
    {
        released = true;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> held{false}, released{false};
    std::thread thread;
};

// Whether the call returns while the mutex stays held (a call that waited
// for it returns only once the holder lets go, which it then does).
bool returnsWhileHeld(MutexHolder &holder, const std::function<void()> &call)
{
    std::future<void> returned = std::async(std::launch::async, call);
    const bool early = returned.wait_for(2s) == std::future_status::ready;
    if (!early)
        holder.release();
    return early;
}

class M3Line : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        ASSERT_EQ(symlink(ptsname(master), path("/dev/ttyTCC2").c_str()), 0);
    }
    void TearDown() override
    {
        port.Close();
        close(master);
        DeviceRoot::TearDown();
    }
    // What the controller's end received within the time.
    std::vector<uint8_t> received(std::chrono::milliseconds limit, size_t enough = SIZE_MAX)
    {
        return guitest::read_for(master, limit, enough);
    }

    int master = -1;
    M3Serial port;
};

TEST_F(M3Line, PollsOnlyTryTheMutexFramesWaitForIt)
{
    ASSERT_GT(port.open(M3_SERIAL_PATH, B19200), 0);
    MutexHolder holder(port);
    EXPECT_TRUE(returnsWhileHeld(holder, [&] { port.send(M3_CMD_POLL, 0); })) << "a poll gives up at once";
    EXPECT_TRUE(received(100ms).empty()) << "and sends nothing";

    std::atomic<bool> done{false};
    std::thread off([&] {
        port.M3Poweroff();
        done = true;
    });
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(done) << "the power-off waits for the mutex";
    holder.release();
    off.join();
    EXPECT_EQ(received(200ms, 4), (std::vector<uint8_t>{0x32, 0x03, 0x00, 0x35}));
}

TEST_F(M3Line, PollDuringAResetIsSkippedNotInterleaved)
{
    ASSERT_GT(port.open(M3_SERIAL_PATH, B19200), 0);
    std::thread reset([&] { port.M3Reset(); });
    // Inside the reset's quiet pause, once it holds the mutex.
    while (port.portMutex().trylock() == 0) {
        port.portMutex().unlock();
        std::this_thread::sleep_for(1ms);
    }
    port.send(M3_CMD_POLL, 0);
    reset.join();
    // A poll that had waited would follow the reset within this time.
    EXPECT_EQ(received(200ms), (std::vector<uint8_t>{0x32, 0x02, 0x00, 0x34}));

    // Without contention the poll goes out whole.
    port.send(M3_CMD_POLL, 0);
    EXPECT_EQ(received(300ms, 4), (std::vector<uint8_t>{0x32, 0x01, 0x00, 0x33}));
}

TEST_F(M3Line, SignalResetNeverWaitsForTheMutex)
{
    ASSERT_GT(port.open(M3_SERIAL_PATH, B19200), 0);
    MutexHolder holder(port);
    EXPECT_TRUE(returnsWhileHeld(holder, [&] { port.M3SignalReset(); }));
    holder.release();
    EXPECT_EQ(received(200ms, 4), (std::vector<uint8_t>{0x32, 0x02, 0x00, 0x34}));
}

struct Client : M3LinkClient {
    std::atomic<bool> running{true};
    std::mutex lock;
    std::vector<std::vector<uint8_t>> frames;
    std::atomic<int> passes{0};
    bool linkRunning() override { return running; }
    bool onStatusFrame(const uint8_t frame[M3_STATUS_FRAME_SIZE]) override
    {
        std::lock_guard<std::mutex> hold(lock);
        frames.emplace_back(frame, frame + M3_STATUS_FRAME_SIZE);
        return true;
    }
    void onLinkPass() override { passes++; }
    size_t count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return frames.size();
    }
};

size_t count_lines(const std::string &text, const std::string &what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        count++;
    return count;
}

std::vector<uint8_t> status_frame(uint8_t bits)
{
    std::vector<uint8_t> f = {0x43, bits, 0x0C, 0x80, 0x01, 0x8D, 0};
    unsigned sum = 0;
    for (int i = 0; i < 6; i++)
        sum += f[i];
    f[6] = uint8_t(sum);
    return f;
}

TEST_F(M3Line, ReceiveLoopGreetsParsesInOrderAndPacesPolls)
{
    Client client;
    M3Link link(port, client);
    std::thread loop([&] { link.run(M3_SERIAL_PATH); });
    EXPECT_EQ(received(1000ms, 4), (std::vector<uint8_t>{0x32, 0x04, 0x1E, 0x54})) << "greeting first";

    // Noise, two frames in one write, then a frame split in two writes.
    std::vector<uint8_t> burst = {0x11, 0x22};
    for (uint8_t bits : {0xC0, 0x40})
        for (uint8_t b : status_frame(bits))
            burst.push_back(b);
    ASSERT_EQ(write(master, burst.data(), burst.size()), ssize_t(burst.size()));
    std::vector<uint8_t> third = status_frame(0x80);
    ASSERT_EQ(write(master, third.data(), 3), 3);
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(write(master, third.data() + 3, 4), 4);

    // Polls about a second apart, however often frames arrive.
    auto first = Clock::now();
    std::vector<uint8_t> polls = received(2300ms, 8);
    auto elapsed = Clock::now() - first;
    EXPECT_EQ(polls, (std::vector<uint8_t>{0x32, 0x01, 0x00, 0x33, 0x32, 0x01, 0x00, 0x33}));
    EXPECT_GE(elapsed, 900ms);

    ASSERT_EQ(client.count(), 3u);
    EXPECT_EQ(client.frames[0][1], 0xC0);
    EXPECT_EQ(client.frames[1][1], 0x40);
    EXPECT_EQ(client.frames[2][1], 0x80);
    EXPECT_GE(client.passes, 2);

    client.running = false;
    std::vector<uint8_t> wake = status_frame(0xC0);
    ASSERT_EQ(write(master, wake.data(), wake.size()), ssize_t(wake.size()));
    loop.join();
}

TEST_F(M3Line, SilentLineWaitsForTheTimeOutEachPass)
{
    Client client;
    M3Link link(port, client);
    guitest::Capture out(1);
    std::thread loop([&] { link.run(M3_SERIAL_PATH); });
    // A time-out left spent by the first select() would make every later
    // one return at once: a pass each second after the first five.  Re-armed,
    // a silent line passes once per time-out.
    std::this_thread::sleep_for(12s);
    int passes = client.passes;
    EXPECT_GE(passes, 2);
    EXPECT_LE(passes, 3);
    client.running = false;
    std::vector<uint8_t> wake = status_frame(0xC0);
    ASSERT_EQ(write(master, wake.data(), wake.size()), ssize_t(wake.size()));
    loop.join();
    EXPECT_LE(count_lines(out.text(), "SERIAL TIMEOUT"), 3u);
}

}  // namespace
