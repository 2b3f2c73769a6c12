// The lane calibration's geometry: the recorder keeps the vanishing line
// row T, the bonnet line row B and the two tyre points lT and RT in the
// units of its 400 x 240 lane image; the calibration screen draws and
// moves them over the 800 x 480 picture, at twice those values.  Pure
// functions on plain values, so every limit is checked without a screen.
#pragma once

#include <array>
#include <cstdint>

#include "proto/lane_info.h"
#include "system/services/sysenv.h"

namespace lane_calib {

constexpr int32_t laneToScreen(int32_t v) { return 2 * v; }
// An arithmetic shift: odd and negative pixels round down.
constexpr int32_t screenToLane(int32_t v) { return v >> 1; }

constexpr int32_t TYRE_OFFSET_NONE = 5;
constexpr int32_t TYRE_OFFSET_MAX = 10;
constexpr int32_t MOVE_STEP = 10;         // pixels per arrow tap and per offset step
constexpr int32_t RIGHT_MARK_REACH = 60;  // the right reference point lies this far right of its window

// What the screen shows, in screen pixels.
struct CalibGeometry {
    int32_t vanishY = 0;  // vanishing line window's y, 2 T
    int32_t bonnetY = 0;  // bonnet line window's y, 2 B
    int32_t leftX = 0;    // left tyre point, 2 lT
    int32_t rightX = 0;   // right mark's window, 2 RT - 60
    int32_t leftOffset = TYRE_OFFSET_NONE;
    int32_t rightOffset = TYRE_OFFSET_NONE;
    int32_t calibrated = 0;

    bool operator==(const CalibGeometry &) const = default;
};

// The stored geometry on the screen; the bonnet line is kept within 240..460.
CalibGeometry geometryFromSettings(const SysEnv &env);
// The screen shows exactly what is stored: a store would change nothing.
bool matchesSettings(const CalibGeometry &g, const SysEnv &env);
// The settings after a store of g: lines and tyre points in lane units,
// each pair out of order or off the picture falling back to the defaults,
// the calibrated flag and the warning mode recomputed.
SysEnv settingsWithGeometry(const CalibGeometry &g, SysEnv env);
// The warning mode a store sends: ldwsSpeed + 1 when on, 0 when off; any
// other ldwsOn leaves the stored mode.
int32_t warningMode(const SysEnv &env);

// The messages that hand the stored geometry to the recorder, in the
// order it needs them: the two offsets, T, B, lT, RT, then the apply
// that makes its lane thread take them.
struct LaneMessage {
    int32_t id;
    int32_t value;
    bool operator==(const LaneMessage &) const = default;
};
constexpr size_t LANE_MESSAGE_COUNT = 7;
std::array<LaneMessage, LANE_MESSAGE_COUNT> laneMessages(const SysEnv &env);

// Where the windows stand.  The marks stand on the bonnet line, at most
// at y 409; alone, each is shifted by its offset.
int32_t markY(const CalibGeometry &g);
int32_t leftMarkAloneX(const CalibGeometry &g);
int32_t rightMarkAloneX(const CalibGeometry &g);

// One "up" / "down" (step) on the chosen lines, or only their limits
// (no step): the vanishing line within 110 .. bonnet line - 10, the
// bonnet line within 240..460 and never above the vanishing line.
void moveLines(CalibGeometry &g, bool vanish, bool bonnet, bool up, bool step);

// The tyre mode of the arrows while both marks are edited.
enum class TyreMode : int32_t { Position = 0, Width = 1 };
// One arrow on both marks: in position mode both shift, in width mode
// they widen (left arrow) or narrow; a step past the limits does nothing.
void moveTyrePair(CalibGeometry &g, TyreMode mode, bool towardLeft);
// One arrow on one mark's offset; a larger left offset moves the left mark
// left, a larger right offset the right mark right.  False when the step
// would take the mark off the picture (nothing changes then).
bool stepLeftOffset(CalibGeometry &g, bool towardLeft);
bool stepRightOffset(CalibGeometry &g, bool towardLeft);

// The marks of an automatic run start under the ends of the vanishing
// line's window (its x and width).
void marksUnderVanishLine(CalibGeometry &g, int32_t windowX, int32_t windowWidth);

// One lane record read during an automatic run.
enum class LaneReading {
    Ignored,   // not usable: nothing changes
    Detected,  // both lanes found: the marks follow them
    Complete,  // calibration complete: the marks stand on the calibrated points
};
LaneReading readLaneRecord(const lane_info_t &record, CalibGeometry &g);

}  // namespace lane_calib
