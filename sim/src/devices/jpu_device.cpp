// The simulated JPEG unit: board memory behind /dev/mem, the clock behind
// /dev/clockctrl, and the unit acting on the register writes it sees.
#include "sim/jpu_device.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "jpu_sim.h"
#include "proto/jpu_regs.h"
#include "sim/sim_device.h"
#include "sim/sim_journal.h"
#include "sim/sim_root.h"

namespace {

constexpr const char *MODE_FILE = "/sim/jpu_mode";
// A word's index is its unit_mode_t value, so the two lists must keep the same order.
constexpr const char *MODES[] = {"ok", "timeout", "busy", "error"};
// Enough for a few encodes between two clears.
constexpr size_t MAX_KEPT_WRITES = 1 << 16;
enum unit_mode_t { MODE_OK, MODE_TIMEOUT, MODE_BUSY, MODE_ERROR };

// One unit serves all opens. The lock guards the bookkeeping; callers hold direct pointers into
// window and work through mmap_mem and can change those bytes without it.
struct unit_t {
    std::mutex lock;
    uint8_t *window = nullptr;  // JPU_REG_WINDOW bytes at JPU_REG_PHYS
    uint8_t *work = nullptr;    // JPU_WORK_SIZE bytes at JPU_WORK_PHYS
    bool clock_on = false;
    uint32_t status = 0;
    bool loading_quant = false;
    uint32_t quant_table = 0;
    int quant_count = 0;
    // The raw table words as they were written; describe_job turns them into divisors.
    uint32_t quant[3][64] = {};
    std::vector<std::pair<uint32_t, uint32_t>> writes;
};

// The buffers are page aligned, as mapped memory is expected to be, and zeroed so that registers
// start at 0. Running out of memory aborts, so other code needs no null check on them.
unit_t &unit()
{
    static unit_t u;
    static std::once_flag memory;
    std::call_once(memory, [] {
        u.window = static_cast<uint8_t *>(aligned_alloc(4096, JPU_REG_WINDOW));
        u.work = static_cast<uint8_t *>(aligned_alloc(4096, JPU_WORK_SIZE));
        if (!u.window || !u.work)
            abort();
        memset(u.window, 0, JPU_REG_WINDOW);
        memset(u.work, 0, JPU_WORK_SIZE);
    });
    return u;
}

uint32_t reg(unit_t &u, uint32_t offset)
{
    uint32_t value;
    memcpy(&value, u.window + offset, 4);
    return value;
}

void set_reg(unit_t &u, uint32_t offset, uint32_t value) { memcpy(u.window + offset, &value, 4); }

// Board memory of the work area at a physical address, or null when
// [phys, phys + len) is not all inside it.
uint8_t *work_at(unit_t &u, uint32_t phys, size_t len)
{
    // The length is compared with the room left instead of being added to phys, so a huge length
    // can't wrap round and pass.
    if (phys < JPU_WORK_PHYS || phys - JPU_WORK_PHYS > JPU_WORK_SIZE ||
        len > JPU_WORK_SIZE - (phys - JPU_WORK_PHYS))
        return nullptr;
    return u.work + (phys - JPU_WORK_PHYS);
}

// Called at each start, so a mode set between two encodes takes effect on the next. A missing
// file, an empty one and an unknown word all mean ok.
int read_mode()
{
    char path[512];
    if (sim_map_path(MODE_FILE, path, sizeof path) != 0)
        return MODE_OK;
    FILE *f = fopen(path, "r");
    if (!f)
        return MODE_OK;
    char word[16] = "";
    int got = fscanf(f, "%15s", word);
    fclose(f);
    for (int m = 0; got == 1 && m < static_cast<int>(std::size(MODES)); m++)
        if (strcmp(word, MODES[m]) == 0)
            return m;
    return MODE_OK;
}

// The job the registers describe; false when a plane lies outside the
// board's work memory.
bool describe_job(unit_t &u, jpu_sim_job_t &job)
{
    const uint32_t size = reg(u, JPU_REG_SIZE), blocks = reg(u, JPU_REG_BLOCKS);
    // Width sits in the upper 16 bits and height in the lower: 0x032001E0 is 800 x 480.
    job.width = static_cast<int>(size >> 16);
    job.height = static_cast<int>(size & 0xFFFF);
    job.components = static_cast<int>(blocks >> 12 & 0xF);
    job.format_code = static_cast<int>(reg(u, JPU_REG_FORMAT));
    job.restart_interval = static_cast<int>(reg(u, JPU_REG_RESTART));
    const uint32_t addr[3] = {reg(u, JPU_REG_Y), reg(u, JPU_REG_CB), reg(u, JPU_REG_CR)};
    const bool sub = job.format_code == 2;
    for (int i = 0; i < job.components; i++) {
        job.strides[i] = static_cast<int>(reg(u, i ? JPU_REG_C_STRIDE : JPU_REG_Y_STRIDE));
        // With format code 2 the planes after the first have half the rows, 240 for a height of
        // 480. Their width needs no such step, as the stride has its own register.
        size_t rows = static_cast<size_t>(i && sub ? job.height / 2 : job.height);
        job.planes[i] = work_at(u, addr[i], rows * static_cast<size_t>(job.strides[i]));
        if (!job.planes[i])
            return false;
        // The table words are reciprocals scaled by 2^19, while the encoder job takes divisors, so
        // each is inverted with rounding: 32768 gives (524288 + 16384) / 32768 = 16. A zero word
        // becomes 1, which avoids dividing by zero.
        for (int k = 0; k < 64; k++)
            job.quant[i][k] =
                static_cast<uint16_t>(u.quant[i][k] ? ((1u << 19) + u.quant[i][k] / 2) / u.quant[i][k] : 1);
    }
    // Turning and mirroring are not simulated.
    return (job.components == 1 || job.components == 3) && (reg(u, JPU_REG_ORIENT) & 15) == 0;
}

// The scan at the programmed scan start, as far as the output buffer goes.
uint32_t place_scan(unit_t &u, const uint8_t *scan, size_t len)
{
    const uint32_t start = reg(u, JPU_REG_SCAN_START), end = reg(u, JPU_REG_BUF_END);
    size_t room = end > start ? end - start : 0;
    // The whole output room must lie in work memory, not just the part this scan will fill. An end
    // at or before the start counts as no room.
    uint8_t *dst = work_at(u, start, room);
    if (!dst)
        return JPU_STATUS_ERROR;
    // A scan that is too long still fills the buffer, but the result is "full" and the write
    // pointer stays where it was.
    memcpy(dst, scan, len < room ? len : room);
    if (len > room)
        return JPU_STATUS_FULL;
    // Adds to what the register already holds, so the caller has to program the write pointer
    // before the start.
    set_reg(u, JPU_REG_BUF_WRITE, reg(u, JPU_REG_BUF_WRITE) + static_cast<uint32_t>(len));
    return JPU_STATUS_DONE;
}

// Runs under the lock taken by mem_written and finishes the encode before that call returns. Start
// and status are cleared first, so an ignored start leaves a status of 0 and a caller that polls
// it sees no completion.
void run_unit(unit_t &u)
{
    set_reg(u, JPU_REG_START, 0);
    u.status = 0;
    set_reg(u, JPU_REG_STATUS, 0);
    int mode = read_mode();
    if (!u.clock_on || mode == MODE_TIMEOUT) {
        sim_journal("jpu start ignored (%s)", u.clock_on ? "timeout" : "clock off");
        return;
    }
    // The result unless place_scan replaces it: "full" for busy mode, otherwise an error, which
    // also covers a job that can't be described and an encode that fails.
    uint32_t status = mode == MODE_BUSY ? JPU_STATUS_FULL : JPU_STATUS_ERROR;
    jpu_sim_job_t job{};
    uint8_t *scan = nullptr;
    size_t len = 0;
    // Done in the busy and error modes as well, so the journal line below has the picture size.
    const bool described = describe_job(u, job);
    if (mode == MODE_OK && described && jpu_sim_encode(job, &scan, &len))
        status = place_scan(u, scan, len);
    // scan is still null when no encode was run, which free accepts.
    free(scan);
    sim_journal("jpu encode %dx%d: %s %zu bytes", job.width, job.height,
                status == JPU_STATUS_DONE   ? "done"
                : status == JPU_STATUS_FULL ? "output full"
                                            : "error",
                len);
    u.status = status;
    set_reg(u, JPU_REG_STATUS, status);
}

// A control write selects the table from bits 6 and 7, restarts the count, and turns loading on
// when both low bits are set: 0x43 starts table 1. Each data write then fills the next entry.
// Words past the 64th, or for table 3, are ignored.
void quant_write(unit_t &u, uint32_t offset, uint32_t value)
{
    if (offset == JPU_REG_QMAT_CTRL) {
        u.loading_quant = (value & 3) == 3;
        u.quant_table = value >> 6 & 3;
        u.quant_count = 0;
    } else if (u.loading_quant && u.quant_table < 3 && u.quant_count < 64) {
        u.quant[u.quant_table][u.quant_count++] = value;
    }
}

// Acts on a register write but doesn't store the value in the window itself. Later reads through
// reg() take it from there, so the caller must have stored it.
void mem_written(void *, volatile uint32_t *reg_ptr, uint32_t value)
{
    unit_t &u = unit();
    const uint8_t *p = reinterpret_cast<const uint8_t *>(const_cast<uint32_t *>(reg_ptr));
    // Addresses outside the register window, such as the work area, have no effect on the unit.
    if (p < u.window || p >= u.window + JPU_REG_WINDOW)
        return;
    const uint32_t offset = static_cast<uint32_t>(p - u.window);
    std::lock_guard<std::mutex> hold(u.lock);
    // Once the list is full the earliest writes are kept and later ones go unrecorded, though they
    // are still acted on.
    if (u.writes.size() < MAX_KEPT_WRITES)
        u.writes.emplace_back(offset, value);
    if (offset == JPU_REG_STATUS) {
        u.status &= ~value;  // a status bit is cleared by writing it
        // Puts the remaining bits back in the window, where a reader would otherwise find the
        // value just written: status 5 with 4 written leaves 1.
        set_reg(u, JPU_REG_STATUS, u.status);
    } else if (offset == JPU_REG_QMAT_CTRL || offset == JPU_REG_QMAT_DATA) {
        quant_write(u, offset, value);
    } else if (offset == JPU_REG_START && value == 1) {
        run_unit(u);
    }
}

void *open_mem(const char *, int) { return &unit(); }

// Nothing to release, since each open returns the same static unit.
int close_node(void *) { return 0; }

// Hands out pointers into the unit's own buffers, so what the caller writes there is what run_unit
// reads. Registers can be mapped just from their first address, the work area from any offset
// inside it.
void *mmap_mem(void *, size_t len, int, int, off_t offset)
{
    unit_t &u = unit();
    const auto phys = static_cast<uint64_t>(offset);
    if (phys == JPU_REG_PHYS && len <= JPU_REG_WINDOW)
        return u.window;
    // Checked before the cast, because a larger address cut to 32 bits could land inside the work
    // area.
    if (phys <= UINT32_MAX)
        if (uint8_t *p = work_at(u, static_cast<uint32_t>(phys), len))
            return p;
    errno = EINVAL;
    return MAP_FAILED;
}

// Board memory stays; only its own addresses are known here.
int munmap_mem(void *, void *addr, size_t)
{
    unit_t &u = unit();
    const uint8_t *p = static_cast<const uint8_t *>(addr);
    bool ours =
        (p >= u.window && p < u.window + JPU_REG_WINDOW) || (p >= u.work && p < u.work + JPU_WORK_SIZE);
    return ours ? 0 : -1;
}

// The clock has to be on before a start is written: run_unit ignores the start otherwise.
int ioctl_clock(void *, unsigned long request, void *)
{
    if (request != JPU_CLOCK_ON && request != JPU_CLOCK_OFF) {
        errno = ENOTTY;
        return -1;
    }
    unit_t &u = unit();
    std::lock_guard<std::mutex> hold(u.lock);
    u.clock_on = request == JPU_CLOCK_ON;
    sim_journal("clockctrl jpu clock %s", u.clock_on ? "on" : "off");
    return 0;
}

void *open_clock(const char *, int) { return &unit(); }

const sim_device_ops mem_ops = {open_mem, close_node, nullptr,    nullptr,
                                nullptr,  mmap_mem,   munmap_mem, mem_written};
const sim_device_ops clock_ops = {open_clock,  close_node, nullptr, nullptr,
                                  ioctl_clock, nullptr,    nullptr, nullptr};

}  // namespace

