#include "platform/base/notification_center.h"

#include <gtest/gtest.h>

namespace {

using base::Notification;
using base::NotificationCenter;

TEST(NotificationCenter, PostCallsHandlersOfThatNameInRegistrationOrder) {
    NotificationCenter center;
    std::vector<std::string> calls;
    int a = 0, b = 0;
    center.addObserver(&a, "tavrix data changed notification",
                       [&](const Notification& n) { calls.push_back("a:" + n.name); });
    center.addObserver(&b, "other", [&](const Notification&) { calls.push_back("b:other"); });
    center.addObserver(&b, "tavrix data changed notification", [&](const Notification& n) {
        calls.push_back(n.object == &a ? "b:from a" : "b:?");
    });
    center.post("tavrix data changed notification", &a);
    EXPECT_EQ(calls, (std::vector<std::string>{"a:tavrix data changed notification", "b:from a"}));
}

TEST(NotificationCenter, RemoveObserverDropsAllItsHandlers) {
    NotificationCenter center;
    int a = 0, b = 0, calls = 0;
    center.addObserver(&a, "x", [&](const Notification&) { ++calls; });
    center.addObserver(&a, "y", [&](const Notification&) { ++calls; });
    center.addObserver(&b, "x", [&](const Notification&) { calls += 10; });
    center.addObserver(&b, "x", [&](const Notification&) { calls += 100; });
    EXPECT_EQ(center.handlerCount(&a, "x"), 1u);
    EXPECT_EQ(center.handlerCount(&b, "x"), 2u);
    center.removeObserver(&a);
    EXPECT_EQ(center.handlerCount(&a, "x"), 0u);
    EXPECT_EQ(center.handlerCount(&a, "y"), 0u);
    EXPECT_EQ(center.handlerCount(&b, "x"), 2u);
    center.post("x");
    center.post("y");
    EXPECT_EQ(calls, 110);
}

TEST(NotificationCenter, HandlersMayChangeObserversDuringAPost) {
    NotificationCenter center;
    int first = 0, second = 0, late = 0;
    std::vector<std::string> calls;
    center.addObserver(&first, "x", [&](const Notification&) {
        calls.push_back("first");
        center.removeObserver(&second);  // a screen closing another one
        center.addObserver(&late, "x", [&](const Notification&) { calls.push_back("late"); });
    });
    center.addObserver(&second, "x", [&](const Notification&) { calls.push_back("second"); });
    center.post("x");
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    calls.clear();
    center.removeObserver(&first);
    center.post("x");
    EXPECT_EQ(calls, (std::vector<std::string>{"late"}));
}

}  // namespace
