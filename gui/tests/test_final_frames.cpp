// The final loops of the shutdown, reboot and format: they repeat their
// frames until the board goes dark, and only a simulated board ever says
// it has.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "gui_test_support.h"
#include "m3/final_frames.h"
#include "sim/mcu_device.h"

namespace {

constexpr int kPassesPastAnyLimit = 400;

class FinalFrames : public guitest::DeviceRoot {
protected:
    // Runs the loop in a child on the backend; each pass writes one byte.
    void start(const char *backend)
    {
        ASSERT_EQ(pipe(wire), 0);
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(wire[0]);
            if (platform_select(backend) != 0)
                _exit(97);
            repeat_until_dark(
                [this] {
                    if (write(wire[1], "f", 1) != 1)
                        _exit(96);
                },
                1);
        }
        close(wire[1]);
    }
    // Passes read until count or the end of the child's side.
    int passes(int count)
    {
        int seen = 0;
        char byte = 0;
        while (seen < count) {
            ssize_t got = read(wire[0], &byte, 1);
            if (got == 1)
                seen++;
            else if (got == 0 || errno != EINTR)
                break;
        }
        return seen;
    }
    // True when the child was still running; it is ended either way.
    bool stopRunning()
    {
        bool running = waitpid(child, nullptr, WNOHANG) == 0;
        if (running) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        forget();
        return running;
    }
    // Waits for the child to end by itself; its exit status.
    int exitStatus()
    {
        int raw = 0;
        waitpid(child, &raw, 0);
        forget();
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    void forget()
    {
        close(wire[0]);
        child = -1;
    }
    void TearDown() override
    {
        if (child > 0)
            stopRunning();
        DeviceRoot::TearDown();
    }

    int wire[2] = {-1, -1};
    pid_t child = -1;
};

TEST_F(FinalFrames, OnTheDeviceTheyRepeatUntilThePowerGoes)
{
    sim_mcu_set_dark(true);  // the simulated board's word counts for nothing here
    start("device");
    EXPECT_EQ(passes(kPassesPastAnyLimit), kPassesPastAnyLimit);
    EXPECT_TRUE(stopRunning()) << "still sending";
}

TEST_F(FinalFrames, OnTheSimulatedBoardTheyEndOnceItsControllerActed)
{
    sim_mcu_set_dark(false);
    start("sim");
    EXPECT_EQ(passes(kPassesPastAnyLimit), kPassesPastAnyLimit);
    EXPECT_TRUE(stopRunning()) << "the controller has not acted yet";

    sim_mcu_set_dark(true);
    start("sim");
    EXPECT_EQ(passes(kPassesPastAnyLimit), 1) << "one pass, then the end";
    EXPECT_EQ(exitStatus(), 0);
}

}  // namespace
