// The receivers and message ids of the system's message queue, shared by
// vidrec, dashui and the simulated board: one list each, from which the
// enums and the names in log lines are both built.  Both programs' names
// for an id are the same, so each id has one entry.
#pragma once

#include <cstdint>

// Receiver numbers: the mtype of a record names the thread that reads it.
#define MSGQ_RECEIVER_LIST(X) \
    X(MSGQ_DISK_MANAGER, 100) \
    X(MSGQ_SYSTEM, 200) \
    X(MSGQ_EVENT_MANAGER, 300) \
    X(MSGQ_AUDIO_REC, 500) \
    X(MSGQ_RECORD_MANAGER, 600) \
    X(MSGQ_VOICE_PLAY, 1900) \
    X(MSGQ_UI, 2000) \
    X(MSGQ_SNAPSHOT, 2100)

// Message ids, sorted by value.  An answer carries its request's name
// with _CFM.
#define MSG_ID_LIST(X) \
    X(MSG_SDCARD_INSERT, 100) \
    X(MSG_SDCARD_EJECT, 101) \
    X(MSG_DISK_MAN_CLOSE, 104) \
    X(MSG_POWER_ON, 200) \
    X(MSG_POWER_OFF, 201) \
    X(MSG_POWER_OFF_ALL_INSTANTLY, 202) \
    X(MSG_SYSTEM_REBOOT, 203) \
    X(MSG_EVENT_GSENSOR_ON, 300) \
    X(MSG_EVENT_GSENSOR_OFF, 301) \
    X(MSG_EVENT_MOTION_ON, 302) \
    X(MSG_EVENT_MOTION_OFF, 303) \
    X(MSG_EVENT_OVERSPEED_ON, 304) \
    X(MSG_EVENT_MANUAL_KEY, 310) \
    X(MSG_AUDIO_REC_START, 500) \
    X(MSG_AUDIO_REC_STOP, 501) \
    X(MSG_RECORD_READY, 600) \
    X(MSG_RECORD_EVENT_START, 601) \
    X(MSG_RECORD_EVENT_STOP, 602) \
    X(MSG_RECORD_CHANGE_MODE, 603) \
    X(MSG_RECORD_SWITCH_MODE, 604) \
    X(MSG_RECORD_CLOSE, 605) \
    X(MSG_UI_SET_AUTOREC_OFF, 606) \
    X(MSG_AUDIO_PLAY_WARNING, 1901) \
    X(MSG_AUDIO_PLAY_CLIP, 1902) \
    X(MSG_AUDIO_PLAY_QUIT, 1904) \
    X(MSG_UI_CFG_COMPLETE, 2000) \
    X(MSG_UI_RECORDER_INITIALIZE, 2001) \
    X(MSG_UI_SET_ACC, 2002) \
    X(MSG_UI_SET_TIMEZONE, 2003) \
    X(MSG_UI_ACC_NOTEQUAL, 2004) \
    X(MSG_UI_REC_STOP, 2005) \
    X(MSG_UI_REC_STOP_CFM, 2006) \
    X(MSG_UI_REC_RESTART, 2007) \
    X(MSG_UI_REC_RESTART_ACC_LO, 2008) \
    X(MSG_UI_REC_RESTART_ACC_HI, 2009) \
    X(MSG_UI_REC_RESTART_FULL, 2010) \
    X(MSG_UI_REC_RESTART_CFM, 2011) \
    X(MSG_UI_CLOSED_VIDREC, 2012) \
    X(MSG_UI_SET_MOTION_SENSITIVITY, 2013) \
    X(MSG_UI_GSENSOR_SENSORTIVITY, 2014) \
    X(MSG_UI_PARK_GSENSOR_SENSORTIVITY, 2015) \
    X(MSG_UI_SET_PARK_REARCAM, 2016) \
    X(MSG_UI_SET_FRONT_FPS, 2017) \
    X(MSG_UI_SET_REAR_FPS, 2018) \
    X(MSG_UI_SET_MEMORYRATIO, 2020) \
    X(MSG_UI_SET_QUALITY, 2021) \
    X(MSG_UI_SET_ZOOM, 2022) \
    X(MSG_UI_SET_VIEW, 2023) \
    X(MSG_UI_SET_DISPLAY, 2024) \
    X(MSG_UI_SET_ALPHABLEND, 2025) \
    X(MSG_UI_MANUAL_EVENT, 2026) \
    X(MSG_UI_SET_CAMERA_COUNT, 2028) \
    X(MSG_UI_GPS_REOPEN, 2029) \
    X(MSG_UI_SET_COLORKEY, 2030) \
    X(MSG_UI_SET_TVOUT, 2031) \
    X(MSG_UI_SET_TVOUT_CFM, 2032) \
    X(MSG_UI_SET_TIMELAPSE, 2033) \
    X(MSG_UI_SWITCH_RECMODE, 2034) \
    X(MSG_UI_SWITCH_RECMODE_RRESTART_PRE, 2035) \
    X(MSG_UI_SWITCH_RECMODE_RRESTART_PRE_CFM, 2036) \
    X(MSG_UI_SWITCH_RECMODE_RRESTART_NOR, 2037) \
    X(MSG_UI_SWITCH_RECMODE_RRESTART_PARK, 2039) \
    X(MSG_UI_SWITCH_PARK_CFM, 2040) \
    X(MSG_UI_SWITCH_NOR_CFM, 2041) \
    X(MSG_UI_PLAYER_READY, 2042) \
    X(MSG_UI_PLAYER_START, 2043) \
    X(MSG_UI_PLAYER_SWITCH, 2044) \
    X(MSG_UI_PLAYER_SWITCH_CFM, 2045) \
    X(MSG_UI_PLAYER_END, 2046) \
    X(MSG_UI_PLAYER_STOP, 2047) \
    X(MSG_UI_PLAYER_PAUSE, 2048) \
    X(MSG_UI_PLAYER_POS, 2049) \
    X(MSG_UI_PLAYER_SEEK, 2050) \
    X(MSG_UI_PLAYER_FPS, 2051) \
    X(MSG_UI_PLAYER_FRAMES, 2052) \
    X(MSG_UI_PLAYER_CAPTURE, 2053) \
    X(MSG_UI_PLAYER_CAPTURE_CFM, 2054) \
    X(MSG_UI_DISK_KEEP, 2055) \
    X(MSG_UI_DISK_READONLY, 2056) \
    X(MSG_UI_REC_READY, 2057) \
    X(MSG_UI_REC_NOR, 2058) \
    X(MSG_UI_REC_NOREND, 2059) \
    X(MSG_UI_REC_MOT, 2060) \
    X(MSG_UI_REC_MOTEND, 2061) \
    X(MSG_UI_REC_EVT, 2062) \
    X(MSG_UI_REC_EVTEND, 2063) \
    X(MSG_UI_REC_CAPEND, 2065) \
    X(MSG_UI_LIVE_CAPTURE, 2066) \
    X(MSG_SNAPSHOT_TAKE, 2100) \
    X(MSG_SNAPSHOT_QUIT, 2101) \
    X(MSG_UI_LDWS_MODE, 7002) \
    X(MSG_UI_LDWS_TOP, 7003) \
    X(MSG_UI_LDWS_BOTTOM, 7004) \
    X(MSG_UI_LDWS_LEFT, 7005) \
    X(MSG_UI_LDWS_RIGHT, 7006) \
    X(MSG_UI_LDWS_APPLY, 7007) \
    X(MSG_UI_LDWS_AUTOCALIB, 7008) \
    X(MSG_UI_LDWS_SPARE, 7009) \
    X(MSG_UI_LDWS_OFFSET_X, 7010) \
    X(MSG_UI_LDWS_OFFSET_Y, 7011) \
    X(MSG_UI_LDWS_ENABLE, 7012) \
    X(MSG_UI_LDWS_WARNING, 7013) \
    X(MSG_UI_LDWS_FCWARNING, 7014) \
    X(MSG_UI_REC_CRASH, 7015)

#define MSGQ_ENUM_ENTRY(name, value) name = (value),

enum msgq_receiver : int32_t { MSGQ_RECEIVER_LIST(MSGQ_ENUM_ENTRY) };

enum msg_id : int32_t { MSG_ID_LIST(MSGQ_ENUM_ENTRY) };

#undef MSGQ_ENUM_ENTRY

#define MSGQ_NAME_CASE(name, value) \
    case (value): return #name;

// Name of a receiver number, or null when the number is not one.
constexpr const char *msgq_receiver_name(int32_t mtype)
{
    switch (mtype) {
        MSGQ_RECEIVER_LIST(MSGQ_NAME_CASE)
    default: return nullptr;
    }
}

// Name of a message id, or null when the id is not in the catalogue.  Two
// entries with the same value would be duplicate cases: the list cannot
// carry one id twice.
constexpr const char *msg_id_name(int32_t id)
{
    switch (id) {
        MSG_ID_LIST(MSGQ_NAME_CASE)
    default: return nullptr;
    }
}

#undef MSGQ_NAME_CASE
