#pragma once
// What the game servers are told of club rooms: a club's rooms closed (1220),
// a league reset (1221).
#include <string>

class RoomNotices {
public:
    RoomNotices() = delete;

    // The room id stored under key (0 for a negative one), or -1.
    static int GetRoomId(int member_mid, const std::string& key);
    // Tells the game servers (1220) to close every room of the club
    // (dismiss_club) or those member_mid created in it.
    static void DismissClubRoom(int club_id, int member_mid, bool dismiss_club);
    // Tells the game servers (1221) that the league was reset.
    static void ResetLeagueRoom(int league_id);
};
