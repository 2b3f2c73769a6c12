/*
 * Drives the watchdog by calling wdt_tick() directly, so a timeout here is a number of calls and
 * no test waits for real time. A test enters a section, ticks, and compares what reached stderr
 * byte for byte, with an empty string meaning silence. The watchdog's state is shared by the whole
 * process, so the fixture calls wdt_init() before and after each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "system/core/system.wdt.h"

namespace {

std::string report(const char *name, int count)
{
    return std::string("\n################# WATCHDOG : ") + name + " [" + std::to_string(count) +
           "] #################\n\n";
}

std::string ticks(int n)
{
    // One capture spans all n ticks, so an empty result proves that none of them reported.
    testing::internal::CaptureStderr();
    for (int i = 0; i < n; i++)
        wdt_tick();
    return testing::internal::GetCapturedStderr();
}

class Wdt : public testing::Test {
protected:
    void SetUp() override { wdt_init(); }
    void TearDown() override { wdt_init(); }
};

TEST_F(Wdt, SectionNames)
{
    const char *names[] = {
        "CRITICAL_SECTION_SYSTEM",        "CRITICAL_SECTION_ENCODER",       "CRITICAL_SECTION_ENCODER_POLL",
        "CRITICAL_SECTION_ENCODER_VPUSH", "CRITICAL_SECTION_ENCODER_APUSH", "CRITICAL_SECTION_RECORD_NORMAL",
        "CRITICAL_SECTION_RECORD_EVENT",  "CRITICAL_SECTION_UNKNOW",
    };
    ASSERT_EQ(WDT_SECTION_COUNT, 8);
    for (int s = 0; s < 8; s++)
        EXPECT_STREQ(wdt_section_name(s), names[s]) << "section " << s;
    EXPECT_EQ(wdt_section_name(8), nullptr);
    EXPECT_EQ(wdt_section_name(-1), nullptr);
}

TEST_F(Wdt, ReportsASectionOnlyAfterItsTimeout)
{
    struct Case {
        const char *name;
        int section;
        int timeout;
    };
    const Case cases[] = {
        {"video push", CRITICAL_SECTION_ENCODER_VPUSH, 2},
        {"normal reader", CRITICAL_SECTION_RECORD_NORMAL, 18},
        {"network reader", CRITICAL_SECTION_RECORD_NET, 18},
        {"zero timeout", CRITICAL_SECTION_SYSTEM, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wdt_init();
        EXPECT_EQ(wdt_enter_critical_section(c.section, c.timeout), 0);
        // With a timeout of 2, ticks 1 and 2 are silent, tick 3 reports [3] and tick 4 reports
        // [4]: the report repeats until the section is left. With a timeout of 0 the very first
        // tick reports [1].
        EXPECT_EQ(ticks(c.timeout), "");
        EXPECT_EQ(ticks(1), report(wdt_section_name(c.section), c.timeout + 1));
        EXPECT_EQ(ticks(1), report(wdt_section_name(c.section), c.timeout + 2));
        EXPECT_EQ(wdt_leave_critical_section(c.section), 0);
        EXPECT_EQ(ticks(50), "");
    }
}

TEST_F(Wdt, SectionsOutsideTheTableAreIgnored)
{
    // 8 is the first number past the table. Entering still returns 0, and 20 ticks, well over the
    // timeout of 5, bring no report.
    for (int section : {8, 9, 100, -1}) {
        SCOPED_TRACE(section);
        EXPECT_EQ(wdt_enter_critical_section(section, 5), 0);
        EXPECT_EQ(ticks(20), "");
        EXPECT_EQ(wdt_leave_critical_section(section), 0);
    }
}

TEST_F(Wdt, ReenteringRestartsTheCount)
{
    wdt_enter_critical_section(CRITICAL_SECTION_RECORD_EVENT, 3);
    EXPECT_EQ(ticks(3), "");
    // Six ticks pass in silence although the timeout is 3, and the seventh reports 4, counted from
    // this second entry.
    wdt_enter_critical_section(CRITICAL_SECTION_RECORD_EVENT, 3);
    EXPECT_EQ(ticks(3), "");
    EXPECT_EQ(ticks(1), report("CRITICAL_SECTION_RECORD_EVENT", 4));
}

// The first section that runs over ends the tick: later sections are not
// even counted in that tick.
TEST_F(Wdt, FirstExpiredSectionEndsTheTick)
{
    // Ticks 1 and 2 count both sections and report the event section. On tick 3 the push section
    // reaches 3, over its limit of 2, and ends the tick, so the event count stays at 2 through
    // tick 4. Once the push section is left, tick 5 reports 3.
    wdt_enter_critical_section(CRITICAL_SECTION_ENCODER_VPUSH, 2);
    wdt_enter_critical_section(CRITICAL_SECTION_RECORD_EVENT, 0);
    EXPECT_EQ(ticks(1), report("CRITICAL_SECTION_RECORD_EVENT", 1));
    EXPECT_EQ(ticks(1), report("CRITICAL_SECTION_RECORD_EVENT", 2));
    EXPECT_EQ(ticks(1), report("CRITICAL_SECTION_ENCODER_VPUSH", 3));
    EXPECT_EQ(ticks(1), report("CRITICAL_SECTION_ENCODER_VPUSH", 4));
    wdt_leave_critical_section(CRITICAL_SECTION_ENCODER_VPUSH);
    EXPECT_EQ(ticks(1), report("CRITICAL_SECTION_RECORD_EVENT", 3));
}

}  // namespace
