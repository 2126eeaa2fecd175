#pragma once
// Which rights each user type holds, from a fixed table.

class UserRight {
public:
    enum {
        emUser_Common = 0,
        emUser_Agency = 1,
        emUser_SuperGM = 2,
        emUser_ServerMgr = 3,
        emUser_CommonGM = 4,
        emUser_pAgency = 5,
        emUser_OfficialCommonGM = 6,
        emUser_Agency_OfficialAgent = 7,
        emUser_Operator = 8,
        emUser_Max = 9,
    };

    enum {
        emRight_Transfer = 0,
        emRight_Room = 1,
        emRight_Auth = 2,
        emRight_Stat = 3,
        emRight_Card = 4,
        emRight_Manager = 5,
        emRight_CMD = 6,
        emRight_Select = 7,
        emRight_ClubFund = 8,
        emRight_LotteryRecord = 9,
        emRight_Max = 10,
    };

    UserRight() {}
    ~UserRight() {}

    // A user type or right outside the table has no right.
    static bool HasRight(int user_type, int right);
};
