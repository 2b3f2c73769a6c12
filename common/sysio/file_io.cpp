/*
 * Maps device paths to host paths, then tests, reads or writes the files behind them. Both writers
 * go through write_host_file, which succeeds only when the write, the fsync and the close all do.
 * The atomic writer adds a temporary file, a rename and a folder sync.
 */
#include "sysio/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/platform.h"

namespace {

bool write_all(int fd, const uint8_t *data, size_t length)
{
    while (length > 0) {
        ssize_t done = write(fd, data, length);
        if (done < 0 && errno == EINTR)
            continue;
        // A return of 0 counts as failure too, since retrying it could loop forever; short writes
        // just advance data and go round again.
        if (done <= 0)
            return false;
        data += done;
        length -= size_t(done);
    }
    return true;
}

bool write_host_file(const std::string &host, const uint8_t *data, size_t length)
{
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, data, length) && fsync(fd) == 0;
    // close comes first in the condition so that the descriptor is released even when ok is
    // already false.
    return close(fd) == 0 && ok;
}

void sync_folder(const std::string &host)
{
    size_t slash = host.rfind('/');
    // "/a/b" gives "/a", "/b" gives "/" and "b" gives ".".
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

std::string host_path(const char *path)
{
    char host[PATH_MAX];
    return plat_map_path(path, host, sizeof host) == 0 ? std::string(host) : std::string();
}

bool file_exists(const char *path)
{
    std::string host = host_path(path);
    return !host.empty() && access(host.c_str(), F_OK) == 0;
}

bool read_file_bytes(const char *path, std::vector<uint8_t> &out, size_t max)
{
    out.clear();
    FILE *file = plat_fopen(path, "rb");
    if (!file)
        return false;
    out.resize(max);
    size_t got = fread(out.data(), 1, max, file);
    bool ok = !ferror(file);
    fclose(file);
    // Trims the buffer from max to what arrived; after a read error the partial bytes stay in out.
    out.resize(got);
    return ok;
}

bool write_file_atomic(const char *path, const uint8_t *data, size_t length)
{
    std::string host = host_path(path);
    if (host.empty())
        return false;
    std::string temp = host + ".tmp";
    if (!write_host_file(temp, data, length)) {
        unlink(temp.c_str());
        return false;
    }
    if (rename(temp.c_str(), host.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    sync_folder(host);
    return true;
}

bool write_file_synced(const char *path, const uint8_t *data, size_t length)
{
    std::string host = host_path(path);
    return !host.empty() && write_host_file(host, data, length);
}
