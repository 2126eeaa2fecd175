// Statements on a player's own social data: his remarks on other players
// (user_mark rows), his personal settings and nickname, and the nicknames and
// head images of others (user rows).

#include "DataLayer.h"
#include "helper.h"

// COUNT(*) gives a row even when nothing matches, so a player without remarks yields a count of 0
// and not a missing row.
DataLayer::Found DataLayer::CountRemarks(int mid, int64_t* count) {
    return ReadLong(
        Sprintf("SELECT COUNT(*) AS `num` FROM `%s`.`user_mark` WHERE `src_mid` = %d;", GameDb(), mid), "num",
        count);
}

int DataLayer::DeleteRemark(int mid, int dst_mid) {
    return Exec(
        Sprintf("DELETE FROM `%s`.`user_mark` where `src_mid`=%d and `dst_mid`=%d;", GameDb(), mid, dst_mid));
}

// Changes an existing remark only: with no row for the pair the statement matches nothing and
// creates nothing. Both texts are written each time, so a caller changing one must pass the other
// as it stands.
int DataLayer::UpdateRemark(int mid, int dst_mid, const std::string& remark, const std::string& play_mark) {
    return Exec(
        Sprintf("UPDATE `%s`.`user_mark` SET `remark` = '%s', `playmark` = '%s' WHERE `src_mid` = %d "
                "AND `dst_mid` = %d;",
                GameDb(), EscapeString(remark).c_str(), EscapeString(play_mark).c_str(), mid, dst_mid));
}

// The LEFT JOIN keeps a remark even when the other player has no user row any more; the nickname
// and image columns of that row are then NULL. Rows are added behind what the vector already
// holds.
bool DataLayer::QueryRemarks(int mid, std::vector<RemarkRow>* rows) {
    std::shared_ptr<brenlox2::IQueryResult> result =
        Query(Sprintf("SELECT `dst_mid`, `remark`, `playmark`, `user`.`Nike`, `user`.`HeadImageUrl` FROM "
                      "`%s`.`user_mark` LEFT JOIN `%s`.`user` ON `user_mark`.`dst_mid` = `user`.`Id` where "
                      "`user_mark`.`src_mid`=%d ORDER BY `dst_mid`;",
                      GameDb(), GameDb(), mid));
    // A null result means the statement failed, whereas a player without remarks gives a result
    // with no rows and ends in true.
    if (!result) return false;
    for (std::size_t i = 0; i < result->RowCount(); ++i) {
        RemarkRow row;
        row.dst_mid = static_cast<int>(result->GetItemLong(i, "dst_mid"));
        row.remark = result->GetItemString(i, "remark");
        row.play_mark = result->GetItemString(i, "playmark");
        row.nick = result->GetItemString(i, "Nike");
        row.head_img = result->GetItemString(i, "HeadImageUrl");
        rows->push_back(std::move(row));
    }
    return true;
}

// All three columns are written together, so an unchanged one has to be passed with its present
// value. The statement names the sign first and the image second, the reverse of the parameters,
// and the arguments below follow the statement.
int DataLayer::UpdatePersonalInfo(int mid, const std::string& head_img, int sex, const std::string& sign) {
    return Exec(
        Sprintf("UPDATE `%s`.`user` SET `personal_sign` = '%s', `HeadImageUrl` = '%s', `Sex` = %d "
                "WHERE `Id` = %d;",
                GameDb(), EscapeString(sign).c_str(), EscapeString(head_img).c_str(), sex, mid));
}

// The changed value read here is what UpdateNickname expects as changed_before. The state is
// written only on kRow.
DataLayer::Found DataLayer::QueryNickState(int mid, NickState* state) {
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(
        Sprintf("SELECT `Nike`, `change_nike`, `NumsCard2` FROM `%s`.`user` WHERE `Id`=%d;", GameDb(), mid),
        &failed);
    // QueryRow gives null both for a failure and for no row; only the flag tells them apart, so it
    // is tested first.
    if (failed) return Found::kFailed;
    if (!row) return Found::kNoRow;
    state->nick = row->GetItemString(0, "Nike");
    state->changed = static_cast<int>(row->GetItemLong(0, "change_nike"));
    state->cards = row->GetItemLong(0, "NumsCard2");
    return Found::kRow;
}

// The WHERE makes the change depend on the state the caller saw. If two requests both read
// change_nike as 0, the first sets it to 1 and the second then matches no row, so only one rename
// goes through.
int DataLayer::UpdateNickname(int mid, const std::string& nick, int changed_before) {
    return Exec(
        Sprintf("UPDATE `%s`.`user` SET `Nike` = '%s', `change_nike` = 1 WHERE `Id` = %d AND "
                "`change_nike` = %d;",
                GameDb(), EscapeString(nick).c_str(), mid, changed_before));
}

// A player without a user row gets no entry in the map, so callers must look ids up and not assume
// them present. On failure, entries from lists already read remain in it.
bool DataLayer::QueryNamesAndImages(const std::vector<int>& mids, std::map<int, NameAndImage>* found) {
    for (const std::string& ids : IdLists(mids)) {
        std::shared_ptr<brenlox2::IQueryResult> result =
            Query(Sprintf("SELECT `Id`, `Nike`, `HeadImageUrl` FROM `%s`.`user` WHERE `Id` IN (%s);",
                          GameDb(), ids.c_str()));
        if (!result) return false;
        for (std::size_t i = 0; i < result->RowCount(); ++i) {
            NameAndImage& player = (*found)[static_cast<int>(result->GetItemLong(i, "Id"))];
            player.nick = result->GetItemString(i, "Nike");
            player.head_img = result->GetItemString(i, "HeadImageUrl");
        }
    }
    return true;
}
