// Errors the framework throws: dialog, theme and widget failures.
#pragma once

#include <stdexcept>
#include <string>

// Carries a message and a numeric code, 0 unless given; catching this base class also catches the
// dialog, theme and widget errors.
class MMSError : public std::runtime_error {
public:
    explicit MMSError(const std::string &message, int code = 0) : std::runtime_error(message), code_(code) {}
    std::string getMessage() const { return what(); }
    int getCode() const { return code_; }

private:
    int code_;
};

// The expansion lacks its final semicolon, so each use must add one.
#define MMS_DECLARE_ERROR(name) \
    class name : public MMSError { \
    public: \
        explicit name(const std::string &message, int code = 0) : MMSError(message, code) {} \
    }

MMS_DECLARE_ERROR(MMSDialogManagerError);
MMS_DECLARE_ERROR(MMSThemeManagerError);
MMS_DECLARE_ERROR(MMSWidgetError);
