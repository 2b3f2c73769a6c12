// Software watchdog of the critical sections.
#include "system/core/system.wdt.h"

#include "base/system.log.h"

#include <cstdio>
#include <mutex>

namespace {

// Each section has its own lock, so a thread entering one does not wait for work on another.
struct wdt_section {
    std::mutex lock;
    int active;
    int timeout;  // ticks
    int counter;  // ticks since entering
};

#define WDT_SECTION_NAME(id, name) name,
constexpr const char *SECTION_NAMES[] = {WDT_SECTIONS(WDT_SECTION_NAME)};
#undef WDT_SECTION_NAME
// Names and enum values come from the same list; this check keeps each valid section number paired
// with a name.
static_assert(sizeof SECTION_NAMES / sizeof SECTION_NAMES[0] == WDT_SECTION_COUNT);

wdt_section sections[WDT_SECTION_COUNT];

bool section_valid(int section) { return section >= 0 && section < WDT_SECTION_COUNT; }

void set_section(wdt_section &s, int active, int timeout)
{
    std::lock_guard<std::mutex> hold(s.lock);
    s.active = active;
    s.timeout = timeout;
    // Entering again restarts the count, which lets a long job renew its time-out.
    s.counter = 0;
}

// Counts one tick; true when the section has run past its time-out.
bool tick_section(int index)
{
    wdt_section &s = sections[index];
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.active)
        return false;
    s.counter++;
    // The counter must pass the time-out: with 3, ticks one to three are quiet and the fourth
    // reports.
    if (s.counter <= s.timeout)
        return false;
    vlog(LOG_ALERT, "\n################# WATCHDOG : ");
    vlog(LOG_ALERT, "%s [%d] #################\n\n", SECTION_NAMES[index], s.counter);
    return true;
}

}  // namespace

int wdt_init(void)
{
    for (auto &s : sections)
        set_section(s, 0, 0);
    return 0;
}

int wdt_enter_critical_section(int section, int timeout)
{
    if (section_valid(section))
        set_section(sections[section], 1, timeout);
    return 0;
}

int wdt_leave_critical_section(int section)
{
    if (section_valid(section))
        set_section(sections[section], 0, 0);
    return 0;
}

int wdt_tick(void)
{
    // The pass ends at the first expired section, so those after it are not counted in this tick.
    for (int i = 0; i < WDT_SECTION_COUNT; i++)
        if (tick_section(i))
            break;
    return 1;
}

const char *wdt_section_name(int section)
{
    return section_valid(section) ? SECTION_NAMES[section] : nullptr;
}