void sim_jpu_attach()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        // If /dev/mem is refused, the clock device isn't tried, and the one message covers both
        // cases.
        if (sim_device_register("/dev/mem", &mem_ops) != 0 ||
            sim_device_register("/dev/clockctrl", &clock_ops) != 0)
            fprintf(stderr, "jpu: /dev/mem or /dev/clockctrl is already served\n");
    });
}

// Sets the mode by a file that read_mode looks up at the next start. Unknown words are refused
// before the file is touched.
bool sim_jpu_set_mode(const char *mode)
{
    int found = -1;
    for (int m = 0; m < static_cast<int>(std::size(MODES)); m++)
        if (strcmp(mode, MODES[m]) == 0)
            found = m;
    char path[512];
    if (found < 0 || sim_map_path(MODE_FILE, path, sizeof path) != 0)
        return false;
    // Ok is stored as no file at all, which read_mode takes as its default, so a file that is
    // already gone is a success.
    if (found == MODE_OK)
        return unlink(path) == 0 || errno == ENOENT;
    FILE *f = fopen(path, "w");
    if (!f)
        return false;
    fprintf(f, "%s\n", mode);
    return fclose(f) == 0;
}

// Returns a copy of offset and value pairs in the order written, counted from the last clear.
std::vector<std::pair<uint32_t, uint32_t>> sim_jpu_writes()
{
    std::lock_guard<std::mutex> hold(unit().lock);
    return unit().writes;
}

void sim_jpu_clear_writes()
{
    std::lock_guard<std::mutex> hold(unit().lock);
    unit().writes.clear();
}

bool sim_jpu_clock_on()
{
    std::lock_guard<std::mutex> hold(unit().lock);
    return unit().clock_on;
}
