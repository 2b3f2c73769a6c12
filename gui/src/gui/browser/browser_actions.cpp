// The browser's actions on its timer thread (list loads, page steps, the
// popup), the page's items, and the files handed to the player.
#include <cstdlib>

#include "base/mode_port.h"
#include "base/screen_devices.h"
#include "gui/browser/browser_ctrl.h"
#include "gui/player/player_ctrl.h"
#include "mms/mmsimagemanager.h"
#include "mms/mmsimagewidget.h"
#include "mms/mmslabelwidget.h"
#include "mms/mmsmenuwidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "sysio/console.h"
#include "sysio/file_io.h"

namespace {

constexpr unsigned kActionSettleMs = 50;
constexpr int kLoadingSeconds = 10;
constexpr int kPopupY = 87;

// What differs between the two uses of the one popup window: the tag stored in its first button,
// its x position, and the normal and pressed images of the other two buttons.
struct PopupLook {
    const char *allData;
    int x;
    const char *mainImages[2];
    const char *eventImages[2];
};

constexpr PopupLook kParkPopup = {
    "park",
    268,
    {"share/images/browser/park_motion_n.png", "share/images/browser/park_motion_p.png"},
    {"share/images/browser/park_time_n.png", "share/images/browser/park_time_p.png"}};
constexpr PopupLook kEventPopup = {
    "event",
    402,
    {"share/images/browser/evt_drv_n.png", "share/images/browser/evt_drv_p.png"},
    {"share/images/browser/evt_park_n.png", "share/images/browser/evt_park_p.png"}};

// The whole path is searched, so a match in a directory name counts as well as one in the file
// name.
bool two_cameras(const std::string &path)
{
    return path.find("D2") != std::string::npos || path.find("P2") != std::string::npos;
}

// The selected state gets the same pair of images as the unselected one, so selecting an item does
// not change its icon.
void set_item_image(MMSImageWidget *type, const std::string &image, const std::string &pressed)
{
    type->setImageName(image, true, false);
    type->setSelImageName(image, true, false);
    type->setImageName_p(pressed, true, false);
    type->setSelImageName_p(pressed, true, false);
}

}  // namespace

// Carries out the one action left by the input thread. clickBusy is cleared last: while it is set
// new touches are ignored, so none can store an action that the reset to BROWSER_NONE would wipe
// out.
void BrowserCtrl::runHandleInput()
{
    const int32_t action = browserAction;
    if (action == BROWSER_CLOSE) {
        showScreen(false);
    } else {
        screen_stop_refresh();
        runAction(action);
        msleep(kActionSettleMs);
    }
    screen_auto_refresh(true);
    browserAction = BROWSER_NONE;
    clickBusy = false;
}

void BrowserCtrl::runAction(int32_t action)
{
    // Cases that break have loaded a new list and go on to showFileItems below; those that return
    // have redrawn the items themselves or left the list alone.
    switch (action) {
    case BROWSER_ALL:
        selectPlayList(TAB_ALL);
        list.loadAll();
        break;
    case BROWSER_DRIVE:
        selectPlayList(TAB_DRIVE);
        list.loadDir(DRIVE_DIR);
        break;
    case BROWSER_PARK:
    case BROWSER_EVENT:
        selectPlayList(action == BROWSER_PARK ? TAB_PARK : TAB_EVENT);
        // Touching the tab again closes an open popup. The list keeps its old content until a
        // popup button is chosen.
        showPopup(action == BROWSER_PARK ? DIR_PARK : DIR_EVENT, dirWindow && !dirWindow->isShown());
        return;
    case BROWSER_CAMCORDER:
        selectPlayList(TAB_CAMCORDER);
        list.loadDir(CAMCORDER_DIR);
        break;
    case BROWSER_KEEP:
        selectPlayList(TAB_KEEP);
        list.loadDir(KEEP_DIR);
        break;
    // Three single steps make the jump: two here and the third in the case below.
    case BROWSER_OLDER3:
        list.prevPage();
        list.prevPage();
        [[fallthrough]];
    case BROWSER_OLDER:
        if (list.prevPage())
            showFileItems();
        return;
    case BROWSER_NEWER3:
        list.nextPage();
        list.nextPage();
        [[fallthrough]];
    case BROWSER_NEWER:
        if (list.nextPage())
            showFileItems();
        return;
    case BROWSER_POPUP_ALL:
    case BROWSER_POPUP_MAIN:
    case BROWSER_POPUP_EVENT: runPopupChoice(action); break;
    case BROWSER_POPUP_CLOSE: showPopup(DIR_HIDDEN, false); return;
    default: return;
    }
    showFileItems();
}

void BrowserCtrl::runPopupChoice(int32_t action)
{
    // The tag was written by showPopup when the popup opened. dirMode could not answer this after
    // the next call, which resets it to DIR_HIDDEN.
    const bool eventPopup = dirButtons[0] && dirButtons[0]->getData() == "event";
    showPopup(DIR_HIDDEN, false);
    if (eventPopup) {
        selectPlayList(TAB_EVENT);
        if (action == BROWSER_POPUP_MAIN)
            list.setModeFilter(ModeFilter::Driving);
        else if (action == BROWSER_POPUP_EVENT)
            list.setModeFilter(ModeFilter::Parking);
        list.loadDir(EVENT_DIR);
        return;
    }
    selectPlayList(TAB_PARK);
    if (action == BROWSER_POPUP_ALL)
        list.loadPark();
    else
        list.loadDir(action == BROWSER_POPUP_MAIN ? MOTION_DIR : TIMELAPSE_DIR);
}

