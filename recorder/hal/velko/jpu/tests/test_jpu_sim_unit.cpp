// The library against the simulated unit on the board's /dev/mem: the
// register writes in their order, a real JPEG out of header and scan, and
// the unit's time-out, busy and error knobs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hal/velko/jpu/jpu_enc.h"
#include "jpeg_decode.h"
#include "platform/platform.h"
#include "proto/jpu_regs.h"
#include "sim/jpu_device.h"

namespace {

// Runs the encoder library against a simulated unit reached through the platform layer, as the
// board's registers and work memory would be. The fixture maps both, switches the unit's clock on
// and draws a source picture; a test then initialises the library, encodes and looks at the logged
// register writes, the decoded JPEG or the result code. The unit's mode, its write log and the
// round counter are shared by the whole process, so set-up and tear-down bring them back to a
// known state.
constexpr int W = 64, H = 48;
// The output buffer lies in the same mapping as the source planes, directly behind the space
// reserved for them.
constexpr uint32_t OUT_OFFSET = JPU_WORK_SOURCE_SIZE;
constexpr uint32_t OUT_SIZE = 64 * 1024;

// The wait callback takes no argument, so its count has to live outside the fixture.
int &wait_rounds()
{
    static int rounds = 0;
    return rounds;
}

// As the recorder's hardware layer: answers at once, and gives up after a
// number of rounds.
int wait_limited() { return ++wait_rounds() > 100000 ? JPU_RET_TIMEOUT : 1; }

// Gives each test its own simulator directory and fresh mappings of the register window and the
// work memory.
struct JpuSim : ::testing::Test {
    std::string root;
    int mem = -1, clock = -1;
    volatile void *window = nullptr;
    uint8_t *work = nullptr;
    jpu_handle_t *handle = nullptr;

    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
        char pattern[] = "/tmp/jpu_sim_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        setenv("SIM_ROOT", root.c_str(), 1);
        ASSERT_EQ(system(("mkdir -p " + root + "/sim").c_str()), 0);
        ASSERT_EQ(platform_select("sim"), 0);
        mem = plat_open("/dev/mem", O_RDWR | O_NONBLOCK);
        ASSERT_GE(mem, 0);
        window = plat_mmap(nullptr, JPU_REG_WINDOW, PROT_READ | PROT_WRITE, MAP_SHARED, mem, JPU_REG_PHYS);
        void *w = plat_mmap(nullptr, JPU_WORK_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, mem, JPU_WORK_PHYS);
        ASSERT_NE(window, MAP_FAILED);
        ASSERT_NE(w, MAP_FAILED);
        work = static_cast<uint8_t *>(w);
        clock = plat_open("/dev/clockctrl", O_WRONLY);
        ASSERT_GE(clock, 0);
        // The unit needs its clock: without it no frame ends and an encode runs into the time-out.
        ASSERT_EQ(plat_ioctl(clock, JPU_CLOCK_ON, nullptr), 0);
        draw_picture();
        wait_rounds() = 0;
        // Empties the log last, so that a test finds only the writes made after set-up.
        sim_jpu_clear_writes();
    }

    void TearDown() override
    {
        // KnobsOfTheUnit changes the mode, which would otherwise carry over into the next test.
        sim_jpu_set_mode("ok");
        plat_ioctl(clock, JPU_CLOCK_OFF, nullptr);
        plat_close(clock);
        plat_close(mem);
        ASSERT_EQ(system(("rm -rf " + root).c_str()), 0);
    }

    // Left half dark, right half bright; blue-ish chroma at the top,
    // red-ish at the bottom.
    void draw_picture()
    {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                work[y * W + x] = x < W / 2 ? 40 : 200;
        for (int y = 0; y < H / 2; y++)
            for (int x = 0; x < W / 2; x++) {
                // The Cb plane follows the W * H = 3,072 luma bytes and the Cr plane follows 768
                // bytes later, at 3,840. Each chroma row is 32 bytes, and the colours change at
                // chroma row 12, which is picture row 24.
                work[W * H + y * W / 2 + x] = y < H / 4 ? 200 : 60;
                work[W * H * 5 / 4 + y * W / 2 + x] = y < H / 4 ? 60 : 200;
            }
    }

    int init(int format = JPU_FORMAT_420)
    {
        jpu_init_param_t p{};
        p.reg_base = window;
        p.format = format;
        p.width = W;
        p.height = H;
        // The physical and the mapped address carry the same offset, so both name the same buffer.
        p.out_phys = JPU_WORK_PHYS + OUT_OFFSET;
        p.out_virt = work + OUT_OFFSET;
        p.out_size = OUT_SIZE;
        p.copy = memcpy;
        p.fill = memset;
        p.wait = wait_limited;
        return QV_JPU_ENC(JPU_ENC_INIT, &handle, &p, nullptr);
    }

