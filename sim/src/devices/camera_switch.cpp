/*
 * Each call maps the switch's name to a host path and works on the file itself, so a reader gets
 * the word as it stands at that moment.
 */
#include "camera_switch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "sim/sim_root.h"

int camera_switch_write(const char *name, const char *value)
{
    char path[512];
    if (sim_map_path(name, path, sizeof path) != 0)
        return -1;
    // A switch that is already gone counts as removed.
    if (!value)
        return unlink(path) == 0 || errno == ENOENT ? 0 : -1;
    FILE *f = fopen(path, "w");
    if (!f)
        return -1;
    const bool written = fputs(value, f) >= 0;
    return fclose(f) == 0 && written ? 0 : -1;
}

std::string camera_switch_read(const char *name)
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
