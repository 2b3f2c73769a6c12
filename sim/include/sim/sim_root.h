// The simulated device's file system: every absolute device path lives
// under the folder named by $SIM_ROOT.
#pragma once

#include <cstddef>
#include <string>

// Host path for a device path: absolute paths are taken under $SIM_ROOT,
// relative ones stay relative to the working directory.  Returns -1
// (errno set) when $SIM_ROOT is unset for an absolute path, when ".."
// would leave the root, or when out is too small.
int sim_map_path(const char *path, char *out, size_t out_len);

// The root folder, or an empty string when $SIM_ROOT is unset.
std::string sim_root();

// Lexically normalised absolute path ("/a/./b/../c" -> "/a/c"); false
// when ".." climbs above "/".
bool sim_normalise(const std::string &path, std::string &out);
