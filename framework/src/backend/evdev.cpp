// evdev records to input events: positions collect until SYN_REPORT, which
// makes a press, release or (while down) motion; other keys map directly.
#include "backend/evdev.h"

// Consumes one record per call and keeps the unfinished touch state in st, so each device needs
// its own st and must pass records in arrival order. out is cleared on every call and holds an
// event only when the result is true.
bool evdevTranslate(const input_event &ev, EvdevState &st, MMSInputEvent &out)
{
    out = MMSInputEvent();
    if (ev.type == EV_ABS && (ev.code == ABS_X || ev.code == ABS_MT_POSITION_X)) {
        st.x = ev.value;
        st.moved = true;
    } else if (ev.type == EV_ABS && (ev.code == ABS_Y || ev.code == ABS_MT_POSITION_Y)) {
        st.y = ev.value;
        st.moved = true;
    } else if (ev.type == EV_KEY && (ev.code == BTN_TOUCH || ev.code == BTN_LEFT)) {
        st.down = ev.value != 0;
    } else if (ev.type == EV_KEY && ev.value != 2) {  // 2 is autorepeat
        out.type = ev.value ? MMSINPUTEVENTTYPE_KEYPRESS : MMSINPUTEVENTTYPE_KEYRELEASE;
        out.key = ev.code;
        return true;
    } else if (ev.type == EV_SYN && ev.code == SYN_REPORT) {
        out.posx = int16_t(st.x);
        out.posy = int16_t(st.y);
        // A contact change wins over movement in the same report: touch down with x 100 gives a
        // press at 100, and x 105 in the next report gives a motion.
        if (st.down != st.wasDown)
            out.type = st.down ? MMSINPUTEVENTTYPE_BUTTONPRESS : MMSINPUTEVENTTYPE_BUTTONRELEASE;
        else if (st.down && st.moved)
            out.type = MMSINPUTEVENTTYPE_AXISMOTION;
        st.wasDown = st.down;
        st.moved = false;
        return out.type != MMSINPUTEVENTTYPE_NONE;
    }
    return false;
}
