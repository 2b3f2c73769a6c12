// The front sensor's register port of the simulated board.
#include "sim/fio_device.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "proto/fio_record.h"
#include "sim/sim_device.h"
#include "sim/sim_journal.h"

namespace {

int port;  // the one handle every open shares

void *open_port(const char *, int) { return &port; }

int close_port(void *) { return 0; }

// Whole records only, as the sensor's driver takes them.
ssize_t write_port(void *, const void *buf, size_t len)
{
    if (len != FIO_RECORD_SIZE) {
        errno = EINVAL;
        return -1;
    }
    fio_record_t record = fio_record_get(static_cast<const uint8_t *>(buf));
    sim_journal("fio: register 0x%04X value 0x%02X", record.reg, record.value);
    return static_cast<ssize_t>(len);
}

const sim_device_ops fio_ops = {open_port, close_port, nullptr, write_port, nullptr, nullptr, nullptr};

}  // namespace

void sim_fio_attach()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        if (sim_device_register(FIO_PATH, &fio_ops) != 0)
            fprintf(stderr, "fio: %s is already served\n", FIO_PATH);
    });
}
