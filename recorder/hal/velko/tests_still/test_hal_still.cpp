// The still path on the simulated board: the capture driver's still
// request into the display mux's still-image area, the JPEG unit on the
// board's register window, and the snapshot file on the card.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hal/velko/hal_capture.h"
#include "hal/velko/hal_snapshot.h"
#include "hal/velko/jpu/jpu_enc.h"
#include "jpeg_decode.h"
#include "platform/platform.h"
#include "proto/jpu_regs.h"
#include "sim/card_device.h"
#include "sim/jpu_device.h"
#include "sim/qv_mux_device.h"
#include "sim/sim_board.h"

namespace {

constexpr int W = 1280, H = 720;

// A missing file gives an empty string, so the comparison or the decode in the test fails with a
// message instead of the read crashing.
std::string read_host(const std::string &path)
{
    std::string data;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    fclose(f);
    return data;
}

// The board, the open capture layer and the running stream 0 are shared by the whole suite; what a
// test changes on the JPEG unit or the card has to be undone for the next one.
class StillPath : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/hal_still_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root() = pattern;
        setenv("SIM_ROOT", root().c_str(), 1);
        ASSERT_EQ(system(("mkdir -p " + root() + "/sim " + root() + "/mnt/SD0/snapshot").c_str()), 0);
        ASSERT_EQ(platform_select("sim"), 0);
        sim_board_attach();
        // The mux device is attached before the init, because opening stream 0 also opens the mux
        // and maps its still-image area. Stream 0 is then started so that a still has a source.
        ASSERT_EQ(sim_qv_mux_attach(800, 480, 0), 0);
        encoder_param_t table[ENCODER_PARAM_ROWS] = {};
        for (encoder_param_t &row : table) {
            row.width = W;
            row.height = H;
        }
        ASSERT_EQ(hal_capture_init(2, table), 0);
        ASSERT_EQ(hal_capture_start(0), 0);
    }

    static void TearDownTestSuite()
    {
        hal_snapshot_deinit();
        hal_capture_close_all();
        sim_qv_mux_detach();
        ASSERT_EQ(system(("rm -rf " + root()).c_str()), 0);
    }

    // Runs also when an ASSERT ends a test early, so a failing unit or a full card does not leak
    // into later tests.
    void TearDown() override
    {
        sim_jpu_set_mode("ok");
        sim_card_set_full(false);
    }

    static std::string &root()
    {
        static std::string r;
        return r;
    }

    // The still code works with device paths such as /mnt/SD0/snapshot; the test has to look for
    // the same file below the temporary root.
    static std::string host(const std::string &device_path) { return root() + device_path; }

    static std::string written(time_t taken, int ch)
    {
        char path[128];
        hal_snapshot_file_name(ch, taken, path, sizeof path);
        return path;
    }

    // What the encoder handed on instead of writing a file.
    static std::string &kept()
    {
        static std::string file;
        return file;
    }

    // Takes the place of the file writer: the JPEG bytes are copied, so they can be decoded after
    // the encode has returned. The 0 tells the encoder that the data was taken.
    static int keep(int, time_t, const uint8_t *data, int length)
    {
        kept().assign(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
        return 0;
    }

    // The encode of a picture already in the unit's work memory.
    static int encode(snapshot_image_t image, uint8_t *out_virt = nullptr)
    {
        // The open is repeated for each encode because a failed one releases the register window
        // and the work memory.
        if (hal_snapshot_open() != 0)
            return -100;
        uint8_t *work = hal_snapshot_work();
        // Emptied first, so that a picture from an earlier encode cannot pass for the result of
        // this one.
        kept().clear();
        // The source lies at the start of the work memory and the output follows it after
        // JPU_WORK_SOURCE_SIZE bytes, at the same offset in the physical and the virtual address.
        // Passing out_virt moves just the virtual one, which is how a test sets up an output that
        // lies over the source.
        return enc_test(0, &image, JPU_WORK_PHYS, JPU_WORK_PHYS + JPU_WORK_SOURCE_SIZE,
                        out_virt ? out_virt : work + JPU_WORK_SOURCE_SIZE, keep);
    }
};