    int encode(jpu_output_t *out)
    {
        // Fill bytes between the header and the scan, as the snapshot path
        // leaves them.
        memset(work + OUT_OFFSET, 0xFF, JPU_HEADER_SPACE);
        // The unit gets physical addresses of the three planes and of the output, while the
        // library writes the header through the mapped address.
        jpu_frame_param_t f{JPU_WORK_PHYS,
                            JPU_WORK_PHYS + W * H,
                            JPU_WORK_PHYS + W * H * 5 / 4,
                            JPU_WORK_PHYS + OUT_OFFSET,
                            work + OUT_OFFSET,
                            OUT_SIZE};
        return QV_JPU_ENC(JPU_ENC_ENCODE, &handle, &f, out);
    }
};

}  // namespace

TEST_F(JpuSim, RegistersAreWrittenInTheUnitsOrder)
{
    ASSERT_EQ(init(), 0);
    jpu_output_t out{};
    ASSERT_EQ(encode(&out), 0);
    const auto writes = sim_jpu_writes();
    const uint32_t start = JPU_WORK_PHYS + OUT_OFFSET;
    // Pairs of register offset and value, up to the write that opens the Huffman load. The scan is
    // placed 600 bytes into the buffer, which leaves the header its room.
    const std::vector<std::pair<uint32_t, uint32_t>> head = {
        {0x20C, start},  // at open
        {0x230, start + 600},
        {0x208, start + OUT_SIZE},
        {0x20C, start},
        {0x210, start},
        {0x22C, 0},
        {0x21C, 64},
        {0x214, start},
        {0x218, 0},
        {0x110, 0},
        {0x114, 0},
        {0x140, 0},
        {0x144, 127},
        {0x148, 64},
        {0x14C, 64},
        {0x10, 24},
        {0x18, 0x63A55},
        {0x20, 0},
        {0x30, 0},
        {0xB0, 0},
        {0x228, 1},
        {0x2C, 2},
        {0x80, 3},
    };
    // Guards the indexing below against a log that is too short.
    ASSERT_GT(writes.size(), head.size());
    for (size_t i = 0; i < head.size(); i++) {
        EXPECT_EQ(writes[i].first, head[i].first) << "write " << i;
        EXPECT_EQ(writes[i].second, head[i].second) << "write " << i;
    }
    // Huffman words: AC 0, AC 1 (256 symbols each), DC 0, DC 1 (16 each).
    size_t at = head.size();
    for (size_t i = 0; i < 2 * 256 + 2 * 16; i++)
        ASSERT_EQ(writes[at + i].first, 0x88u) << i;
    // A word holds the code length less one in its upper half and the code in its lower half: 1010
    // has 4 bits and gives 3 and 0xA. The run of 16 has 11 bits, hence 0xA and 0x7F9.
    EXPECT_EQ(writes[at + 0].second, 0x3000Au) << "AC 0 end of block: 1010";
    EXPECT_EQ(writes[at + 1].second, 0x10000u) << "AC 0 symbol 1: 00";
    EXPECT_EQ(writes[at + 0xF0].second, 0xA07F9u) << "AC 0 run of 16: 11111111001";
    EXPECT_EQ(writes[at + 256 + 0].second, 0x10000u) << "AC 1 end of block: 00";
    EXPECT_EQ(writes[at + 512 + 0].second, 0x10000u) << "DC 0 size 0: 00";
    EXPECT_EQ(writes[at + 512 + 11].second, 0x801FEu) << "DC 0 size 11: 111111110";
    // A symbol without a code still gets its write, with the value 0, so the number of writes does
    // not depend on the table.
    EXPECT_EQ(writes[at + 512 + 12].second, 0u) << "DC 0 has no size 12";
    EXPECT_EQ(writes[at + 528 + 0].second, 0x10000u) << "DC 1 size 0: 00";
    // 2 * 256 + 2 * 16 = 544 Huffman words; the next write ends the load that the last head write
    // began.
    at += 544;
    EXPECT_EQ(writes[at], std::make_pair(0x80u, 0u));
    at++;
    // Each table takes 66 writes: one to open it, 64 coefficients and one to close it. The table
    // number sits from bit 6 up, so the opening values are 0x03, 0x43 and 0x83.
    for (uint32_t table = 0; table < 3; table++) {
        EXPECT_EQ(writes[at], std::make_pair(0x90u, 0x03u | table << 6));
        for (size_t k = 0; k < 64; k++)
            ASSERT_EQ(writes[at + 1 + k].first, 0x98u);
        EXPECT_EQ(writes[at + 65], std::make_pair(0x90u, table << 6));
        at += 66;
    }
    // The unit multiplies instead of dividing, so a quantiser is loaded as 2^19 divided by it,
    // rounded down: 87,381 for 6 and 74,898 for 7. The index goes back to the first table and
    // skips its opening write.
    EXPECT_EQ(writes[at - 66 * 3 + 1].second, (1u << 19) / 6) << "luma DC quantiser 6";
    EXPECT_EQ(writes[at - 66 * 2 + 1].second, (1u << 19) / 7) << "chroma DC quantiser 7";
    const std::vector<std::pair<uint32_t, uint32_t>> tail = {
        {0x14, 48 | 64 << 16},
        {0x1C, 16},
        {0x34, JPU_WORK_PHYS},
        {0x38, JPU_WORK_PHYS + W * H},
        {0x3C, JPU_WORK_PHYS + W * H * 5 / 4},
        {0x64, 64},
        {0x68, 32},
        {0x0, 1},
    };
    // The start register comes last, when sizes, plane addresses and strides are all in place.
    for (size_t i = 0; i < tail.size(); i++) {
        EXPECT_EQ(writes[at + i].first, tail[i].first) << "tail write " << i;
        EXPECT_EQ(writes[at + i].second, tail[i].second) << "tail write " << i;
    }
    at += tail.size();
    ASSERT_EQ(writes.size(), at + 2) << "status cleared, then 0x238";
    EXPECT_EQ(writes[at], std::make_pair(0x4u, JPU_STATUS_DONE));
    EXPECT_EQ(writes[at + 1], std::make_pair(0x238u, 0u));
}

