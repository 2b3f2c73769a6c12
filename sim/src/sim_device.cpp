/*
 * Maps device paths to their operation tables under one mutex, keeping the first table registered
 * for a path and storing bare pointers, so a table must outlive its use.
 */
#include "sim/sim_device.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

std::mutex registry_lock;

std::unordered_map<std::string, const sim_device_ops *> &registry()
{
    // Built on the first call, so a registration made during static initialisation finds the map
    // ready.
    static std::unordered_map<std::string, const sim_device_ops *> devices;
    return devices;
}

}  // namespace

int sim_device_register(const char *path, const sim_device_ops *ops)
{
    std::lock_guard<std::mutex> hold(registry_lock);
    return registry().emplace(path, ops).second ? 0 : -1;
}

const sim_device_ops *sim_device_find(const char *path)
{
    std::lock_guard<std::mutex> hold(registry_lock);
    auto found = registry().find(path);
    return found == registry().end() ? nullptr : found->second;
}
