/*
 * Prefixes a relative path with the working directory; if that cannot be read, returns it
 * unchanged.
 */
#include "simdev_root.h"

#include <unistd.h>

#include <climits>

std::string simdev_absolute(const std::string &path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}
