// The receivers and the id catalogue: numbers and names from the one list,
// and every id dashui sends or reads with the value and name vidrec uses.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "proto/msgq_ids.h"
#include "proto/msgq_record.h"

namespace {

// Checks the message queue numbers from three directions. Receiver numbers are looked up by name
// through msgq_receiver_name, the id list is expanded into a table and checked for order,
// uniqueness and reverse lookup, and two hand-written tables compare chosen ids with literal
// numbers. The literals are deliberately separate from the list: a check built only from the list
// would still pass after an id was renumbered. The tests share nothing but the constant catalogue
// table, so they can run in any order.
TEST(MsgqCatalogue, ReceiversHaveTheirNumbers)
{
    struct {
        int32_t mtype;
        const char *name;
    } const cases[] = {
        {100, "MSGQ_DISK_MANAGER"}, {200, "MSGQ_SYSTEM"},         {300, "MSGQ_EVENT_MANAGER"},
        {500, "MSGQ_AUDIO_REC"},    {600, "MSGQ_RECORD_MANAGER"}, {1900, "MSGQ_VOICE_PLAY"},
        {2000, "MSGQ_UI"},          {2100, "MSGQ_SNAPSHOT"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(msgq_receiver_name(c.mtype), c.name) << c.mtype;
    // 400 lies between two receivers, 300 and 500; an unknown number must give null and not the
    // name of a neighbour.
    EXPECT_EQ(msgq_receiver_name(400), nullptr);
    // This one is checked while compiling, so a different key stops the build instead of failing a
    // test.
    static_assert(MSGQ_KEY == 4753);
}

// One row of the expanded list; name is the identifier as text, value the number the list gives
// it.
struct catalogue_entry {
    const char *name;
    int32_t value;
};

// MSG_ID_LIST applies the macro it is given to its (name, value) pairs. #name turns the identifier
// into a string, so name and number come from the same list entry, and the table keeps the order
// of the list, which the ordering check below depends on.
#define CATALOGUE_ENTRY(name, value) {#name, (value)},
const catalogue_entry catalogue[] = {MSG_ID_LIST(CATALOGUE_ENTRY)};
#undef CATALOGUE_ENTRY

TEST(MsgqCatalogue, IdsAreUniqueSortedAndNamedFromTheList)
{
    std::set<int32_t> values;
    std::set<std::string> names;
    // Starting from 0 also demands that the first id is positive, and with the ascending check
    // that all the others are too.
    int32_t previous = 0;
    for (const catalogue_entry &e : catalogue) {
        // insert() returns a pair whose second member is false when the value was already there,
        // which is how a duplicate shows up.
        EXPECT_TRUE(values.insert(e.value).second) << "duplicate value " << e.value;
        EXPECT_TRUE(names.insert(e.name).second) << "duplicate name " << e.name;
        EXPECT_GT(e.value, previous) << e.name << " out of order";
        // rfind with start position 0 can only match at the beginning, so this is a prefix test: a
        // name with MSG_ further in gives npos and fails.
        EXPECT_EQ(std::string(e.name).rfind("MSG_", 0), 0u) << e.name;
        // The lookup must return the same spelling as the list, so a log line can be searched for
        // in the code.
        EXPECT_STREQ(msg_id_name(e.value), e.name);
        previous = e.value;
    }
    // The number of distinct ids is fixed on purpose: adding or removing one in the list means
    // changing this count as well.
    EXPECT_EQ(values.size(), 104u);
}

// Ids only vidrec's own threads and the simulated board exchange.
TEST(MsgqCatalogue, RecorderIdsThatPeersRelyOn)
{
    struct {
        int32_t id;
        int32_t expected;
    } const cases[] = {
        {MSG_DISK_MAN_CLOSE, 104},     {MSG_EVENT_MANUAL_KEY, 310}, {MSG_RECORD_CLOSE, 605},
        {MSG_UI_SET_AUTOREC_OFF, 606}, {MSG_AUDIO_PLAY_QUIT, 1904}, {MSG_SNAPSHOT_QUIT, 2101},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.id, c.expected) << msg_id_name(c.id);
    // Gaps in the catalogue are not ids.
    for (int32_t gap : {0, -1, 502, 1903, 2019, 2027, 2038, 2064, 7001, 7016})
        EXPECT_EQ(msg_id_name(gap), nullptr) << gap;
}

// Every id dashui sends or reads, spelt as dashui's code spells it, with
// the value dashui's documents give it.  The identifier must carry that
// value, and vidrec must log that value under the same name: a renamed,
// renumbered or dropped id fails here (or does not build).
struct dashui_id {
    // What the identifier evaluates to in this build; value below is the literal it is compared
    // with.
    int32_t id;
    int32_t value;
    const char *dashui_name;
};
// Uses name twice, once as an expression and once as text through #name, so the number and the
// spelling being checked cannot drift apart within a row. An identifier that no longer exists
// stops the build.
#define DASHUI_ID(name, value) \
    dashui_id { name, (value), #name }

TEST(MsgqCatalogue, EveryIdDashuiKnowsHasTheRecordersValueAndName)
{
    // The numbers missing between 2000 and 2066 (2019, 2027, 2038 and 2064) are the gaps that the
    // previous test expects to have no name.
    const dashui_id cases[] = {
        DASHUI_ID(MSG_POWER_OFF, 201),
        DASHUI_ID(MSG_POWER_OFF_ALL_INSTANTLY, 202),
        DASHUI_ID(MSG_UI_CFG_COMPLETE, 2000),
        DASHUI_ID(MSG_UI_RECORDER_INITIALIZE, 2001),
        DASHUI_ID(MSG_UI_SET_ACC, 2002),
        DASHUI_ID(MSG_UI_SET_TIMEZONE, 2003),
        DASHUI_ID(MSG_UI_ACC_NOTEQUAL, 2004),
        DASHUI_ID(MSG_UI_REC_STOP, 2005),
        DASHUI_ID(MSG_UI_REC_STOP_CFM, 2006),
        DASHUI_ID(MSG_UI_REC_RESTART, 2007),
        DASHUI_ID(MSG_UI_REC_RESTART_ACC_LO, 2008),
        DASHUI_ID(MSG_UI_REC_RESTART_ACC_HI, 2009),
        DASHUI_ID(MSG_UI_REC_RESTART_FULL, 2010),
        DASHUI_ID(MSG_UI_REC_RESTART_CFM, 2011),
        DASHUI_ID(MSG_UI_CLOSED_VIDREC, 2012),
        DASHUI_ID(MSG_UI_SET_MOTION_SENSITIVITY, 2013),
        DASHUI_ID(MSG_UI_GSENSOR_SENSORTIVITY, 2014),
        DASHUI_ID(MSG_UI_PARK_GSENSOR_SENSORTIVITY, 2015),
        DASHUI_ID(MSG_UI_SET_PARK_REARCAM, 2016),
        DASHUI_ID(MSG_UI_SET_FRONT_FPS, 2017),
        DASHUI_ID(MSG_UI_SET_REAR_FPS, 2018),
        DASHUI_ID(MSG_UI_SET_MEMORYRATIO, 2020),
        DASHUI_ID(MSG_UI_SET_QUALITY, 2021),
        DASHUI_ID(MSG_UI_SET_ZOOM, 2022),
        DASHUI_ID(MSG_UI_SET_VIEW, 2023),
        DASHUI_ID(MSG_UI_SET_DISPLAY, 2024),
        DASHUI_ID(MSG_UI_SET_ALPHABLEND, 2025),
        DASHUI_ID(MSG_UI_MANUAL_EVENT, 2026),
        DASHUI_ID(MSG_UI_SET_CAMERA_COUNT, 2028),
        DASHUI_ID(MSG_UI_GPS_REOPEN, 2029),
        DASHUI_ID(MSG_UI_SET_COLORKEY, 2030),
        DASHUI_ID(MSG_UI_SET_TVOUT, 2031),
        DASHUI_ID(MSG_UI_SET_TVOUT_CFM, 2032),
        DASHUI_ID(MSG_UI_SET_TIMELAPSE, 2033),
        DASHUI_ID(MSG_UI_SWITCH_RECMODE, 2034),
        DASHUI_ID(MSG_UI_SWITCH_RECMODE_RRESTART_PRE, 2035),
        DASHUI_ID(MSG_UI_SWITCH_RECMODE_RRESTART_PRE_CFM, 2036),
        DASHUI_ID(MSG_UI_SWITCH_RECMODE_RRESTART_NOR, 2037),
        DASHUI_ID(MSG_UI_SWITCH_RECMODE_RRESTART_PARK, 2039),
        DASHUI_ID(MSG_UI_SWITCH_PARK_CFM, 2040),
        DASHUI_ID(MSG_UI_SWITCH_NOR_CFM, 2041),
        DASHUI_ID(MSG_UI_PLAYER_READY, 2042),
        DASHUI_ID(MSG_UI_PLAYER_START, 2043),
        DASHUI_ID(MSG_UI_PLAYER_SWITCH, 2044),
        DASHUI_ID(MSG_UI_PLAYER_SWITCH_CFM, 2045),
        DASHUI_ID(MSG_UI_PLAYER_END, 2046),
        DASHUI_ID(MSG_UI_PLAYER_STOP, 2047),
        DASHUI_ID(MSG_UI_PLAYER_PAUSE, 2048),
        DASHUI_ID(MSG_UI_PLAYER_POS, 2049),
        DASHUI_ID(MSG_UI_PLAYER_SEEK, 2050),
        DASHUI_ID(MSG_UI_PLAYER_FPS, 2051),
        DASHUI_ID(MSG_UI_PLAYER_FRAMES, 2052),
        DASHUI_ID(MSG_UI_PLAYER_CAPTURE, 2053),
        DASHUI_ID(MSG_UI_PLAYER_CAPTURE_CFM, 2054),
        DASHUI_ID(MSG_UI_DISK_KEEP, 2055),
        DASHUI_ID(MSG_UI_DISK_READONLY, 2056),
        DASHUI_ID(MSG_UI_REC_READY, 2057),
        DASHUI_ID(MSG_UI_REC_NOR, 2058),
        DASHUI_ID(MSG_UI_REC_NOREND, 2059),
        DASHUI_ID(MSG_UI_REC_MOT, 2060),
        DASHUI_ID(MSG_UI_REC_MOTEND, 2061),
        DASHUI_ID(MSG_UI_REC_EVT, 2062),
        DASHUI_ID(MSG_UI_REC_EVTEND, 2063),
        DASHUI_ID(MSG_UI_REC_CAPEND, 2065),
        DASHUI_ID(MSG_UI_LIVE_CAPTURE, 2066),
        DASHUI_ID(MSG_UI_LDWS_MODE, 7002),
        DASHUI_ID(MSG_UI_LDWS_TOP, 7003),
        DASHUI_ID(MSG_UI_LDWS_BOTTOM, 7004),
        DASHUI_ID(MSG_UI_LDWS_LEFT, 7005),
        DASHUI_ID(MSG_UI_LDWS_RIGHT, 7006),
        DASHUI_ID(MSG_UI_LDWS_APPLY, 7007),
        DASHUI_ID(MSG_UI_LDWS_AUTOCALIB, 7008),
        DASHUI_ID(MSG_UI_LDWS_SPARE, 7009),
        DASHUI_ID(MSG_UI_LDWS_OFFSET_X, 7010),
        DASHUI_ID(MSG_UI_LDWS_OFFSET_Y, 7011),
        DASHUI_ID(MSG_UI_LDWS_ENABLE, 7012),
        DASHUI_ID(MSG_UI_LDWS_WARNING, 7013),
        DASHUI_ID(MSG_UI_LDWS_FCWARNING, 7014),
        DASHUI_ID(MSG_UI_REC_CRASH, 7015),
    };
    for (const dashui_id &c : cases) {
        EXPECT_EQ(c.id, c.value) << c.dashui_name;
        // Looks up the literal, not c.id, so the reverse direction is tested separately. If 2005
        // were given to another id, msg_id_name(2005) would return that id's name and fail here.
        EXPECT_STREQ(msg_id_name(c.value), c.dashui_name) << c.value;
    }
    // The receivers dashui addresses.
    EXPECT_EQ(MSGQ_SYSTEM, 200);
    // The same number as MSG_UI_CFG_COMPLETE: receivers and message ids are separate number ranges
    // and may overlap.
    EXPECT_EQ(MSGQ_UI, 2000);
}

#undef DASHUI_ID

}  // namespace
