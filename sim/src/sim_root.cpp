/*
 * Turns board paths into host paths below the directory named by SIM_ROOT. The mapping first
 * normalises the path as plain text, without looking at the file system, and then puts the root in
 * front. The variable is read at each call, so a change counts from the next one.
 */
#include "sim/sim_root.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

std::string sim_root()
{
    const char *root = getenv("SIM_ROOT");
    return root ? std::string(root) : std::string();
}

// "/a/./b//../c" becomes "/a/c", and an empty path becomes "/". A ".." above the top returns false
// and leaves out unchanged.
bool sim_normalise(const std::string &path, std::string &out)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        std::string part = path.substr(pos, next - pos);
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    out.clear();
    for (const std::string &part : parts)
        out += "/" + part;
    if (out.empty())
        out = "/";
    return true;
}

// With root "/r", "/dev/x" becomes "/r/dev/x" and "/" becomes "/r". Relative paths are copied as
// they are. out_len counts the terminating zero; on failure errno is set and out is not written.
int sim_map_path(const char *path, char *out, size_t out_len)
{
    std::string host;
    if (path[0] != '/') {
        host = path;
    } else {
        std::string root = sim_root();
        std::string inside;
        if (root.empty() || !sim_normalise(path, inside)) {
            errno = EACCES;
            return -1;
        }
        host = root + (inside == "/" ? "" : inside);
    }
    if (host.size() >= out_len) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(out, host.c_str(), host.size() + 1);
    return 0;
}
