#pragma once

#include <string>

// The absolute form of a folder given on the command line.
std::string simdev_absolute(const std::string &path);
