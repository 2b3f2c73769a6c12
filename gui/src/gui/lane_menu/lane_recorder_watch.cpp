/*
 * Follows the recorder's status words and keeps the shared system status in step with them.
 * onStatus gathers the mode switches and the last recording word, and handBack later writes the
 * mode and replays that word. reset has to come first on each loading, or handBack would act on
 * what an earlier one saw.
 */
#include "gui/lane_menu/lane_recorder_watch.h"

#include "proto/msgq_ids.h"
#include "system/services/environment.h"
#include "system/services/system_msgq.h"

namespace {

// The recording words worth replaying ("norend" leaves the last one).
struct RecordingWord {
    const char *value;
    int32_t id;
};
constexpr RecordingWord kRecordingWords[] = {
    {"nor", MSG_UI_REC_NOR}, {"mot", MSG_UI_REC_MOT},       {"motend", MSG_UI_REC_MOTEND},
    {"evt", MSG_UI_REC_EVT}, {"evtend", MSG_UI_REC_EVTEND},
};

SysStatus &status() { return *Environment::getSysStatus(); }

}  // namespace

void LaneRecorderWatch::reset()
{
    driveSeen = false;
    parkingSeen = false;
    lastRecId = 0;
}

void LaneRecorderWatch::onStatus(const std::string &word, const std::string &value)
{
    if (word == "stopcfm") {
        // Forgets the earlier switches, so handBack goes by those after the stop; the last
        // recording word is kept.
        driveSeen = false;
        parkingSeen = false;
        status().liveReady = 0;  // the live view's time-out starts from its first stage
    } else if (word == "ready") {
        status().recorderOn = 1;
    } else if (word == "drive" || word == "parking") {
        const bool drive = word == "drive";
        (drive ? driveSeen : parkingSeen) = true;
        // The recorder holds its recording back until the switch is confirmed.
        sendQ(MSGQ_SYSTEM, drive ? MSG_UI_SWITCH_NOR_CFM : MSG_UI_SWITCH_PARK_CFM, 0);
        status().recorderOn = 1;
        status().recMode = drive ? 1 : 2;
    } else if (word == "rec") {
        // A value missing from the table leaves the remembered word as it was.
        for (const RecordingWord &known : kRecordingWords)
            if (value == known.value)
                lastRecId = known.id;
    }
}

void LaneRecorderWatch::handBack()
{
    if (!status().recorderOn)
        return;
    // Drive wins when both were seen; with neither, recMode stays untouched.
    if (driveSeen)
        status().recMode = 1;
    else if (parkingSeen)
        status().recMode = 2;
    if (lastRecId != 0)
        sendQ(MSGQ_UI, lastRecId, 0);
}