// Changes only the selected state. The "S" mark that says which tab is current is left to markTab
// and releasePlayLists.
void BrowserCtrl::selectPlayList(int tab)
{
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i])
            tabs[i]->setSelected(int(i) == tab, true);
}

void BrowserCtrl::markTab(int tab)
{
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (!tabs[i])
            continue;
        const bool on = int(i) == tab;
        tabs[i]->setPressed(on, true);
        tabs[i]->setSelected(on, true);
        // releasePlayLists reads this mark to put the current tab's look back when a touch ends
        // without choosing a tab.
        tabs[i]->setData(on ? "S" : "");
    }
}

void BrowserCtrl::showPopup(DirMode mode, bool show)
{
    if (!dirWindow)
        return;
    // Hiding ignores the mode argument. dirMode changes only after the window has gone, and on
    // showing only after it has appeared, so the input code does not act on a popup that is still
    // on its way.
    if (!show) {
        dirWindow->hide(false, false);
        dirWindow->waitUntilHidden();
        dirMode = DIR_HIDDEN;
        return;
    }
    const PopupLook &look = mode == DIR_EVENT ? kEventPopup : kParkPopup;
    if (dirButtons[0])
        dirButtons[0]->setData(look.allData);
    if (dirButtons[1])
        applyImages(dirButtons[1], look.mainImages[0], look.mainImages[1], true);
    if (dirButtons[2])
        applyImages(dirButtons[2], look.eventImages[0], look.eventImages[1], true);
    dirWindow->moveTo(look.x, kPopupY, true);
    dirWindow->show();
    dirWindow->waitUntilShown();
    dirMode = mode;
}

// Blanks the items and gives their icons back to the image manager. The empty data string marks an
// item as unused, and pressFileItems skips such items.
void BrowserCtrl::clearFileItems()
{
    for (MMSWidget *item : items) {
        if (!item)
            continue;
        if (auto *type = dynamic_cast<MMSImageWidget *>(item->findWidget("type"))) {
            MMSImageManager *cache = screenWindow->getImageManager();
            // One release for each of the four image slots, read before set_item_image empties
            // them. A single-camera item releases front_p.png twice and front_n.png twice.
            for (const std::string &image : {type->getImageName(), type->getSelImageName(),
                                             type->getImageName_p(), type->getSelImageName_p()})
                if (cache && !image.empty())
                    cache->releaseImage(image);
            set_item_image(type, "", "");
        }
        for (const char *label : {"prefix", "surfix"})
            if (auto *text = dynamic_cast<MMSLabelWidget *>(item->findWidget(label)))
                text->setText("", false);
        item->setData("");
    }
}

void BrowserCtrl::showFileItems()
{
    if (!fileItems || !filesLabel)
        return;
    const RecordingList::Page page = list.page();
    clearFileItems();
    // A page with fewer recordings than items leaves the rest as clearFileItems made them, blank
    // and deaf to touches.
    for (size_t k = 0; k < page.paths.size() && k < items.size(); ++k) {
        const std::string &path = page.paths[k];
        std::string date, time, tag;
        parseFileName(base_name(path), date, time, tag);
        if (auto *type = dynamic_cast<MMSImageWidget *>(items[k]->findWidget("type"))) {
            if (two_cameras(path))
                set_item_image(type, "share/images/browser/fr_p.png", "share/images/browser/fr_n.png");
            else
                set_item_image(type, "share/images/browser/front_p.png", "share/images/browser/front_n.png");
        }
        if (auto *prefix = dynamic_cast<MMSLabelWidget *>(items[k]->findWidget("prefix")))
            prefix->setText(date, false);
        if (auto *surfix = dynamic_cast<MMSLabelWidget *>(items[k]->findWidget("surfix")))
            surfix->setText(time, false);
        // The data is the position in the whole list, not on the page: with page.start 4 the third
        // item holds "6", which playFileIndex later turns back into a number.
        items[k]->setData(std::to_string(page.start + int(k)));
    }
    fileItems->refresh();
    filesLabel->setText(std::to_string(page.number) + "/" + std::to_string(page.count), true);
}

void BrowserCtrl::playFileIndex(const std::string &indexText)
{
    char *end = nullptr;
    const long index = strtol(indexText.c_str(), &end, 10);
    std::string path;
    // Accepts a complete number only. An empty text leaves end at the start, and "6x" stops at the
    // x, so neither reaches the list.
    if (end == indexText.c_str() || *end != '\0' || !list.select(int(index), path))
        return;
    playPath(path);
}

// Paths without ".avi" are ignored. The loading box goes up before the player is opened and is
// taken down by runRecordEvent when the "fps" status arrives.
void BrowserCtrl::playPath(const std::string &path)
{
    if (path.find(".avi") == std::string::npos)
        return;
    MsgBox::getInstance()->Loading(kLoadingSeconds);
    player->showScreen(true);
    player->playFile(path);
}

void BrowserCtrl::onPlayNextOrPrevFile(bool next)
{
    // While the mode is busy no further file is started; player and browser both close.
    if (mode_is_busy()) {
        player->closePlayer();
        showScreen(false);
        return;
    }
    std::string path;
    const bool listed = list.step(next, path);
    // The list was read earlier, so a listed file may have been deleted since and is checked again
    // before playing.
    if (listed && file_exists(path.c_str())) {
        TRACE(name.c_str(), "%s", path.c_str());
        playPath(path);
        return;
    }
    // "Next End" is logged only when stepping forward finds no entry; a missing file or a failed
    // step back gives the other text.
    TRACE(name.c_str(), "%s", listed || !next ? "Not Exist File" : "Next End");
    player->closePlayer();
    mode_set_player_active(false);
    if (next)
        MsgBox::getInstance()->waitClose();
    resetDisplayTimeOut();
}
