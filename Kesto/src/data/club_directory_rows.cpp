// Statements of the club directory, the level table, the official clubs and
// the dismissal of a club.
#include "DataLayer.h"
#include "helper.h"

DataLayer::Found DataLayer::CallDismissClub(MoneyRow* move, int club_id, bool leave_league,
                                            bool refuse_held) {
    move->club_id = club_id;
    // One procedure: the dismissal, the cut league link, the members' funds
    // kept for settling and the journal row stand or fall together.
    return ReadRow("CallDismissClub",
                   Sprintf("CALL `%s`.`DismissClub`(%s,%d,%d,%d);", GameDb(), MoveArgs(*move).c_str(),
                           club_id, leave_league ? 1 : 0, refuse_held ? 1 : 0),
                   [&](const brenlox2::IQueryResult& row) {
                       move->cards = static_cast<int>(row.GetItemLong(0, "held"));
                       SetMoveOutcome(static_cast<int>(row.GetItemLong(0, "err")), move);
                   });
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