// A picture the unit accepts: 320x240, divisor 10, planes of the same size. The refusal cases vary
// from it.
const snapshot_image_t PICTURE = {320, 240, 10, 0, 0, 0, 0, 320, 240, 0};

}  // namespace

TEST_F(StillPath, TakeStillWritesTheCameraPictureAsAJpegFile)
{
    ASSERT_EQ(hal_snapshot_take_still(0, W, H), 0);
    // The name is built from the time the snapshot code recorded for this capture, not from the
    // clock now, so a second boundary cannot break the test.
    const std::string path = written(hal_snapshot_time(), 0);
    EXPECT_EQ(path.rfind("/mnt/SD0/snapshot/ch0_0000_", 0), 0u) << path;
    EXPECT_NE(access(host(path).c_str(), F_OK), -1) << path;
    // The data is written under a .part name first; after success that name must be gone.
    EXPECT_EQ(access((host(path) + ".part").c_str(), F_OK), -1);
    const std::string file = read_host(host(path));
    const decoded_jpeg d = decode_jpeg(file.data(), file.size(), JCS_YCbCr);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.warnings, 0);
    ASSERT_EQ(d.width, W);
    ASSERT_EQ(d.height, H);
    // The camera's eight bars, below the labels and the box: luma rises by
    // 26 a bar; Cb and Cr step through their four levels.
    for (int bar = 0; bar < 8; bar++) {
        SCOPED_TRACE(bar);
        // Samples the middle of each 160-pixel bar: bar 3 is read at x = 3 * 160 + 80 = 560.
        const uint8_t *px = d.at(bar * (W / 8) + W / 16, 650);
        // For bar 3 the expected values are luma 16 + 78 = 94, Cb 64 + 120 = 184 and Cr 200 - 40 *
        // 1 = 160. The margins leave room for the loss of JPEG coding.
        EXPECT_NEAR(px[0], 16 + 26 * bar, 10);
        EXPECT_NEAR(px[1], 64 + 40 * (bar % 4), 12);
        EXPECT_NEAR(px[2], 200 - 40 * ((bar + 2) % 4), 12);
    }
}

TEST_F(StillPath, CaptureWithoutAFreshCopyGivesNoBuffer)
{
    // This first capture must succeed, so that the buffer really holds an older picture when the
    // next one fails.
    struct mux_rect_pair whole = {{0, 0, W, H}, {0, 0, W, H}};
    ASSERT_NE(hal_snapshot_capture(0, &whole), nullptr);
    // A size the mux cannot copy: its done bit never comes, and the older
    // picture in the buffer is not handed out.
    struct mux_rect_pair too_big = {{0, 0, W, H}, {0, 0, 4000, 4000}};
    EXPECT_EQ(hal_snapshot_capture(0, &too_big), nullptr);
    EXPECT_EQ(hal_snapshot_capture(1, &whole), nullptr) << "stream 1 is not streaming";
    // The streams are numbered 0 to 3, so 4 is out of range.
    EXPECT_EQ(hal_snapshot_capture(4, &whole), nullptr);
    EXPECT_EQ(hal_snapshot_capture_channel(1, &whole, &whole), -1);
}

