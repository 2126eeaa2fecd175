// Statements on the play-log databases' room_log for the score-board
// applications stored with a room.
#include "DataLayer.h"
#include "RowCells.h"
#include "helper.h"

// Builds a SELECT for the room's log rows with a status above 0 and walks the result, appending to
// rows without clearing it; sql hands the statement text back to the caller, and false means the
// walk failed.
bool DataLayer::QueryRoomApplies(const std::string& db, const std::string& desk_guid,
                                 std::vector<RoomApplyRow>* rows, std::string* sql) {
    *sql = Sprintf(
        "SELECT `apply_data`, `creater_mid` FROM `%s`.`room_log` WHERE `desk_guid` = '%s' and "
        "`status`>0 ;",
        db.c_str(), EscapeString(desk_guid).c_str());
    return RowCells::Walk(
        Stream(*sql), "QueryRoomApplies", {"apply_data", "creater_mid"}, [&](const RowCells& cells) {
            rows->push_back(
                RoomApplyRow{cells.Text("apply_data"), static_cast<int>(cells.Long("creater_mid"))});
        });
}
