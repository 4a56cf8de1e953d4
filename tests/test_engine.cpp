#include "ZarnEngine.h"
#include <gtest/gtest.h>
TEST(Engine, Constructs) { zr::ZarnEngine e; EXPECT_TRUE(e.needsUpdate); }
