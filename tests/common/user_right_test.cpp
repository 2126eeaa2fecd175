// The user-rights table, every user type by every right, and values outside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UserRight.h"

namespace {

// One row per user type; a '1' marks a right held, in the order
// Transfer Room Auth Stat Card Manager CMD Select ClubFund LotteryRecord.
const char* const kTable[UserRight::emUser_Max] = {
    "0000000000",  // emUser_Common
    "0000000010",  // emUser_Agency
    "1111110011",  // emUser_SuperGM
    "0111111001",  // emUser_ServerMgr
    "1110110011",  // emUser_CommonGM
    "0000000000",  // emUser_pAgency
    "0000000000",  // emUser_OfficialCommonGM
    "0000000000",  // emUser_Agency_OfficialAgent
    "1111110001",  // emUser_Operator
};

// Comparing kTable's character with the result as a bool catches a right granted by mistake as
// well as one that is missing. The inner loop indexes the row by the right's number, so a row
// string needs one character for each value below emRight_Max.
TEST(UserRightTest, EveryUserTypeByEveryRight) {
    for (int user = 0; user < UserRight::emUser_Max; ++user) {
        for (int right = 0; right < UserRight::emRight_Max; ++right) {
            EXPECT_EQ(kTable[user][right] == '1', UserRight::HasRight(user, right))
                << "user type " << user << ", right " << right;
        }
    }
}

TEST(UserRightTest, NamedCases) {
    EXPECT_TRUE(UserRight::HasRight(UserRight::emUser_SuperGM, UserRight::emRight_Transfer));
    EXPECT_FALSE(UserRight::HasRight(UserRight::emUser_ServerMgr, UserRight::emRight_Transfer));
    EXPECT_TRUE(UserRight::HasRight(UserRight::emUser_Agency, UserRight::emRight_ClubFund));
    EXPECT_TRUE(UserRight::HasRight(UserRight::emUser_ServerMgr, UserRight::emRight_CMD));
    // Column 7 (Select) is '0' in every row, and column 6 (CMD) is '1' only for emUser_ServerMgr.
    for (int user = 0; user < UserRight::emUser_Max; ++user) {
        EXPECT_FALSE(UserRight::HasRight(user, UserRight::emRight_Select)) << user;
        if (user != UserRight::emUser_ServerMgr) {
            EXPECT_FALSE(UserRight::HasRight(user, UserRight::emRight_CMD)) << user;
        }
    }
    std::vector<int> operator_rights;
    for (int right = 0; right < 10; ++right) {
        if (UserRight::HasRight(UserRight::emUser_Operator, right)) operator_rights.push_back(right);
    }
    // These are the positions of the '1's in the Operator row 1111110001: 0 to 5, then 9.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 9}), operator_rights);
}

TEST(UserRightTest, ValuesOutsideTheTableHoldNoRight) {
    // The users 9 and 10 lie just past the nine rows. The smallest int is written as -2147483647 -
    // 1 because 2147483648 does not fit in a 32-bit int.
    const int bad_users[] = {-1, 9, 10, -2147483647 - 1, 2147483647};
    // Here 10 is the first value past the ten columns.
    const int bad_rights[] = {-1, 10, 11, -2147483647 - 1, 2147483647};
    for (int user : bad_users) {
        for (int right = 0; right < UserRight::emRight_Max; ++right) {
            EXPECT_FALSE(UserRight::HasRight(user, right)) << user << "/" << right;
        }
    }
    for (int right : bad_rights) {
        for (int user = 0; user < UserRight::emUser_Max; ++user) {
            EXPECT_FALSE(UserRight::HasRight(user, right)) << user << "/" << right;
        }
        // Both values are out of range at once, so neither check can rely on the other having
        // passed.
        EXPECT_FALSE(UserRight::HasRight(-1, right));
    }
}

}  // namespace
