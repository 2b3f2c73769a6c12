// Named in-process events.  send() delivers synchronously, on the sending
// thread, to every registered signup with a subscription that is a prefix
// of the event's heading.
#pragma once

#include "mms/mmssignal.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class MMSEvent {
public:
    explicit MMSEvent(const std::string &heading = "");

    void setHeading(const std::string &heading) { heading_ = heading; }
    const std::string &getHeading() const { return heading_; }
    void setData(const std::string &key, const std::string &value) { data_[key] = value; }
    // The value of key, or "" when the event carries none.
    std::string getData(const std::string &key) const;
    bool hasData(const std::string &key) const { return data_.count(key) != 0; }
    const std::map<std::string, std::string> &allData() const { return data_; }

    void send();

private:
    std::string heading_;
    std::map<std::string, std::string> data_;
};

class MMSEventSignup {
public:
    explicit MMSEventSignup(const std::string &name = "");
    ~MMSEventSignup();
    MMSEventSignup(const MMSEventSignup &) = delete;
    MMSEventSignup &operator=(const MMSEventSignup &) = delete;

    // Adds a subscription: every event whose heading starts with it.
    void add(const std::string &subscription);
    MMSSignal<void, MMSEvent *> &getSignal();
    // Registers the subscriptions; events sent before this are not seen.
    void executeSignup();

    struct Core;

private:
    std::string name_;
    std::shared_ptr<Core> core_;
};
