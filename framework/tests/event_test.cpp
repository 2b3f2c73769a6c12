// Named events: prefix subscription, string data, synchronous delivery.
#include "mms/mms.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Sends events and checks which signups hear them, when and on which thread. A signup collects
// prefixes with add, takes slots through getSignal and starts to receive at executeSignup; send
// then runs the slots before it returns, so the tests can check the results right after it without
// waiting. Recorder joins the heading and two data values into one string, so one comparison
// covers both delivery and data.
struct Recorder : sigc::trackable {
    std::vector<std::string> seen;
    void onEvent(MMSEvent *e)
    {
        seen.push_back(e->getHeading() + "|" + e->getData("status") + "|" + e->getData("value"));
    }
};

}  // namespace

TEST(MMSEventTest, PrefixSubscriptionAndData)
{
    // Built before the signup and so destroyed after it: the object behind the slot outlives the
    // signup.
    Recorder rec;
    MMSEventSignup signup("test");
    signup.add("ZTEST");
    signup.getSignal().connect(sigc::mem_fun(rec, &Recorder::onEvent));
    signup.executeSignup();

    struct Case {
        const char *heading;
        bool delivered;
    } cases[] = {{"ZTEST.RECORDER", true},
                 {"ZTEST", true},
                 {"ZTES", false},
                 {"XZTEST.RECORDER", false},
                 {"ztest.recorder", false}};
    for (const Case &c : cases) {
        rec.seen.clear();
        MMSEvent ev(c.heading);
        ev.setData("status", "rec");
        ev.setData("value", "7");
        ev.send();
        std::vector<std::string> expected;
        if (c.delivered)
            expected.push_back(std::string(c.heading) + "|rec|7");
        EXPECT_EQ(rec.seen, expected) << c.heading;
    }
}

TEST(MMSEventTest, DeliveredOnTheSendingThreadOnlyAfterSignup)
{
    MMSEventSignup signup;
    signup.add("ZSYNC.");
    std::thread::id where;
    int calls = 0;
    signup.getSignal().connect([&](MMSEvent *e) {
        where = std::this_thread::get_id();
        EXPECT_EQ(e->getData("missing"), "");
        EXPECT_FALSE(e->hasData("missing"));
        ++calls;
    });
    MMSEvent ev("ZSYNC.A");
    ev.send();
    EXPECT_EQ(calls, 0) << "not registered yet";
    signup.executeSignup();
    signup.executeSignup();  // twice registers once
    // The join makes the slot's writes to where and calls visible here without a lock.
    std::thread([&] { ev.send(); }).join();
    EXPECT_EQ(calls, 1);
    EXPECT_NE(where, std::this_thread::get_id());
}

TEST(MMSEventTest, SlotMaySendAndSignupEndsDelivery)
{
    auto signup = std::make_unique<MMSEventSignup>();
    signup->add("ZCHAIN.");
    std::vector<std::string> seen;
    signup->getSignal().connect([&](MMSEvent *e) {
        seen.push_back(e->getHeading());
        // Only the first heading sends again, so the nesting ends after one level. The inner event
        // is delivered while the outer send is still on the stack.
        if (e->getHeading() == "ZCHAIN.ONE") {
            MMSEvent next("ZCHAIN.TWO");
            next.send();
        }
    });
    signup->executeSignup();
    MMSEvent("ZCHAIN.ONE").send();
    EXPECT_EQ(seen, (std::vector<std::string>{"ZCHAIN.ONE", "ZCHAIN.TWO"}));
    signup.reset();
    MMSEvent("ZCHAIN.ONE").send();
    EXPECT_EQ(seen.size(), 2u);
}
