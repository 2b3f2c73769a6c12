// Image: a picture with the same four state slots as a widget background,
// drawn above the background.
#pragma once

#include "mms/mmswidget.h"

#include <array>

class MMSImageWidget : public MMSWidget {
public:
    MMSImageWidget(MMSWindow *window, const std::string &name);
    ~MMSImageWidget() override;
    bool setImageName(const std::string &name, bool load = true, bool refresh = true);
    bool setSelImageName(const std::string &name, bool load = true, bool refresh = true);
    bool setImageName_p(const std::string &name, bool load = true, bool refresh = true);
    bool setSelImageName_p(const std::string &name, bool load = true, bool refresh = true);
    std::string getImageName() const;
    std::string getSelImageName() const;
    std::string getImageName_p() const;
    std::string getSelImageName_p() const;
    std::unique_ptr<MMSWidget> clone(MMSWindow *window) const override;

    // The picture the current state shows ("" and null when none).
    std::string currentImageName() const;
    std::shared_ptr<MMSImage> currentImage() const;

private:
    bool setImage(int slot, const std::string &name, bool load, bool refresh);
    std::string slotName(int slot) const;
    std::array<std::string, 4> names_;
    std::array<std::shared_ptr<MMSImage>, 4> images_;
};
