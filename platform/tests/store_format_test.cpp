#include <gtest/gtest.h>
#include "records.h"
TEST(X, Y) { EXPECT_TRUE(qd::store::check_key("a").empty()); }
