// Pushes units of 1 KB to 512 KB through the data queue ring and pops them
// with 1, 3 and 10 readers, printing the queue's throughput next to plain
// memcpy of the same bytes.  A program to run by hand, not a test.
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "encoder/encoder.data_queue.h"
#include "proto/queue_ring.h"
#include "hal/velko/hal_encoder.h"
#include "platform/platform.h"
#include "sim/vpu_device.h"

namespace {

using bench_clock = std::chrono::steady_clock;

double mib_per_sec(double bytes, bench_clock::duration d)
{
    double sec = std::chrono::duration<double>(d).count();
    return sec > 0 ? bytes / sec / (1024.0 * 1024.0) : 0;
}

// Fills the ring with count I-frame units of size bytes (header included).
void fill(const dq_layout_t &ring, uint32_t size, uint32_t count, const std::vector<uint8_t> &payload)
{
    fsh_t f{};
    f.startcode = FSH_STARTCODE;
    f.codectype = FSH_CODEC_VIDEO;
    f.vop = FSH_VOP_I;
    f.vl = size - FSH_SIZE;
    f.len = size;
    uint8_t header[FSH_SIZE];
    for (uint32_t i = 0; i < count; i++) {
        f.seqnum = static_cast<uint8_t>(i);
        fsh_encode(&f, header);
        dq_unit_parts_t parts{{header, payload.data(), nullptr}, {FSH_SIZE, f.vl, 0}, 1, 0};
        dq_producer_push(ring, parts);
    }
}

void pop_all(int reader, uint32_t count, uint64_t *checksum)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t *unit = nullptr;
        uint32_t size = data_queue_pop(reader, &unit);
        if (size == 0)
            break;
        sum += unit[size - 1];  // the consumer reads the unit in place
        sum += static_cast<uint64_t>(data_queue_pop_still_valid(reader));
    }
    *checksum = sum;
}

void run_case(const dq_layout_t &ring, uint32_t size, int readers)
{
    uint32_t count = (DQ_END_OFFSET / 2) / size;
    if (count > DQ_QUNIT_COUNT - 100)
        count = DQ_QUNIT_COUNT - 100;
    std::vector<uint8_t> payload(size, 0x5A);
    std::vector<uint8_t> target(size);
    sim_vpu_reset_ring();

    auto t0 = bench_clock::now();
    fill(ring, size, count, payload);
    auto push_time = bench_clock::now() - t0;

    std::vector<int> ids;
    for (int r = 0; r < readers; r++) {
        ids.push_back(data_queue_pop_open(1));
        data_queue_peek_iframe_time(ids.back());  // re-initialise now, not inside the timed pops
    }
    std::vector<uint64_t> sums(static_cast<size_t>(readers));
    std::vector<std::thread> threads;
    t0 = bench_clock::now();
    for (int r = 0; r < readers; r++)
        threads.emplace_back(pop_all, ids[static_cast<size_t>(r)], count, &sums[static_cast<size_t>(r)]);
    for (std::thread &t : threads)
        t.join();
    auto pop_time = bench_clock::now() - t0;
    for (int id : ids)
        data_queue_pop_close(id);

    // memcpy of the same bytes out of the ring, as a copying reader would.
    t0 = bench_clock::now();
    for (int r = 0; r < readers; r++)
        for (uint32_t i = 0; i < count; i++)
            memcpy(target.data(), ring.base + dq_qunit_get(ring, i, DQU_DATA_OFFSET), size);
    auto copy_time = bench_clock::now() - t0;

    double bytes = static_cast<double>(size) * count;
    printf("%7u B x %5u units, %2d readers: push %8.0f MiB/s | pop %10.0f MiB/s (all readers) | memcpy %8.0f "
           "MiB/s "
           "| pop/memcpy %6.1f | check %llu\n",
           size, count, readers, mib_per_sec(bytes, push_time), mib_per_sec(bytes * readers, pop_time),
           mib_per_sec(bytes * readers, copy_time),
           mib_per_sec(bytes * readers, pop_time) / mib_per_sec(bytes * readers, copy_time),
           static_cast<unsigned long long>(sums[0] + target[0]));
}

}  // namespace

int main()
{
    platform_select("sim");
    sim_vpu_set_payload_mode(true);
    // A pre-buffer larger than the ring, so every reader starts at the oldest unit.
    data_queue_set_audio_units(static_cast<int>(DQ_QUNIT_COUNT));
    if (hal_encoder_open() != 0)
        return 1;
    void *map = plat_mmap(nullptr, DQ_MAP_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, hal_encoder_fd(), 0);
    if (map == MAP_FAILED || data_queue_init(0, hal_encoder_fd(), 5) != 1)
        return 1;
    // Long after the last mode change, so the event reader gets its full pre-buffer too.
    for (int i = 0; i < 10; i++)
        data_queue_elapse_step(DQ_SYSTEM_MODE_NORMAL);
    dq_layout_t ring = dq_main_layout(static_cast<uint8_t *>(map));
    const uint32_t sizes[] = {1024, 4096, 16384, 65536, 131072, 262144, 524288};
    const int reader_counts[] = {1, 3, 10};
    for (int readers : reader_counts)
        for (uint32_t size : sizes)
            run_case(ring, size, readers);
    data_queue_close();
    return 0;
}
