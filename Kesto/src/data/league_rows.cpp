// Statements of league requests beyond the league record's own.
#include "DataLayer.h"
#include "helper.h"

// Dismisses a league through a stored procedure, whose err cell is handed to the caller, and sets
// a league's room permission directly.
DataLayer::Found DataLayer::CallDismissLeague(int league_id, int* err) {
    return ReadRow(
        "CallDismissLeague", Sprintf("CALL `%s`.`DismissLeague`(%d);", GameDb(), league_id),
        [&](const brenlox2::IQueryResult& row) { *err = static_cast<int>(row.GetItemLong(0, "err")); });
}

// Stores value as given, where UpdateLeagueRoomPerm writes only 0 or 1.
int DataLayer::UpdateLeaguePermission(int league_id, int value) {
    return Exec(Sprintf("UPDATE `club_league` SET `league_room_perm` = %d WHERE `league_id` = %d;", value,
                        league_id));
}
