/*
 * Maps a switch name to a path on every call and keeps nothing in memory, so a change made by
 * another process shows at the next read.
 */
#include "switch_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "sim/sim_root.h"

int switch_file_write(const char *name, const char *value)
{
    char path[512];
    if (sim_map_path(name, path, sizeof path) != 0)
        return -1;
    // Removing a switch that is already absent counts as success.
    if (!value)
        return unlink(path) == 0 || errno == ENOENT ? 0 : -1;
    const std::string temp = std::string(path) + "." + std::to_string(getpid()) + ".tmp";
    FILE *f = fopen(temp.c_str(), "w");
    if (!f)
        return -1;
    const bool written = fputs(value, f) >= 0;
    if (fclose(f) == 0 && written && rename(temp.c_str(), path) == 0)
        return 0;
    // unlink may overwrite errno, so the first failure's code is kept for the caller.
    const int error = errno;
    unlink(temp.c_str());
    errno = error;
    return -1;
}

std::string switch_file_read(const char *name)
{
    char path[512], word[16] = "";
    if (sim_map_path(name, path, sizeof path) != 0)
        return {};
    FILE *f = fopen(path, "r");
    if (!f)
        return {};
    const bool got = fscanf(f, "%15s", word) == 1;
    fclose(f);
    return got ? word : "";
}
