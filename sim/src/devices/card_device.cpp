/*
 * Plays the card in two parts: a device that answers the geometry query, and stdio streams whose
 * writes stop where the card is full. Both are steered by a text file of settings under the device
 * root, which is read again at each open, geometry query and limited write, so a change takes
 * effect without a restart. The geometry combines the configured region sizes with the usage from
 * card_account_used. Streams from sim_card_fopen send each write through bytes_that_fit before it
 * reaches the real file.
 */
#include "sim/card_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "card_account.h"
#include "proto/card_geometry.h"
#include "sim/sim_device.h"
#include "sim/sim_journal.h"
#include "sim/sim_root.h"

namespace {

constexpr int REGIONS = SIM_CARD_REGIONS;

// Region order of the geometry record and the folder each one holds.
const char *const region_names[REGIONS] = {"CFT", "NOR", "PRK", "LAP", "EVT", "KEP", "USR"};
// Indexed like region_names and the clusters setting. The first region has no folder, so its usage
// is 0.
const char *const region_folders[REGIONS] = {nullptr, "Drive", "Motion",   "Timelapse",
                                             "Event", "Keep",  "Camcorder"};

// The values here hold for each key that the settings file lacks.
struct card_config {
    uint32_t cluster_size = 32768;
    uint32_t clusters[REGIONS] = {64, 131072, 32768, 16384, 32768, 16384, 16384};
    bool fail_open = false;
    bool fail_query = false;
    uint64_t write_budget = 0;  // 0: no budget
    bool full = false;
};

std::string config_path() { return sim_root() + "/sim/card.conf"; }

card_config read_config()
{
    card_config c;
    FILE *f = fopen(config_path().c_str(), "r");
    if (!f)
        return c;
    char line[128];
    while (fgets(line, sizeof line, f)) {
        // Turning '=' into a space lets one sscanf accept both "full=1" and "full 1".
        for (char *p = line; *p; p++)
            if (*p == '=')
                *p = ' ';
        char key[32];
        unsigned long value = 0;
        if (sscanf(line, "%31s %lu", key, &value) != 2)
            continue;
        // A cluster size of 0 is ignored, because the usage count divides by it.
        if (strcmp(key, "cluster_size") == 0 && value > 0)
            c.cluster_size = static_cast<uint32_t>(value);
        else if (strcmp(key, "fail_open") == 0)
            c.fail_open = value != 0;
        else if (strcmp(key, "fail_query") == 0)
            c.fail_query = value != 0;
        else if (strcmp(key, "write_budget") == 0)
            c.write_budget = value;
        else if (strcmp(key, "full") == 0)
            c.full = value != 0;
        for (int i = 0; i < REGIONS; i++)
            if (strcmp(key, region_names[i]) == 0)
                c.clusters[i] = static_cast<uint32_t>(value);
    }
    fclose(f);
    return c;
}

uint64_t used_clusters(const char *folder, uint32_t cluster)
{
    return folder ? card_account_used(folder, cluster) : 0;
}

void put_u32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 116-byte record: cluster size, then per region {reserved, free,
// first, last}.
void fill_geometry(const card_config &c, uint8_t *raw)
{
    // Clears the reserved word of each region, which the loop does not write.
    memset(raw, 0, 4 + 16 * REGIONS);
    put_u32(raw, c.cluster_size);
    uint32_t first = 2;
    for (int i = 0; i < REGIONS; i++) {
        // Regions follow each other without a gap: with the default sizes the first spans 2 to 65
        // and the second 66 to 131137. A region of 0 clusters still takes one number, so last is
        // never below first.
        uint32_t last = first + (c.clusters[i] ? c.clusters[i] - 1 : 0);
        uint64_t span = uint64_t{last} - first + 2;
        uint64_t used = used_clusters(region_folders[i], c.cluster_size);
        uint8_t *r = raw + 4 + 16 * i;
        // A folder that holds more than its region reports 0 free clusters instead of wrapping
        // around.
        put_u32(r + 4, static_cast<uint32_t>(used >= span ? 0 : span - used));
        put_u32(r + 8, first);
        put_u32(r + 12, last);
        first = last + 1;
    }
}

// Only its address matters: a handle that is not null, for a device that keeps nothing per open.
int card_token;

void *card_open(const char *, int)
{
    if (read_config().fail_open) {
        errno = EIO;
        return nullptr;
    }
    return &card_token;
}

int card_close(void *) { return 0; }

int card_ioctl(void *, unsigned long request, void *arg)
{
    if (request == DISK_IOCTL_RELEASE)
        return 0;
    if (request == DISK_IOCTL_CLEAR_STATE) {
        sim_journal("card: clear state");
        return 0;
    }
    // A geometry request without a buffer gets the same answer as an unknown request.
    if (request != DISK_IOCTL_GET_GEOMETRY || !arg) {
        errno = ENOTTY;
        return -1;
    }
    card_config c = read_config();
    if (c.fail_query) {
        errno = EIO;
        return -1;
    }
    fill_geometry(c, static_cast<uint8_t *>(arg));
    return 0;
}

// Bytes of every file on the card (its folders one level deep).
uint64_t card_used_bytes(const std::string &dir, int depth)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return 0;
    uint64_t used = 0;
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st {};
        std::string path = dir + "/" + e->d_name;
        if (stat(path.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            used += static_cast<uint64_t>(st.st_size);
        else if (S_ISDIR(st.st_mode) && depth > 0)
            used += card_used_bytes(path, depth - 1);
    }
    closedir(d);
    return used;
}

// How many of n bytes written at the descriptor's position fit: bytes
// over the file's old content always do, new bytes only within the
// budget, none on a full card.
size_t bytes_that_fit(int fd, size_t n)
{
    card_config c = read_config();
    // Without a limit the walk over the whole card is skipped.
    if (!c.full && c.write_budget == 0)
        return n;
    struct stat st {};
    // A seek by 0 from the current position only reports where the descriptor stands.
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (fstat(fd, &st) != 0 || at < 0)
        return n;
    // For a 1000-byte file at position 900, 100 bytes go over old content. With a budget of 5000
    // and 4950 used there is room for 50 more, so 150 bytes of a 300-byte write fit.
    uint64_t over = at < st.st_size ? static_cast<uint64_t>(st.st_size - at) : 0;
    uint64_t used = card_used_bytes(sim_root() + "/mnt/SD0", 1);
    uint64_t room = c.full || used >= c.write_budget ? 0 : c.write_budget - used;
    return n <= over + room ? n : static_cast<size_t>(over + room);
}

// The cookie is the descriptor itself: a stream left open at exit leaves
// nothing allocated behind.
int cookie_fd(void *cookie) { return static_cast<int>(reinterpret_cast<intptr_t>(cookie)); }

ssize_t stream_read(void *cookie, char *buf, size_t n) { return ::read(cookie_fd(cookie), buf, n); }

// A write that does not fit writes what does and fails with ENOSPC, as a
// full file system does.
ssize_t stream_write(void *cookie, const char *buf, size_t n)
{
    int fd = cookie_fd(cookie);
    size_t fit = bytes_that_fit(fd, n);
    ssize_t written = fit ? ::write(fd, buf, fit) : 0;
    if (written < 0)
        return 0;  // a cookie stream reports errors as 0 bytes
    // ENOSPC is set only when the card's limit shortened the write, not when the host wrote less
    // by itself.
    if (static_cast<size_t>(written) < n && fit < n)
        errno = ENOSPC;
    return written;
}

// A cookie seek must hand the resulting position back through pos.
int stream_seek(void *cookie, off64_t *pos, int whence)
{
    off_t at = lseek(cookie_fd(cookie), static_cast<off_t>(*pos), whence);
    if (at < 0)
        return -1;
    *pos = at;
    return 0;
}

int stream_close(void *cookie) { return ::close(cookie_fd(cookie)); }

const sim_device_ops card_ops = {card_open, card_close, nullptr, nullptr, card_ioctl, nullptr, nullptr};

}  // namespace

void sim_card_attach()
{
    static std::once_flag attached;
    std::call_once(attached, [] { sim_device_register("/mnt/SD0", &card_ops); });
}

FILE *sim_card_fopen(const char *host, const char *mode)
{
    // The host's fopen gives the mode's open flags (create, truncate,
    // exclusive, append); the stream then writes through the card.
    FILE *plain = fopen(host, mode);
    if (!plain)
        return nullptr;
    // The duplicate shares the open file with its flags and position, so closing the plain stream
    // leaves it usable.
    int fd = dup(fileno(plain));
    fclose(plain);
    if (fd < 0)
        return nullptr;
    void *cookie = reinterpret_cast<void *>(static_cast<intptr_t>(fd));
    FILE *stream = fopencookie(cookie, mode, {stream_read, stream_write, stream_seek, stream_close});
    // Without a stream nobody will call stream_close, so the descriptor is closed here.
    if (!stream) {
        ::close(fd);
        return nullptr;
    }
    // The stream stands for the card file: fileno() gives its descriptor,
    // so fstat() and ftruncate() on it work as on any card file.
    stream->_fileno = fd;
    return stream;
}

// Reads a key as stored: the last matching line wins, and a missing file or key gives 0, not the
// default in card_config.
unsigned long sim_card_setting(const char *key)
{
    unsigned long value = 0;
    FILE *f = fopen(config_path().c_str(), "r");
    if (!f)
        return 0;
    char line[128];
    char name[32];
    unsigned long number = 0;
    while (fgets(line, sizeof line, f)) {
        for (char *p = line; *p; p++)
            if (*p == '=')
                *p = ' ';
        if (sscanf(line, "%31s %lu", name, &number) == 2 && strcmp(name, key) == 0)
            value = number;
    }
    fclose(f);
    return value;
}

// Rewrites the file with the other lines kept and this key's new line at the end. A value of 0
// stores no line, so read_config falls back to the key's default.
int sim_card_set_setting(const char *key, unsigned long value)
{
    std::vector<std::string> lines;
    std::string path = config_path();
    size_t length = strlen(key);
    if (FILE *f = fopen(path.c_str(), "r")) {
        char line[128];
        // The character after the key must be a separator, so setting "full" does not remove a
        // longer key that begins with it.
        while (fgets(line, sizeof line, f))
            if (strncmp(line, key, length) != 0 || (line[length] != ' ' && line[length] != '='))
                lines.emplace_back(line);
        fclose(f);
    }
    if (value)
        lines.push_back(std::string(key) + " " + std::to_string(value) + "\n");
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        return -1;
    for (const std::string &line : lines)
        fputs(line.c_str(), f);
    return fclose(f) == 0 ? 0 : -1;
}

int sim_card_set_full(bool full) { return sim_card_set_setting("full", full ? 1 : 0); }

// Saves one setting at a time and stops at the first failure, leaving those already written in
// place.
int sim_card_set_regions(uint32_t cluster_size, const uint32_t clusters[SIM_CARD_REGIONS])
{
    if (sim_card_set_setting("cluster_size", cluster_size) != 0)
        return -1;
    for (int i = 0; i < REGIONS; i++)
        if (sim_card_set_setting(region_names[i], clusters[i]) != 0)
            return -1;
    return 0;
}
