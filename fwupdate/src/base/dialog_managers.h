// The program's two dialog managers: the main window's and the popups'.
#pragma once

class MMSDialogManager;

MMSDialogManager &mainDialogManager();
MMSDialogManager &popupDialogManager();
