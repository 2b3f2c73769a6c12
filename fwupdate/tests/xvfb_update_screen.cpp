// The update screen in the desktop window under a private X server: a
// run with an update on the card, two screenshots a few seconds apart,
// and the progress bar wider in the second.
//   fwupdate_xvfb_screen SIMDEV MMSCTL OUTPUT_FOLDER
// The screenshots stay in OUTPUT_FOLDER (update_bar_1.png, update_bar_2.png).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "gui_test_support.h"
#include "proto/wire.h"
#include "testsupport/eventually.h"
#include "updater_run.h"

namespace {

using namespace std::chrono_literals;

// Starts the updater with an update on its card and measures the progress bar in its window twice,
// through X itself. main fills these globals from the command line before the tests run, as the
// fixture needs them to make the root, start the run and ask for screenshots. The test waits for
// the bar's first output line, finds the window by title and then counts coloured pixels 4 s
// apart. The screenshots come by another way, through the program's control socket, and are not
// compared.
std::string g_simdev, g_mmsctl, g_output;

constexpr unsigned long kBarColour = 0x2ecc40;  // upgrade_progressbar.xml
// The row has to cross the bar, because the count of coloured pixels along it is taken as the
// width.
constexpr int kBarRow = 342;

// Searches depth first through all levels, so a window that a window manager has put inside its
// frame is found too. Returns 0 when no title matches.
Window find_window(Display *display, Window window, const char *title)
{
    char *name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        bool match = strcmp(name, title) == 0;
        XFree(name);
        if (match)
            return window;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; i++)
            found = find_window(display, children[i], title);
        // XQueryTree allocates the list for the caller to free, and leaves it null for a window
        // without children.
        if (children)
            XFree(children);
    }
    return found;
}

// The bar's width in the window: its pixels on one row.
int bar_width(Display *display, Window window)
{
    XImage *shot = XGetImage(display, window, 0, 0, 800, 480, AllPlanes, ZPixmap);
    if (!shot)
        return -1;
    // A 32-bit pixel can carry bits above the colour, so only the low 24 are compared.
    int width = 0;
    for (int x = 0; x < 800; x++)
        width += (XGetPixel(shot, x, kBarRow) & 0xffffff) == kBarColour;
    XDestroyImage(shot);
    return width;
}

class UpdateScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = updatertest::make_root(g_simdev);
        ASSERT_FALSE(root.empty());
        for (const char *name : {"RZM7_UPDATE.bin", "RZM7_FS.bin", "RZM7_LOADER.bin", "RZM7_OS.bin"})
            guitest::write_host_file(root + "/mnt/SD0/" + name, "image");
        // The English pictures.
        uint8_t record[NAND_RECORD_SIZE]{};
        // Without the magic the record would be ignored and the language would fall back to 0. The
        // language is the word at offset 4.
        memcpy(record, "MAVO", 4);
        wire_put_i32(record + 4, 1);
        ASSERT_TRUE(updatertest::put_tiny_record(root, record));
        socket = root + "/control.sock";
        setenv("SIM_IPC_KEY_OFFSET", offset.c_str(), 1);
        setenv("SIM_ROOT", root.c_str(), 1);
    }
    void TearDown() override { updatertest::clean_up(g_simdev, pid, root); }
    void start()
    {
        pid = updatertest::start(
            g_simdev, root,
            {{"SIM_IPC_KEY_OFFSET", offset}, {"MMS_BACKEND", "sdl"}, {"MMS_CONTROL_SOCKET", socket}});
    }
    bool screenshot(const std::string &file)
    {
        return system((g_mmsctl + " " + socket + " png " + file + " >/dev/null").c_str()) == 0;
    }
    bool wait_for_output(const std::string &text, std::chrono::seconds limit)
    {
        // Waits on the program's own output instead of a fixed time, so a slow start costs time
        // but does not fail the test before the limit.
        return testsupport::eventually(
            [&] { return guitest::read_host_file(root + "/fwupdate.out").find(text) != std::string::npos; },
            limit, 50ms);
    }

    std::string root;
    std::string socket;
    // Runs with different process ids get offsets at least 32 apart: id 1000 gives 0x380000 +
    // 0x7D00 = 0x387D00. Ids that are equal in their low 15 bits share an offset.
    std::string offset = std::to_string(0x380000 + ((getpid() & 0x7fff) << 5));
    pid_t pid = -1;
};

TEST_F(UpdateScreen, TheProgressBarGrows)
{
    start();
    ASSERT_TRUE(wait_for_output("WIDTH =", 30s)) << "the bar never started";
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X display (run under xvfb-run)";
    Window window = 0;
    // The window may appear later than the output line, so it is looked for up to 100 times, 50 ms
    // apart, about 5 s in all.
    for (int i = 0; i < 100 && !window; i++) {
        window = find_window(display, DefaultRootWindow(display), "KestoVia");
        if (!window)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(window, 0u) << "no window titled KestoVia";

    std::this_thread::sleep_for(2s);
    int first = bar_width(display, window);
    EXPECT_TRUE(screenshot(g_output + "/update_bar_1.png"));
    // 580 px in 120 s: about 19 px more after 4 s.
    std::this_thread::sleep_for(4s);
    int second = bar_width(display, window);
    EXPECT_TRUE(screenshot(g_output + "/update_bar_2.png"));
    XCloseDisplay(display);

    // The bar is 2 px wide from its first tick, so less means it was not seen; a failed grab,
    // which gives -1, ends here too.
    EXPECT_GE(first, 2) << "the bar is on the screen";
    // About 19 px are expected, and asking for 10 leaves room for a slow machine.
    EXPECT_GE(second, first + 10) << "the bar grows: " << first << " px, then " << second << " px";
    // At 580 px in 120 s, 120 px would take about 25 s, far more than the waits above add up to.
    EXPECT_LT(second, 120) << "by time, not at once";
}

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so the program's name and three
    // arguments are what should remain.
    if (argc != 4) {
        fprintf(stderr, "usage: %s SIMDEV MMSCTL OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    g_simdev = argv[1];
    g_mmsctl = argv[2];
    g_output = argv[3];
    // The result is not looked at, because the call also fails when the folder is already there.
    mkdir(g_output.c_str(), 0755);
    return RUN_ALL_TESTS();
}
