/*
 * Holds one creation step per start-up stage in a table indexed by the stage's value. Sources
 * register their steps during static initialisation, and start-up later runs them stage by stage;
 * running a step does not remove it.
 */
#include "system/services/startup_tree.h"

#include <array>
#include <cstddef>

#include "sysio/console.h"

namespace {

constexpr const char *kStageNames[] = {"FrontSensor", "SensorDevelop", "SystemCtrl",   "LiveScreen",
                                       "ModeCtrl",    "ShowLive",      "BootSequence", "FactoryScreen"};
// The names are looked up by stage value, so a stage added without a name stops the build instead
// of reading past the array.
static_assert(std::size(kStageNames) == size_t(StartStage::Count));

struct Entry {
    const char *name = nullptr;
    StartStep step = nullptr;
};

// Function-local so registrations from other files' static initialisers
// always find it constructed.
std::array<Entry, size_t(StartStage::Count)> &table()
{
    static std::array<Entry, size_t(StartStage::Count)> entries;
    return entries;
}

}  // namespace

bool register_start_step(StartStage stage, const char *name, StartStep step)
{
    Entry &entry = table()[size_t(stage)];
    // The first registration wins; a later one leaves the entry untouched.
    if (entry.step)
        return false;
    entry = {name, step};
    return true;
}

bool has_start_step(StartStage stage) { return table()[size_t(stage)].step != nullptr; }

bool run_start_step(StartStage stage)
{
    const Entry &entry = table()[size_t(stage)];
    if (!entry.step) {
        TRACE("main", "start-up step %s: not built in", kStageNames[size_t(stage)]);
        return false;
    }
    TRACE("main", "start-up step %s: %s", kStageNames[size_t(stage)], entry.name);
    entry.step();
    return true;
}

void clear_start_steps() { table().fill(Entry{}); }
