#include <gtest/gtest.h>
#include "desktop.h"
TEST(Desktop, Empty) { nimbrell::app::Desktop d; EXPECT_FALSE(d.take_opened()); }
