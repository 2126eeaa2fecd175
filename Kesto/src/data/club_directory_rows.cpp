// Statements of the club directory, the level table, the official clubs and
// the dismissal of a club.
#include "DataLayer.h"
#include "helper.h"

int DataLayer::DismissClub(int club_id, bool leave_league) {
    // One statement: the dismissal and the cut league link stand or fall
    // together.
    return Exec(Sprintf("UPDATE `club` SET `club_stat` = 2%s WHERE `club_id` = %d AND `club_stat` = 1;",
                        leave_league ? ", `league_id` = 0" : "", club_id));
}

DataLayer::Found DataLayer::QueryClubLevelTime(int club_id, int* level, std::string* level_time) {
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(
        Sprintf("SELECT `level`, `level_time` FROM `%s`.`club`  WHERE `club_id` = %d; ", GameDb(), club_id),
        &failed);
    if (!row) return failed ? Found::kFailed : Found::kNoRow;
    *level = static_cast<int>(row->GetItemLong(0, "level"));
    *level_time = row->GetItemString(0, "level_time");
    return Found::kRow;
}

bool DataLayer::QueryOfficialClubIds(std::vector<int>* ids) {
    std::shared_ptr<brenlox2::IQueryResult> rows =
        Query(Sprintf("SELECT `club_id` FROM `%s`.`club` WHERE `club_type` =1;", GameDb()));
    if (!rows) return false;
    for (std::size_t i = 0; i < rows->RowCount(); ++i)
        ids->push_back(static_cast<int>(rows->GetItemLong(i, "club_id")));
    return true;
}