TEST_F(JpuSim, HeaderAndScanMakeTheEncodedPicture)
{
    for (int format : {JPU_FORMAT_420, JPU_FORMAT_GREY}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(init(format), 0);
        jpu_output_t out{};
        ASSERT_EQ(encode(&out), 0);
        EXPECT_EQ(out.out_virt, work + OUT_OFFSET);
        // Checked before the end marker is read, since that index is counted back from the size.
        ASSERT_GT(out.size, JPU_HEADER_SPACE + 20);
        EXPECT_EQ(out.out_virt[600], 0xFF);
        EXPECT_EQ(out.out_virt[601], 0xDA) << "the scan starts at 600";
        EXPECT_EQ(out.out_virt[out.size - 2], 0xFF);
        EXPECT_EQ(out.out_virt[out.size - 1], 0xD9);
        // The header ends at 597, or at 306 for grey. The 0xFF bytes from there to 600 count as
        // fill in front of the scan's marker, so the decoder must accept them without a warning.
        const decoded_jpeg d = decode_jpeg(out.out_virt, out.size, JCS_RGB);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.warnings, 0);
        EXPECT_EQ(d.width, W);
        EXPECT_EQ(d.height, H);
        EXPECT_EQ(d.components, format == JPU_FORMAT_GREY ? 1 : 3);
        auto px = [&d](int x, int y, int c) { return static_cast<int>(d.at(x, y)[c]); };
        // Rows 20 and 28 lie on either side of the colour change. Chroma moves green by about +24
        // above and -28 below, so the sum stays near twice the luma: about 76 for 2 * 40.
        EXPECT_NEAR(px(8, 20, 1) + px(8, 28, 1), 2 * 40, 30) << "dark left half";
        EXPECT_NEAR(px(56, 20, 1) + px(56, 28, 1), 2 * 200, 60) << "bright right half";
        if (format == JPU_FORMAT_420) {
            EXPECT_GT(px(8, 4, 2), px(8, 4, 0) + 40) << "blue above";
            EXPECT_GT(px(8, 44, 0), px(8, 44, 2) + 40) << "red below";
        }
        EXPECT_EQ(QV_JPU_ENC(JPU_ENC_CLOSE, &handle, nullptr, nullptr), 0);
    }
}

TEST_F(JpuSim, KnobsOfTheUnit)
{
    // No case closes its instance, so each init also has to recover from the end before it. The
    // last case shows that the unit works again after all the failures.
    struct {
        const char *mode;
        bool clock;
        int result;
    } cases[] = {
        {"timeout", true, JPU_RET_TIMEOUT},
        {"ok", false, JPU_RET_TIMEOUT},  // a unit without its clock never ends
        {"busy", true, JPU_RET_FAILURE},
        {"error", true, JPU_RET_WRONG_CALL_SEQUENCE},
        {"ok", true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.clock ? "" : ", clock off"));
        ASSERT_TRUE(sim_jpu_set_mode(c.mode));
        // Set in each case, because the second one leaves the clock off.
        ASSERT_EQ(plat_ioctl(clock, c.clock ? JPU_CLOCK_ON : JPU_CLOCK_OFF, nullptr), 0);
        EXPECT_EQ(sim_jpu_clock_on(), c.clock);
        // The limit of 100,000 rounds counts across encodes, so a case after a time-out would give
        // up at once without this.
        wait_rounds() = 0;
        ASSERT_EQ(init(), 0);
        jpu_output_t out{};
        EXPECT_EQ(encode(&out), c.result);
    }
    EXPECT_FALSE(sim_jpu_set_mode("slow"));
}
