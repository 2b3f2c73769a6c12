// The back ends a program can start on.
#include "backend/backend.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<Backend> makeNone() { return nullptr; }

}  // namespace

TEST(BackendRegistryTest, BuiltInAndRegisteredBackEndsAreFoundByName)
{
    for (const char *name : {"device", "headless", "sdl"})  // the tests are a development build
        EXPECT_NE(makeBackend(name), nullptr) << name;
    EXPECT_EQ(makeBackend("nonesuch"), nullptr);
    EXPECT_FALSE(registerBackend("headless", makeNone)) << "a taken name stays with its back end";
    EXPECT_NE(makeBackend("headless"), nullptr);
}
