// evdev records of the device back end to input events.
#include "backend/evdev.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds hand-written evdev records one at a time through evdevTranslate and compares the input
// events that come out. The records of a case share one EvdevState, so position and touch state
// carry over from record to record, while each case starts from a fresh state. Rec is an input row
// and Out a comparable copy of the checked fields; the stream operator makes a failed comparison
// readable.
struct Rec {
    int type, code, value;
};

struct Out {
    int type, key, x, y;
    bool operator==(const Out &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Out &e)
{
    return o << "{" << e.type << " key " << e.key << " " << e.x << "," << e.y << "}";
}

}  // namespace

TEST(EvdevTest, RecordsToEvents)
{
    struct Case {
        const char *name;
        std::vector<Rec> in;
        std::vector<Out> expected;
    } cases[] = {
        {"press at the reported position",
         {{EV_ABS, ABS_X, 120}, {EV_ABS, ABS_Y, 340}, {EV_KEY, BTN_TOUCH, 1}, {EV_SYN, SYN_REPORT, 0}},
         {{MMSINPUTEVENTTYPE_BUTTONPRESS, 0, 120, 340}}},
        {"motion while down, then release",
         {{EV_ABS, ABS_X, 10},
          {EV_KEY, BTN_TOUCH, 1},
          {EV_SYN, SYN_REPORT, 0},
          {EV_ABS, ABS_MT_POSITION_Y, 77},
          {EV_SYN, SYN_REPORT, 0},
          {EV_KEY, BTN_TOUCH, 0},
          {EV_SYN, SYN_REPORT, 0}},
         {{MMSINPUTEVENTTYPE_BUTTONPRESS, 0, 10, 0},
          {MMSINPUTEVENTTYPE_AXISMOTION, 0, 10, 77},
          {MMSINPUTEVENTTYPE_BUTTONRELEASE, 0, 10, 77}}},
        {"hover without touch is nothing", {{EV_ABS, ABS_X, 5}, {EV_SYN, SYN_REPORT, 0}}, {}},
        {"keys map directly, autorepeat dropped",
         {{EV_KEY, 117, 1}, {EV_KEY, 117, 2}, {EV_KEY, 117, 0}},
         {{MMSINPUTEVENTTYPE_KEYPRESS, 117, 0, 0}, {MMSINPUTEVENTTYPE_KEYRELEASE, 117, 0, 0}}},
    };
    for (const Case &c : cases) {
        EvdevState st;
        std::vector<Out> got;
        for (const Rec &r : c.in) {
            input_event ev{};
            ev.type = uint16_t(r.type);
            ev.code = uint16_t(r.code);
            ev.value = r.value;
            MMSInputEvent e;
            // A false return means the record gave no event of its own, so e is read only on true.
            // In the first case four records yield one event, in the second seven yield three.
            if (evdevTranslate(ev, st, e))
                got.push_back({e.type, e.key, e.posx, e.posy});
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}