TEST_F(StillPath, PicturesTheUnitCannotTakeAreRefusedBeforeItStarts)
{
    ASSERT_EQ(hal_snapshot_open(), 0);
    // Each picture breaks one condition: 1000 is not a multiple of 16, planes of 336 do not match
    // a width of 320, and a height of 248 exceeds planes of 240.
    struct {
        const char *name;
        snapshot_image_t image;
        bool output_outside;
    } cases[] = {
        {"no divisor", {320, 240, 0, 0, 0, 0, 0, 320, 240, 0}, false},
        {"width not a whole MCU", {1000, 240, 10, 0, 0, 0, 0, 1000, 240, 0}, false},
        {"planes wider than the picture", {320, 240, 10, 0, 0, 0, 0, 336, 240, 0}, false},
        {"taller than its planes", {320, 248, 10, 0, 0, 0, 0, 320, 240, 0}, false},
        {"larger than the still-image area", {1920, 1440, 10, 0, 0, 0, 0, 1920, 1440, 0}, false},
        {"output buffer larger than the memory", {320, 240, 1, 0, 0, 0, 0, 320, 240, 0}, false},
        {"output buffer over the source", PICTURE, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the empty list afterwards shows that no register was written
        // between the open and the refusal.
        sim_jpu_clear_writes();
        EXPECT_EQ(encode(c.image, c.output_outside ? hal_snapshot_work() : nullptr), JPU_RET_INVALID_PARAM);
        EXPECT_TRUE(sim_jpu_writes().empty()) << "the unit was programmed";
    }
}

TEST_F(StillPath, AFailedEncodeReleasesTheUnitAndTheNextOneWorks)
{
    // The simulated unit is made to fail in three ways, and each has its own result code.
    struct {
        const char *mode;
        int result;
    } cases[] = {
        {"timeout", JPU_RET_TIMEOUT},
        {"busy", JPU_RET_FAILURE},
        {"error", JPU_RET_WRONG_CALL_SEQUENCE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(sim_jpu_set_mode(c.mode));
        EXPECT_EQ(encode(PICTURE), c.result);
        EXPECT_EQ(hal_snapshot_work(), nullptr) << "window and memory released";
        EXPECT_FALSE(sim_jpu_clock_on());
        ASSERT_TRUE(sim_jpu_set_mode("ok"));
        // The second encode has to open everything anew. A lock or a handle left over from the
        // failed run would make it fail here.
        EXPECT_EQ(encode(PICTURE), 0) << "not busy, not a closed handle";
        const decoded_jpeg d = decode_jpeg(kept().data(), kept().size(), JCS_YCbCr);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.width, PICTURE.width);
    }
}

TEST_F(StillPath, FileIsNamedAfterTheCaptureTimeAndWrittenWholeOrNotAtAll)
{
    // Starts and ends with the JPEG markers FF D8 and FF D9, but is no real picture: the writer
    // stores the bytes as they come.
    const uint8_t data[] = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
    // 2014-03-15 10:20:30 and 2026-12-31 23:59:59 UTC.
    struct {
        int channel;
        time_t taken;
        const char *name;
    } cases[] = {
        {1, 1394878830, "/mnt/SD0/snapshot/ch1_0000_20140315_102030_000_0_S.jpg"},
        {0, 1798761599, "/mnt/SD0/snapshot/ch0_0000_20261231_235959_000_0_S.jpg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.taken, c.channel), c.name);
        ASSERT_EQ(hal_snapshot_write_file(c.channel, c.taken, data, sizeof data), 0);
        EXPECT_EQ(read_host(host(c.name)), std::string(reinterpret_cast<const char *>(data), sizeof data));
        EXPECT_EQ(access((host(c.name) + ".part").c_str(), F_OK), -1);
    }
    // A time of 0 stands for no capture and is refused, as no name can be made from it.
    EXPECT_EQ(hal_snapshot_write_file(0, 0, data, sizeof data), -1) << "without a time";

    ASSERT_EQ(sim_card_set_full(true), 0);
    // One second after the first case, so the name is new and a file found under it could come
    // from this write alone.
    const time_t later = 1394878831;
    EXPECT_EQ(hal_snapshot_write_file(0, later, data, sizeof data), -1);
    EXPECT_EQ(access(host(written(later, 0)).c_str(), F_OK), -1) << "no file of a short write";
    EXPECT_EQ(access((host(written(later, 0)) + ".part").c_str(), F_OK), -1);
}
