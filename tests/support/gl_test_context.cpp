// The one GL context shared by all tests of a test program (kept apart from the GL fixture, which the
// developer tools use without GoogleTest).
#include "support/gl_program.h"
#include <gtest/gtest.h>

namespace {

class one_context : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(open_test_context(), ""); }
    void TearDown() override { close_test_context(); }
};

}  // namespace

::testing::Environment* add_one_test_context()
{
    return ::testing::AddGlobalTestEnvironment(new one_context);
}
