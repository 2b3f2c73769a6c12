// The one seam between the programs and the device: device nodes, paths,
// shell commands, SysV IPC and the clock.  Module code calls these with the
// device's own paths, request numbers and records; which backend serves
// them (the real kernel or the simulated board) is known only in here.
#pragma once

#include <sys/ipc.h>
#include <sys/time.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// One backend.  A null entry is an unsupported operation: the call fails
// with ENOSYS.
struct platform_ops {
    const char *name;
    int (*open)(const char *path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void *buf, size_t len);
    ssize_t (*write)(int fd, const void *buf, size_t len);
    int (*ioctl)(int fd, unsigned long request, void *arg);
    void *(*mmap)(void *addr, size_t len, int prot, int flags, int fd, off_t offset);
    int (*munmap)(void *addr, size_t len);
    // A 32-bit store into a mapped register window; null is a plain store.
    void (*reg_write32)(volatile uint32_t *reg, uint32_t value);
    // Writes the host path for a device path into out; -1 (errno set) when
    // the path is refused or does not fit.
    int (*map_path)(const char *path, char *out, size_t out_len);
    // Opens a file as fopen() does (the path is a device path).
    FILE *(*fopen)(const char *path, const char *mode);
    // Runs a shell command line; the result is that of system().
    int (*shell)(const char *command);
    FILE *(*popen)(const char *command, const char *mode);
    int (*pclose)(FILE *stream);
    // Maps one of the system's SysV IPC keys to the key used on this host.
    key_t (*ipc_key)(key_t key);
    int (*clock_gettime)(clockid_t clock, struct timespec *ts);
    int (*set_wall_clock)(const struct timespec *ts);
    // Arms a timerfd made on CLOCK_REALTIME, as timerfd_settime() without
    // the old value; an absolute time is one of the board's wall clock.
    int (*timerfd_settime)(int fd, int flags, const struct itimerspec *value);
    // 1 once the board has acted on a power-off or reset frame from the
    // micro controller's line.  A real board never says so (its power
    // just goes): null there.
    int (*board_dark)(void);
    // 1 when SIGINT and SIGTERM come from the person running the board and
    // ask the programs for an orderly end; null where they are faults.
    int (*orderly_stop_signals)(void);
    // Starts the program argv[0] (a device path) with argv, without a
    // shell, its standard output on out_fd (-1: the caller's own); the
    // child's pid for waitpid(), or -1 (errno set) when it could not be
    // started (ENOENT: no such program).
    pid_t (*spawn)(const char *const argv[], int out_fd);
};

// The device backend is built in; a backend library linked into the
// program registers its row while the program starts (0, or -1 with errno
// EEXIST for a name already taken).
extern const platform_ops platform_device_ops;
int platform_register(const platform_ops *ops);

// Backend selection: the build's default ("sim" in sim builds, else
// "device") unless one is picked by name (tests pick "sim"); returns 0, or
// -1 for a name no linked backend has.  A program without its default
// backend gets one that fails every call with ENOSYS.
int platform_select(const char *name);
const platform_ops *platform_current(void);

// Device nodes and files.
int plat_open(const char *path, int flags, mode_t mode = 0);
int plat_close(int fd);
ssize_t plat_read(int fd, void *buf, size_t len);
ssize_t plat_write(int fd, const void *buf, size_t len);
int plat_ioctl(int fd, unsigned long request, void *arg);
void *plat_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset);
int plat_munmap(void *addr, size_t len);
// Register writes go through here so a simulated unit sees each one (a
// data port written many times in a row, the write that starts it).
void plat_reg_write32(volatile uint32_t *reg, uint32_t value);
FILE *plat_fopen(const char *path, const char *mode);
int plat_map_path(const char *path, char *out, size_t out_len);

// Shell commands.
int plat_system(const char *command);
FILE *plat_popen(const char *command, const char *mode);
int plat_pclose(FILE *stream);
// A program started with its argument vector, no shell (see
// platform_ops::spawn); the caller waits for the pid.
pid_t plat_spawn(const char *const argv[], int out_fd = -1);

// SysV IPC with the system's own keys.  Message records are passed in
// their 32-bit wire form (int32 mtype first); the seam converts to the
// host kernel's long mtype where that differs.
int plat_msgget(key_t key, int flags);
int plat_msgsnd(int qid, const void *record, size_t record_len, int flags);
ssize_t plat_msgrcv(int qid, void *record, size_t record_len, long type, int flags);
int plat_shmget(key_t key, size_t size, int flags);
key_t plat_ipc_key(key_t key);

// Clock.
int plat_clock_gettime(clockid_t clock, struct timespec *ts);
time_t plat_time(time_t *out);
int plat_gettimeofday(struct timeval *tv);
int plat_set_wall_clock(const struct timespec *ts);
int plat_timerfd_settime(int fd, int flags, const struct itimerspec *value);

// The board (queries; a backend without the entry answers 0).
int plat_board_dark(void);
int plat_orderly_stop_signals(void);
