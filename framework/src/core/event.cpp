// Named events.  The bus keeps shared references to registered signups and
// delivers outside its lock, so a slot may send further events or drop its
// own signup.
#include "mms/mmsevent.h"

#include <algorithm>
#include <mutex>

// Delivers named events to the signups whose subscriptions match the heading. A signup's strings
// and signal live in a shared Core, which executeSignup() puts on the process-wide bus and the
// destructor takes off. send() copies the bus list under its lock, then matches and emits from the
// copy.
struct MMSEventSignup::Core {
    std::mutex mutex;
    std::vector<std::string> subscriptions;
    MMSSignal<void, MMSEvent *> signal;

    bool matches(const std::string &heading)
    {
        std::lock_guard<std::mutex> lk(mutex);
        // A subscription matches as a prefix: "key" takes "key.down", while "key.down" does not
        // take "key". An empty subscription takes every heading.
        return std::any_of(subscriptions.begin(), subscriptions.end(),
                           [&](const std::string &s) { return heading.compare(0, s.size(), s) == 0; });
    }
};

namespace {

struct EventBus {
    std::mutex mutex;
    std::vector<std::shared_ptr<MMSEventSignup::Core>> signups;
};

EventBus &bus()
{
    static EventBus &b = *new EventBus;  // never destroyed: threads use it until exit
    return b;
}

}  // namespace

MMSEvent::MMSEvent(const std::string &heading) : heading_(heading) {}

std::string MMSEvent::getData(const std::string &key) const
{
    auto it = data_.find(key);
    // A missing key and an empty value look the same to the caller.
    return it == data_.end() ? std::string() : it->second;
}

void MMSEvent::send()
{
    std::vector<std::shared_ptr<MMSEventSignup::Core>> targets;
    {
        std::lock_guard<std::mutex> lk(bus().mutex);
        // The copied references keep each Core alive during delivery, even if its signup is
        // destroyed meanwhile; such a signup's slots can still be called for this event.
        targets = bus().signups;
    }
    for (auto &core : targets)
        if (core->matches(heading_))
            core->signal.emit(this);
}

MMSEventSignup::MMSEventSignup(const std::string &name) : name_(name), core_(std::make_shared<Core>()) {}

MMSEventSignup::~MMSEventSignup()
{
    std::lock_guard<std::mutex> lk(bus().mutex);
    auto &v = bus().signups;
    v.erase(std::remove(v.begin(), v.end(), core_), v.end());
}

void MMSEventSignup::add(const std::string &subscription)
{
    std::lock_guard<std::mutex> lk(core_->mutex);
    core_->subscriptions.push_back(subscription);
}

MMSSignal<void, MMSEvent *> &MMSEventSignup::getSignal() { return core_->signal; }

void MMSEventSignup::executeSignup()
{
    std::lock_guard<std::mutex> lk(bus().mutex);
    auto &v = bus().signups;
    // Repeated calls keep one entry, so an event is not delivered twice. Subscriptions added later
    // still count, since the bus shares the Core.
    if (std::find(v.begin(), v.end(), core_) == v.end())
        v.push_back(core_);
}
