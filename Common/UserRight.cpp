/*
 * Answers whether a user type holds a right by looking it up in a constant table, after checking
 * both numbers against the table's bounds.
 */
#include "UserRight.h"

namespace {

// Rows and columns follow the numeric order of the two enums, so a new enumerator needs its values
// at the same position. HasRight(3, 6) reads the fourth row's seventh value, true.
const bool g_user_right[UserRight::emUser_Max][UserRight::emRight_Max] = {
    // Transfer Room  Auth   Stat   Card   Manager CMD    Select ClubFund LotteryRecord
    {false, false, false, false, false, false, false, false, false, false},  // emUser_Common
    {false, false, false, false, false, false, false, false, true, false},   // emUser_Agency
    {true, true, true, true, true, true, false, false, true, true},          // emUser_SuperGM
    {false, true, true, true, true, true, true, false, false, true},         // emUser_ServerMgr
    {true, true, true, false, true, true, false, false, true, true},         // emUser_CommonGM
    {false, false, false, false, false, false, false, false, false, false},  // emUser_pAgency
    {false, false, false, false, false, false, false, false, false, false},  // emUser_OfficialCommonGM
    {false, false, false, false, false, false, false, false, false, false},  // emUser_Agency_OfficialAgent
    {true, true, true, true, true, true, false, false, false, true},         // emUser_Operator
};

}  // namespace

bool UserRight::HasRight(int user_type, int right) {
    // Both Max values are sizes, so they are refused too.
    if (user_type < 0 || user_type >= emUser_Max || right < 0 || right >= emRight_Max) return false;
    return g_user_right[user_type][right];
}
