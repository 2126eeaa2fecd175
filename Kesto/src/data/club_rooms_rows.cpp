// Statements behind a club's room records: the paid rooms of the club in
// one play-log database's room_log.
#include "DataLayer.h"
#include "RowCells.h"
#include "helper.h"

bool DataLayer::QueryClubRoomCells(const std::string& db, int club_id, std::vector<std::string>* cells) {
    return RowCells::Walk(
        Stream(Sprintf("SELECT `data` FROM `%s`.`room_log` WHERE `club_id` = %d AND `card_cost` > 0 AND "
                       "DATEDIFF(CURDATE(), DATE(`log_time`)) <= 1 ORDER BY `log_time` DESC;",
                       db.c_str(), club_id)),
        "QueryClubRoomCells", {"data"}, [cells](const RowCells& row) { cells->push_back(row.Text("data")); });
}
