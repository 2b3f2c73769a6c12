// Window, widget, timer and event signals.  Slots are ordinary libsigc++ 2
// slots and connect() returns a sigc::connection, but unlike a bare
// sigc::signal an emission may run on one thread while another thread
// disconnects or destroys the signal: the disconnect takes effect for every
// later emission and the slot record is freed only once no emission is in
// flight, so nothing waits and nothing is freed under a running slot.  An
// emission calls a private copy of each slot: a disconnect empties the
// slot the connection refers to, which must not race with the call.
#pragma once

#include <sigc++/sigc++.h>

#include <list>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

template <typename R, typename... A>
class MMSSignal {
public:
    using slot_type = sigc::slot<R, A...>;

    MMSSignal() : core_(std::make_shared<Core>()) {}
    ~MMSSignal() { core_->disconnectAll(); }
    MMSSignal(const MMSSignal &) = delete;
    MMSSignal &operator=(const MMSSignal &) = delete;

    sigc::connection connect(const slot_type &slot)
    {
        auto entry = std::make_unique<Entry>();
        entry->slot = slot;
        entry->call = slot;
        entry->core = core_.get();
        entry->slot.set_parent(entry.get(), &Core::onDisconnect);
        Entry *raw = entry.get();
        std::lock_guard<std::mutex> lk(core_->mutex);
        core_->entries.push_back(std::move(entry));
        return sigc::connection(raw->slot);
    }

    // Calls every connected slot in connection order; the result is that
    // of the last slot called (R() when none is connected).
    R emit(A... args) const
    {
        if constexpr (std::is_void_v<R>) {
            std::shared_ptr<Core> core = core_;
            std::vector<Entry *> snapshot = core->enter();
            for (Entry *e : snapshot)
                if (core->live(e))
                    e->call(args...);
            core->leave();
        } else {
            return emitOr(R{}, args...);
        }
    }
    // As emit, but none when no slot is called: a slot disconnected just
    // as the emission begins counts as not connected.
    template <typename Q = R>
    requires(!std::is_void_v<Q>) Q emitOr(std::type_identity_t<Q> none, A... args)
    const
    {
        std::shared_ptr<Core> core = core_;
        std::vector<Entry *> snapshot = core->enter();
        Q result = none;
        for (Entry *e : snapshot)
            if (core->live(e))
                result = e->call(args...);
        core->leave();
        return result;
    }
    R operator()(A... args) const { return emit(args...); }

    size_t size() const
    {
        std::lock_guard<std::mutex> lk(core_->mutex);
        size_t n = 0;
        for (const auto &e : core_->entries)
            n += e->dead ? 0 : 1;
        return n;
    }

private:
    struct Core;
    struct Entry {
        slot_type slot;  // the connection's: disconnecting it ends the entry
        slot_type call;  // what emissions call
        Core *core = nullptr;
        bool dead = false;
    };
    struct Core {
        mutable std::mutex mutex;
        std::list<std::unique_ptr<Entry>> entries;
        int emitting = 0;

        std::vector<Entry *> enter()
        {
            std::lock_guard<std::mutex> lk(mutex);
            ++emitting;
            std::vector<Entry *> out;
            for (auto &e : entries)
                if (!e->dead)
                    out.push_back(e.get());
            return out;
        }
        bool live(Entry *e)
        {
            std::lock_guard<std::mutex> lk(mutex);
            return !e->dead;
        }
        void leave()
        {
            std::list<std::unique_ptr<Entry>> doomed;
            std::lock_guard<std::mutex> lk(mutex);
            if (--emitting == 0)
                takeDead(doomed);
        }
        void takeDead(std::list<std::unique_ptr<Entry>> &doomed)
        {
            for (auto it = entries.begin(); it != entries.end();) {
                auto next = std::next(it);
                if ((*it)->dead) {
                    (*it)->slot.set_parent(nullptr, nullptr);
                    doomed.splice(doomed.end(), entries, it);
                }
                it = next;
            }
        }
        void disconnectAll()
        {
            std::list<std::unique_ptr<Entry>> doomed;
            {
                std::lock_guard<std::mutex> lk(mutex);
                for (auto &e : entries)
                    e->dead = true;
                if (emitting == 0)
                    takeDead(doomed);
            }
            // An emission in flight holds its own reference to the core
            // and frees the records when it ends.
        }
        // Called by libsigc++ when a connection is disconnected or a
        // tracked object dies.  May free the slot that is calling us,
        // which libsigc++ allows.
        static void *onDisconnect(void *data)
        {
            auto *entry = static_cast<Entry *>(data);
            Core *core = entry->core;
            std::unique_ptr<Entry> doomed;
            std::lock_guard<std::mutex> lk(core->mutex);
            entry->dead = true;
            if (core->emitting != 0)
                return nullptr;
            for (auto it = core->entries.begin(); it != core->entries.end(); ++it) {
                if (it->get() == entry) {
                    doomed = std::move(*it);
                    core->entries.erase(it);
                    break;
                }
            }
            return nullptr;
        }
    };
    std::shared_ptr<Core> core_;
};
