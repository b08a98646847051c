#include <gtest/gtest.h>
#include "engine/PitchTables.h"
TEST(PitchTables, Placeholder) { EXPECT_EQ(PeriodTable[48], 1712); }
