#include <gtest/gtest.h>

extern "C" int AeInterfaceFromC(void);

namespace {

TEST(AeInterface, ServesACProgram) {
    EXPECT_EQ(AeInterfaceFromC(), 0);
}

}  // namespace
