#include <gtest/gtest.h>
#include "editor.h"
TEST(Slug, Basic) { EXPECT_EQ(nimbrell::ui::slug("Red Canyon"), "red-canyon"); }
