// Statements behind a club's statistics (club_stat of the log database), the
// news of a player's clubs (club_news) and the club chat (club_chat_message).
#include "DataLayer.h"
#include "RowCells.h"
#include "helper.h"

// Reads a club's statistics for today and yesterday, the news of a set of clubs, a user's `jinyan`
// flag and the club chat. The methods that return lists pass their SQL through Stream to
// RowCells::Walk, whose lambda appends one struct per row to the caller's vector without clearing
// it first. The column names given to Walk are the ones the lambda reads, so the SELECT, that list
// and the lambda have to change together.
bool DataLayer::QueryClubStats(int club_id, std::vector<ClubStatRow>* rows) {
    // DATEDIFF gives 0 for today's row and -1 for yesterday's. There is no ORDER BY, so day_shift,
    // not the position in the vector, tells the days apart.
    return RowCells::Walk(
        Stream(Sprintf("SELECT *,DATEDIFF(`date`,CURDATE()) AS date_shift FROM `%s`.`club_stat` WHERE "
                       "DATEDIFF(`date`,CURDATE()) IN (0,-1) AND `club_id` = %d; ",
                       LogDb(), club_id)),
        "QueryClubStats",
        {"date_shift", "owner_pay_rooms", "president_pay_rooms", "cfo_rooms", "owner_pay_cards",
         "president_pay_cards", "cfo_cards", "total_members_count", "new_members_count", "exit_members_count",
         "active_members_count"},
        [rows](const RowCells& c) {
            ClubStatRow row;
            row.day_shift = c.Long("date_shift");
            row.owner_pay_rooms = c.Long("owner_pay_rooms");
            row.president_pay_rooms = c.Long("president_pay_rooms");
            row.cfo_rooms = c.Long("cfo_rooms");
            row.owner_pay_cards = c.Long("owner_pay_cards");
            row.president_pay_cards = c.Long("president_pay_cards");
            row.cfo_cards = c.Long("cfo_cards");
            row.total_members_count = c.Long("total_members_count");
            row.new_members_count = c.Long("new_members_count");
            row.exit_members_count = c.Long("exit_members_count");
            row.active_members_count = c.Long("active_members_count");
            rows->push_back(row);
        });
}

// Pages by position, not by offset: the last row of one page comes back as `after` for the next,
// and null asks for the newest page.
bool DataLayer::QueryClubNews(const std::set<int>& club_ids, const ClubNewsRow* after, int limit,
                              std::vector<ClubNewsRow>* rows) {
    std::string ids;
    for (int id : club_ids) ids += std::to_string(id) + ",";
    // The 0 closes the list after the last comma: {5,9} becomes "5,9,0", and an empty set becomes
    // "0" where IN () would be a syntax error.
    ids += "0";
    std::string past;
    if (after != nullptr) {
        const std::string time = EscapeString(after->new_time);
        // Rows of the same second are split by id: after time T and id 70, id 69 at T still
        // follows, id 71 at T does not. The test must match the ORDER BY below, or pages would
        // skip or repeat rows.
        past = Sprintf(" AND (`new_time` < '%s' OR (`new_time` = '%s' AND `id` < %lld))", time.c_str(),
                       time.c_str(), static_cast<long long>(after->id));
    }
    return RowCells::Walk(
        Stream(Sprintf(
            "SELECT `id`,`club_id`,`new_id`, `new_type`, `new_time`, `room_info`, `room_end`,`param1`, "
            "`param2`, `param3` FROM `%s`.`club_news` where `club_id` in (%s)%s ORDER BY `new_time` "
            "DESC, `id` DESC LIMIT %d; ",
            GameDb(), ids.c_str(), past.c_str(), limit)),
        "QueryClubNews",
        {"id", "club_id", "new_id", "new_type", "new_time", "room_info", "room_end", "param1", "param2",
         "param3"},
        [rows](const RowCells& c) {
            ClubNewsRow row;
            row.id = c.Long("id");
            row.club_id = static_cast<int>(c.Long("club_id"));
            row.new_id = static_cast<int>(c.Long("new_id"));
            row.new_type = static_cast<int>(c.Long("new_type"));
            row.new_time = c.Text("new_time");
            row.room_info = c.Text("room_info");
            row.room_end = c.Long("room_end");
            row.param1 = c.Text("param1");
            row.param2 = c.Text("param2");
            row.param3 = c.Text("param3");
            rows->push_back(std::move(row));
        });
}

DataLayer::Found DataLayer::QueryMutedFlag(int mid, int64_t* muted) {
    return ReadLong(Sprintf("SELECT `jinyan` FROM `%s`.`user` WHERE `Id` = %d;", GameDb(), mid), "jinyan",
                    muted);
}

bool DataLayer::QueryChatMessages(int club_id, int64_t from_time, int limit, std::vector<ChatRow>* rows) {
    // A limit of zero or less leaves the LIMIT clause out.
    const std::string limit_text = limit > 0 ? Sprintf("LIMIT %d", limit) : std::string();
    // DATEDIFF counts calendar days, not spans of 24 hours: a message of the 3rd at 23:59 is still
    // read through the 10th and gone on the 11th.
    return RowCells::Walk(
        Stream(
            Sprintf("SELECT `content`, `log_time` from `%s`.`club_chat_message` where `club_id`=%d and "
                    "`log_time` >=%lld and DATEDIFF(NOW(), FROM_UNIXTIME(`log_time`))<=7 ORDER BY `log_time` "
                    "DESC, `id` DESC %s;",
                    GameDb(), club_id, static_cast<long long>(from_time), limit_text.c_str())),
        "QueryChatMessages", {"content", "log_time"}, [rows](const RowCells& c) {
            rows->push_back(ChatRow{c.Text("content"), c.Long("log_time")});
        });
}
