// Software watchdog: eight critical sections that a thread marks on entry
// and clears on exit; a tick reports a section held longer than its
// time-out.
#pragma once

// Section numbers and the names the report prints.
#define WDT_SECTIONS(X) \
    X(CRITICAL_SECTION_SYSTEM, "CRITICAL_SECTION_SYSTEM") \
    X(CRITICAL_SECTION_ENCODER, "CRITICAL_SECTION_ENCODER") \
    X(CRITICAL_SECTION_ENCODER_POLL, "CRITICAL_SECTION_ENCODER_POLL") \
    X(CRITICAL_SECTION_ENCODER_VPUSH, "CRITICAL_SECTION_ENCODER_VPUSH") \
    X(CRITICAL_SECTION_ENCODER_APUSH, "CRITICAL_SECTION_ENCODER_APUSH") \
    X(CRITICAL_SECTION_RECORD_NORMAL, "CRITICAL_SECTION_RECORD_NORMAL") \
    X(CRITICAL_SECTION_RECORD_EVENT, "CRITICAL_SECTION_RECORD_EVENT") \
    X(CRITICAL_SECTION_RECORD_NET, "CRITICAL_SECTION_UNKNOW")

#define WDT_SECTION_ENUM(id, name) id,
enum wdt_section_t { WDT_SECTIONS(WDT_SECTION_ENUM) WDT_SECTION_COUNT };
#undef WDT_SECTION_ENUM

// Clears every section.  Returns 0.
int wdt_init(void);
// Marks a section active with a time-out in ticks; sections outside 0..7
// are ignored.  Returns 0.
int wdt_enter_critical_section(int section, int timeout);
int wdt_leave_critical_section(int section);
// One tick: counts the active sections and reports the first one whose
// count exceeds its time-out on stderr.  Returns 1.
int wdt_tick(void);
// Section name as the report prints it; null outside 0..7.
const char *wdt_section_name(int section);
