// Statements on the play-log databases' room_log and player_texas_hundred_log:
// the rooms of a player's history and his hundred-player desks and deals.
// The deals' window compares log_time itself (from the day's midnight on, as
// its DATE() would), so the (mid, log_time) index serves it.
#include <glog/logging.h>

#include "DataLayer.h"
#include "RowCells.h"
#include "helper.h"

bool DataLayer::QueryRoomCells(const std::string& db, RoomSelect select, int mid, int days,
                               const std::string& desk_guid, std::vector<RoomRow>* rooms) {
    std::string sql;
    switch (select) {
        case RoomSelect::kCreated:
            sql = Sprintf(
                "SELECT `desk_guid`,`data` FROM `%s`.`room_log` WHERE `creater_mid`=%d And DATE(`log_time`) "
                ">= "
                "DATE_SUB(CURDATE(), INTERVAL %d DAY) AND `status`>0 ORDER BY `log_time`  DESC LIMIT 20;",
                db.c_str(), mid, days);
            break;
        case RoomSelect::kPlayed:
            // Each id in mids ends with a bar: with a bar put in front, the
            // player's own id is found whole, never as the tail of a longer one.
            sql = Sprintf(
                "SELECT `desk_guid`,`data` FROM `%s`.`room_log` WHERE LOCATE('|%d|', CONCAT('|', `mids`)) > "
                "0 "
                "AND `status`>0  And DATE(`log_time`) >= DATE_SUB(CURDATE(), INTERVAL %d DAY) ORDER BY "
                "`log_time` DESC LIMIT 20;",
                db.c_str(), mid, days);
            break;
        case RoomSelect::kDesk:
            sql = Sprintf("SELECT `desk_guid`,`data` FROM `%s`.`room_log`  WHERE `desk_guid`='%s' ;",
                          db.c_str(), EscapeString(desk_guid).c_str());
            break;
    }
    return RowCells::Walk(Stream(sql), "QueryRoomCells", {"desk_guid", "data"}, [&](const RowCells& cells) {
        rooms->push_back(RoomRow{cells.Text("desk_guid"), cells.Text("data")});
    });
}

bool DataLayer::QueryHundredDesks(const std::string& db, int mid, int days, int room_type,
                                  std::vector<HundredDeskRow>* desks) {
    const std::string type_filter = room_type == -1 ? "" : Sprintf(" AND `room_type` = %d", room_type);
    const std::string sql = Sprintf(
        "SELECT `desk_guid`, COUNT(*) AS room_count, SUM(`score`) as total_score, `brief`, "
        "UNIX_TIMESTAMP(MAX(`log_time`)) AS latest_time FROM `%s`.`player_texas_hundred_log` WHERE `mid` = "
        "%d AND `log_time` >= DATE_SUB(CURDATE(), INTERVAL %d DAY)%s GROUP BY `desk_guid` ORDER BY NULL;",
        db.c_str(), mid, days, type_filter.c_str());
    return RowCells::Walk(Stream(sql), "QueryHundredDesks",
                          {"desk_guid", "room_count", "total_score", "brief", "latest_time"},
                          [&](const RowCells& cells) {
                              HundredDeskRow desk;
                              desk.desk_guid = cells.Text("desk_guid");
                              desk.deals = cells.Long("room_count");
                              desk.total_score = cells.Double("total_score");
                              desk.brief = cells.Text("brief");
                              desk.latest_time = cells.Long("latest_time");
                              desks->push_back(std::move(desk));
                          });
}

bool DataLayer::QueryHundredDeals(const std::string& db, int mid, int days, std::vector<std::string>* deals) {
    const std::string sql = Sprintf(
        "SELECT `desk_guid`,`data` FROM `%s`.`player_texas_hundred_log` WHERE `mid` = %d AND `log_time` >= "
        "DATE_SUB(CURDATE(), INTERVAL %d DAY) ORDER BY `log_time` DESC;",
        db.c_str(), mid, days);
    return RowCells::Walk(Stream(sql), "QueryHundredDeals", {"data"},
                          [&](const RowCells& row) { deals->push_back(row.Text("data")); });
}
