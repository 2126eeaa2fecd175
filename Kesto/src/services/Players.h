#pragma once
// A player's user type and the rights it gives, read anew on every call: no
// row is an ordinary player.
class Players {
public:
    Players() = delete;

    // The player's user type; 0 without a row (and, logged, when the read
    // failed).
    static int GetUserType(int mid);
    // The same, false when the read failed (*type is then 0).
    static bool ReadUserType(int mid, int* type);
    // Pushes the user data (1145) of a user type to a player.
    static void SyncUserData(int mid, int user_type);
};
