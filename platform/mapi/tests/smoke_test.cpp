/*
 * Checks that MAPIInitialize succeeds, then balances it with MAPIUninitialize.
 */
#include <gtest/gtest.h>
#include "ce/mapi.h"
TEST(Smoke, Builds) { EXPECT_EQ(MAPIInitialize(nullptr), S_OK); MAPIUninitialize(); }
