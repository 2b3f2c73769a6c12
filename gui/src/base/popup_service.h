// What the controller base needs of the program's popup: closing it along
// with every screen.  The popup installs itself from its own source; with
// none built in there is nothing to close.
#pragma once

class PopupService {
public:
    virtual void closePopup() = 0;

protected:
    ~PopupService() = default;
};

void install_popup_service(PopupService *service);
// The installed service, or null.
PopupService *popup_service();
