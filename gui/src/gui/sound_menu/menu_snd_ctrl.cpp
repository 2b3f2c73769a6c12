/*
 * Lets the user try the speaker level by ear while the level found on entry stays recoverable. A
 * tap writes the new level into SysEnv and the mixer at once, so entryVolume holds the old one:
 * home and the time-out put it back, while a save puts it back only for the comparison and then
 * lets the base class store the button's state.
 */
#include "gui/sound_menu/menu_snd_ctrl.h"

#include "base/screen_devices.h"
#include "gui/menu/menu_screens.h"
#include "gui/settings/settings_layouts.h"
#include "mms/mmswidget.h"
#include "system/services/environment.h"

namespace {

constexpr const char *kSpeaker = "speaker";
constexpr int32_t kSpeakerLevels = 5;

SysEnv &settings() { return *Environment::getSysEnv(); }

void mute_microphone(int32_t state) { screen_mic_mute(state != 0); }

// A saved level, also the one the sound service goes back to after the
// clips it always plays at the top level.
void keep_speaker_level(int32_t level)
{
    screen_mixer_volume(level);
    screen_volume_level(level);
}

}  // namespace

const SettingsLayout MENU_SND_LAYOUT{
    "MenuSndCtrl",
    "share/script/sound.xml",
    "share/images/sound",
    {{kSpeaker, kSpeakerLevels, &SysEnv::speakerVolume, "share/images/sound/speaker", 0, keep_speaker_level},
     {"sound", 2, &SysEnv::micOff, "share/images/sound/sound", 0, mute_microphone},
     {"alarm", 2, &SysEnv::eventAlarmOff, "share/images/sound/event"}},
    {},
    true};
DASHUI_SETTINGS_LAYOUT(MENU_SND_LAYOUT);

MenuSndCtrl::MenuSndCtrl() : SettingsScreen(MENU_SND_LAYOUT) {}

void MenuSndCtrl::getSysInfo()
{
    entryVolume = settings().speakerVolume;
    SettingsScreen::getSysInfo();
}

void MenuSndCtrl::onButtonStepped(const ButtonConn &button)
{
    // The level first, so the click sounds at it (and not at all at 0).
    if (button.widget && button.widget->getName() == kSpeaker) {
        settings().speakerVolume = button.itemPos;
        screen_mixer_volume(button.itemPos);
    }
    SettingsScreen::onButtonStepped(button);
}

void MenuSndCtrl::restoreEntryVolume()
{
    settings().speakerVolume = entryVolume;
    // The field gets back exactly what was read, even a value that is no state; only the mixer
    // falls back to the default then. The sound service's own level needs no undoing, as the taps
    // here do not set it.
    screen_mixer_volume(sysenv_valid_or_default(&SysEnv::speakerVolume, entryVolume));
}

void MenuSndCtrl::onClick(const std::string &widgetName)
{
    if (widgetName == "home")
        restoreEntryVolume();
    SettingsScreen::onClick(widgetName);
}

void MenuSndCtrl::runTimeOutEvent()
{
    restoreEntryVolume();
    SettingsScreen::runTimeOutEvent();
}

void MenuSndCtrl::setSysInfo()
{
    // Example: entry level 2, tapped to 4. The field already reads 4, so without this line the
    // button's 4 would look unchanged and keep_speaker_level would not run.
    settings().speakerVolume = entryVolume;
    SettingsScreen::setSysInfo();
}

DASHUI_MENU_SCREEN(MenuScreen::Sound, {[]() -> BaseCtrl * { return new MenuSndCtrl(); }});
