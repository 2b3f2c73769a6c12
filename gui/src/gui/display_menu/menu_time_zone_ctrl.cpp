/*
 * Runs a clock screen whose edits go straight to the system clock. A timer redraws the labels from
 * that clock; a press selects a field, and a click on "up" or "down" goes through step to
 * setCurrentClock or setTimeZone, then back to refreshClock. The date in shown and the labels are
 * shared between threads under labelsMutex, and labelsLive tells whether the labels may be
 * touched. Date steps leave the hardware clock to be written later, on "home", a zone change or
 * the display time-out.
 */
#include "gui/display_menu/menu_time_zone_ctrl.h"

#include <cstdio>
#include <ctime>

#include "base/screen_devices.h"
#include "gui/settings/settings_screen.h"
#include "gui/settings/sub_screens.h"
#include "mms/mmslabelwidget.h"
#include "mms/mmstimer.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "platform/platform.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "sysio/console.h"
#include "system/services/environment.h"
#include "system/services/system_msgq.h"
#include "system/services/timezone.h"

namespace {

constexpr unsigned kRefreshMs = 1000;
// Absolute, as every command of the programs.
constexpr const char *kHardwareClockWrite = "/sbin/hwclock -wu\n";

// Both name tables follow the order of ClockField, whose values index fields and labels directly.
constexpr const char *kFields[] = {"year", "month", "day", "afternoon", "hour", "minute", "utc"};
constexpr const char *kLabels[] = {"year_label", "month_label",  "day_label", "afternoon_label",
                                   "hour_label", "minute_label", "utc_label"};
constexpr const char *kButtons[] = {"home", "up", "down"};

bool contains(MMSWidget *widget, int x, int y) { return widget->getGeometry().contains(x, y); }

std::string two_digits(int value)
{
    char text[16];
    snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

MenuTimeZoneCtrl::MenuTimeZoneCtrl() : ScreenCtrl("MenuTimeZoneCtrl", "share/script/clock.xml")
{
    setScreenImages("share/images/clock", {"156_n.png", "156_p.png", "614_n.png", "614_p.png", "down_n.png",
                                           "down_p.png", "clockbg.png", "title.png", "up_n.png", "up_p.png"});
    disableTimeOutEvent();
    addToEventCtrlList();
    refreshTimer = std::make_unique<MMSTimer>(false);
    refreshConnection = refreshTimer->timeOut.connect(sigc::mem_fun(*this, &MenuTimeZoneCtrl::refreshClock));
}

MenuTimeZoneCtrl::~MenuTimeZoneCtrl()
{
    // The timer's slot calls into this object, so it is stopped and disconnected before the
    // members go.
    refreshTimer->stop();
    refreshConnection.disconnect();
}

bool MenuTimeZoneCtrl::connectButtons()
{
    auto find = [&](const char *widgetName) {
        MMSWidget *widget = window->findWidget(widgetName);
        if (!widget)
            TRACE(name.c_str(), "Not Exist Current Widget: %s", widgetName);
        return widget;
    };
    for (size_t i = 0; i < kFieldCount; ++i)
        if (!(fields[i] = find(kFields[i])))
            return false;
    // The cast makes a widget of another type count as missing, so every label pointer can take
    // setText once this returns true.
    for (size_t i = 0; i < kFieldCount; ++i)
        if (!(labels[i] = dynamic_cast<MMSLabelWidget *>(find(kLabels[i]))))
            return false;
    for (size_t i = 0; i < buttons.size(); ++i)
        if (!(buttons[i] = find(kButtons[i])))
            return false;
    return true;
}

bool MenuTimeZoneCtrl::loadingCurrentWindows()
{
    // Tells a window left over from this failed load, which must be unloaded, from one that was
    // already there and stays.
    const bool wasLoaded = window != nullptr;
    if (!ScreenCtrl::loadingCurrentWindows()) {
        // A missing widget would be stepped through a null pointer.
        if (!wasLoaded && window) {
            ERROR_LINE("%s: %s lacks a widget of the screen, not opened", name.c_str(), dialogFile.c_str());
            unloadCurrentWindows();
        }
        return false;
    }
    {
        // Set once all pointers are found and before the first drawing: showZone and refreshClock
        // write nothing while labelsLive is false.
        std::lock_guard<std::mutex> lock(labelsMutex);
        labelsLive = true;
    }
    // A valid stored zone is just shown. One outside the table is replaced by the default and
    // stored, with the clock left where it is.
    setTimeZone(Environment::getTinyStorage()->timeZone);
    refreshClock();
    refreshTimer->start(kRefreshMs);
    return true;
}

bool MenuTimeZoneCtrl::unloadCurrentWindows()
{
    refreshTimer->stop();
    {
        // Taking the lock waits for a label write in progress; a later one finds labelsLive false
        // and leaves the widgets alone before they are unloaded.
        std::lock_guard<std::mutex> lock(labelsMutex);
        labelsLive = false;
    }
    selectedField = nullptr;
    // The widget pointers are used only while the window is loaded.
    return ScreenCtrl::unloadCurrentWindows();
}

void MenuTimeZoneCtrl::showScreen(bool show)
{
    if (!show) {
        ScreenCtrl::showScreen(false);
        return;
    }
    screen_stop_refresh();
    ScreenCtrl::showScreen(true);
    if (!window)
        return;
    // Each opening starts on the year, as unloading forgot the selection.
    select(fields[size_t(ClockField::Year)]);
    screen_auto_refresh(true);
}

void MenuTimeZoneCtrl::refreshClock()
{
    const time_t now = plat_time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char afternoon[16] = "";
    strftime(afternoon, sizeof afternoon, "%p", &local);
    // The time is worked out before the lock is taken; shown and the labels then change together,
    // so a step starts from what is on the screen.
    std::lock_guard<std::mutex> lock(labelsMutex);
    if (!labelsLive)
        return;
    shown = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
    showDate(shown, afternoon);
}

void MenuTimeZoneCtrl::showDate(const ClockDate &date, const char *afternoon)
{
    labels[size_t(ClockField::Year)]->setText(std::to_string(date.year), true);
    labels[size_t(ClockField::Month)]->setText(two_digits(date.month), true);
    labels[size_t(ClockField::Day)]->setText(two_digits(date.day), true);
    // A step passes null, since ClockDate has no such text; the refresh after the clock is set
    // brings it up to date.
    if (afternoon)
        labels[size_t(ClockField::Afternoon)]->setText(afternoon, true);
    labels[size_t(ClockField::Hour)]->setText(two_digits(date.hour), true);
    labels[size_t(ClockField::Minute)]->setText(two_digits(date.minute), true);
}

int MenuTimeZoneCtrl::getZone() const { return Environment::getTinyStorage()->timeZone; }

void MenuTimeZoneCtrl::showZone(int zone)
{
    const std::string key = timezone_key(zone);
    std::lock_guard<std::mutex> lock(labelsMutex);
    if (labelsLive)
        labels[size_t(ClockField::Utc)]->setText(key, true);
}

void MenuTimeZoneCtrl::writeHardwareClock()
{
    plat_system(kHardwareClockWrite);
    hardwareClockOwed = false;
}

void MenuTimeZoneCtrl::setTimeZone(int zone)
{
    TinyStorage &tiny = *Environment::getTinyStorage();
    const int next = timezone_valid_or_default(zone);
    showZone(next);
    // Showing the zone comes before this test, so a load with an unchanged zone still fills the
    // label.
    if (next == tiny.timeZone)
        return;
    // A stored zone outside the table has no offset: the clock stays.
    struct timespec now {};
    plat_clock_gettime(CLOCK_REALTIME, &now);
    // Needs the old zone, so tiny.timeZone must not be overwritten until the shift is done.
    const time_t shifted = timezone_shift(now.tv_sec, tiny.timeZone, next);
    // Equal times mean equal offsets or an old zone outside the table. Otherwise the whole seconds
    // change and tv_nsec is kept.
    if (shifted != now.tv_sec) {
        now.tv_sec = shifted;
        if (plat_set_wall_clock(&now) != 0)
            ERROR_LINE("%s: the clock was not moved to zone %d", name.c_str(), next);
    }
    writeHardwareClock();
    tiny.timeZone = next;
    sendQ(MSGQ_SYSTEM, MSG_UI_SET_TIMEZONE, next);
    Environment::getInstance()->saveTinyStorage();
    refreshClock();
}

bool MenuTimeZoneCtrl::setCurrentClock(const ClockDate &date)
{
    // Stopped so that a tick does not put the old time back on the labels while the new one is
    // being set.
    refreshTimer->stop();
    const time_t now = plat_time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    local.tm_year = date.year > 1900 ? date.year - 1900 : 0;
    local.tm_mon = date.month > 0 ? date.month - 1 : 0;
    local.tm_mday = date.day;
    local.tm_min = date.minute;
    local.tm_hour = date.hour;
    const time_t wanted = mktime(&local);
    // mktime reports failure as -1; times before 1970 are refused by the same test.
    if (wanted < 0) {
        TRACE(name.c_str(), "ERROR");
        return false;
    }
    const struct timespec wall {
        wanted, 0
    };
    if (plat_set_wall_clock(&wall) != 0)
        ERROR_LINE("%s: the clock was not set", name.c_str());
    // Marks the write as owed instead of running the command on every step; writeHardwareClock
    // clears the mark.
    hardwareClockOwed = true;
    refreshTimer->start(kRefreshMs);
    return true;
}

ClockField MenuTimeZoneCtrl::selectedIndex() const
{
    // The null check matters after unloading, when selectedField is null: an empty entry must not
    // match it. With no match the year is taken.
    for (size_t i = 0; i < kFieldCount; ++i)
        if (fields[i] && fields[i] == selectedField)
            return ClockField(i);
    return ClockField::Year;
}

void MenuTimeZoneCtrl::step(int direction)
{
    const ClockField field = selectedIndex();
    if (field == ClockField::Utc) {
        setTimeZone(timezone_step(Environment::getTinyStorage()->timeZone, direction));
        return;
    }
    ClockDate date;
    {
        // The refresh timer's thread writes shown, so it is copied under the lock and stepped as a
        // private copy.
        std::lock_guard<std::mutex> lock(labelsMutex);
        date = shown;
    }
    if (!clock_step(date, field, direction))
        return;
    {
        std::lock_guard<std::mutex> lock(labelsMutex);
        // The screen may have closed since the copy was made; the step is then dropped before it
        // reaches the clock.
        if (!labelsLive)
            return;
        shown = date;
        showDate(date, nullptr);
    }
    // Called with the lock released: refreshClock takes labelsMutex itself, and a std::mutex
    // locked twice by one thread would hang.
    if (setCurrentClock(date))
        refreshClock();
}

void MenuTimeZoneCtrl::onClick(const std::string &widgetName)
{
    if (widgetName == "home") {
        setSysInfo();
        showScreen(false);
    } else if (widgetName == "up") {
        step(+1);
    } else if (widgetName == "down") {
        step(-1);
    }
}

void MenuTimeZoneCtrl::setSysInfo()
{
    // Each zone step was stored when made.
    sendQ(MSGQ_SYSTEM, MSG_UI_SET_TIMEZONE, Environment::getTinyStorage()->timeZone);
    // Written whether or not a step is owed, so leaving by "home" brings the hardware clock into
    // line in any case.
    writeHardwareClock();
    show_save_notice();
}

void MenuTimeZoneCtrl::runTimeOutEvent()
{
    // Steps are final when made: the hardware clock must follow them even
    // when the screen is left by the display time-out.
    if (hardwareClockOwed)
        writeHardwareClock();
    ScreenCtrl::runTimeOutEvent();
}

void MenuTimeZoneCtrl::select(MMSWidget *field)
{
    selectedField = field;
    // Goes over all the fields, so the old mark is cleared as the new one is set; the pressed look
    // serves as the selection mark.
    for (MMSWidget *each : fields)
        each->setPressed(each == field, true);
}

void MenuTimeZoneCtrl::onButtonsPress(MMSWindow *source, int x, int y)
{
    if (source != window)
        return;
    // The first visible field under the point is selected; a press elsewhere, such as on "up",
    // keeps the selection that step needs.
    for (size_t i = 0; i < kFieldCount; ++i) {
        if (ClockField(i) != ClockField::Afternoon && fields[i]->isVisible() && contains(fields[i], x, y)) {
            select(fields[i]);
            break;
        }
    }
    for (MMSWidget *button : buttons)
        button->setPressed(button->isVisible() && contains(button, x, y), true);
}

MMSWidget *MenuTimeZoneCtrl::onButtonsRelease(MMSWindow *source, int x, int y)
{
    if (source != window)
        return nullptr;
    // Selection was made on the press, so a field gets just the click sound here and is not
    // returned.
    for (size_t i = 0; i < kFieldCount; ++i)
        if (ClockField(i) != ClockField::Afternoon && contains(fields[i], x, y) && fields[i]->isPressed()) {
            screen_click();
            break;
        }
    MMSWidget *hit = nullptr;
    // A button counts if it was pressed and the release is still on it; sliding off before letting
    // go cancels the tap.
    for (MMSWidget *button : buttons)
        if (!hit && contains(button, x, y) && button->isPressed()) {
            hit = button;
            screen_click();
        }
    // Buttons lose their pressed look, while fields keep theirs to show the selection.
    for (MMSWidget *button : buttons)
        button->setPressed(false, true);
    return hit;
}

DASHUI_SUB_SCREEN("MenuDisplayCtrl", "time", []() -> BaseCtrl * { return new MenuTimeZoneCtrl(); });
