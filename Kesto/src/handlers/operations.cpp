// The operations board of the staff (1118): new, active and playing users,
// agents, hands per play type and region, private rooms, players and tables
// online, the official club's fund and the registrations. Each line with
// history gives today so far, yesterday up to the same time of day and all of
// yesterday. An operator sees his own region; the other staff types with the
// statistics right see the whole service.
#include <glog/logging.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ClubMgr.h"
#include "CommandRegistry.h"
#include "DataLayer.h"
#include "DayClock.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "Players.h"
#include "RecordSupport.h"
#include "RedisWrapper.h"
#include "UserRight.h"
#include "helper.h"

// Answers one request with a list of named figures. The request handler reads the caller's type
// and hands over to one of two board builders. Both fix their times once, read day rows for today
// and all of yesterday, take the middle figure from a snapshot, and merge everything into
// StatItem_t lines before a reply is filled. A failed query ends in one error reply instead of a
// partly filled board, while a query that finds nothing leaves zeros. The order of adding lines
// matters, because the variable block is remembered by index for SendBoard.
void RegisterOperationsCommands(CommandRegistry& r) {
    r.Add(proto::ReqStatData, &HallEngine::OnReqStatData, kFromClients);  // 1118
}

namespace {

typedef DataLayer::Found Found;

// One line of the board: today so far, yesterday up to the same time of day,
// all of yesterday.
struct StatItem_t {
    // A figure that no row or snapshot fills stays 0 and is sent as 0.
    int64_t today_ = 0;
    int64_t yestoday_st_ = 0;
    int64_t yestoday_final_ = 0;
};

// The hold'em rows carry the regions' user counts of the whole service.
const int kUsersPlayType = proto::emPlayType_DeZhou;

// The times of the board, from the hall's clock.
struct BoardTimes {
    int64_t now = 0;
    std::string today_date;
    std::string yesterday_date;
    // Bounds as date and time text, for the private room queries, which count between them
    // directly.
    DataLayer::DaySpans spans;
    // The snapshots of yesterday at this time: the five minutes before.
    int64_t snapshot_from = 0;
    int64_t snapshot_to = 0;

    // The clock is read once, so all bounds agree even if midnight passes while the queries run.
    // At 15:00:00 on the 10th, the spans start at midnight of the 9th and of the 10th,
    // yesterday_now is 15:00:00 on the 9th, and the snapshot window runs from 14:55:00 to 15:00:00
    // on the 9th.
    BoardTimes() {
        now = DayClock::to_time_t(DayClock::now());
        const int64_t today_start = GetDayBeginTs(now);
        today_date = GetOnedayDate(now);
        yesterday_date = GetOnedayDate(now - 86400);
        spans.yesterday_start = GetDateTime(today_start - 86400);
        spans.today_start = GetDateTime(today_start);
        spans.yesterday_now = GetDateTime(now - 86400);
        spans.now = GetDateTime(now);
        // 86700 is one day of 86400 seconds plus 300 seconds.
        snapshot_from = now - 86700;
        snapshot_to = now - 86400;
    }
};

// Day rows count for today (diff 0) and yesterday (-1); others are skipped.
bool IsBoardDay(int diff) { return diff == 0 || diff == -1; }

// The field of a day row's day: today, or all of yesterday.
int64_t* DayField(StatItem_t& item, int diff) { return diff == 0 ? &item.today_ : &item.yestoday_final_; }

// For queries that bring all three figures in one answer, so neither day rows nor a snapshot need
// merging.
StatItem_t Spans(const DataLayer::DayCounts& counts) {
    StatItem_t item;
    item.today_ = counts.today;
    item.yestoday_st_ = counts.yesterday_until_now;
    item.yestoday_final_ = counts.yesterday;
    return item;
}

// Display names, UTF-8; empty for a code without one.
std::string CountryName(const std::string& country) {
    // The lookup uses find because operator[] would add an empty entry to the global table for an
    // unknown code. Such a region still gets its line, with only the fixed part of the
    // description.
    auto it = g_map_country_to_name.find(country);
    return it == g_map_country_to_name.end() ? std::string() : GBKToUTF8(it->second);
}

std::string GameName(int play_type) {
    // An entry added here by operator[] would also become a play type of the whole-service board,
    // which takes its list from this table's keys.
    auto it = g_map_id_to_name.find(play_type);
    return it == g_map_id_to_name.end() ? std::string() : GBKToUTF8(it->second);
}

void AddRspStatItem(const std::string& item_name, const StatItem_t& stat_item,
                    proto::CProtoRspStatData& ack) {
    proto::CProtoRspStatData_CProtoItem* line = ack.add_stat_data();
    line->set_desc(item_name);
    // Sums are kept in 64 bits up to this point and are narrowed only for the reply, so adding up
    // rows cannot overflow the smaller type first.
    line->add_value(ClampInt32(stat_item.today_));
    line->add_value(ClampInt32(stat_item.yestoday_st_));
    line->add_value(ClampInt32(stat_item.yestoday_final_));
}

// For figures without history: the line carries one value instead of three, so a reader of the
// reply must go by the number of values.
void AddRspStatItem(const std::string& item_name, int64_t one_item, proto::CProtoRspStatData& ack) {
    proto::CProtoRspStatData_CProtoItem* line = ack.add_stat_data();
    line->set_desc(item_name);
    line->add_value(ClampInt32(one_item));
}

// Sends the board, cut to one frame: lines of [from, to) (one per play type
// or region, as many as the data hold) go first.
void SendBoard(int mid, const char* op, int from, int to, proto::CProtoRspStatData& ack) {
    // The first call may shorten only the given range, which keeps the totals whole. If that is
    // not enough, the second may cut from the entire list. The board is sent after either.
    if (!Replies::CutToFit(&ack, "stat_data", from, to, op, mid))
        Replies::CutToFit(&ack, "stat_data", op, mid);
    HallEngine::SendToClient(proto::RspStatData, mid, &ack);
}

}  // namespace

void HallEngine::OnReqStatData(int mid, proto::CProtoReqStatData* /*msg*/) {
    int user_type = UserRight::emUser_Common;
    if (!Players::ReadUserType(mid, &user_type)) {
        SendErrorToClient(mid, proto::ERROR_PHP_DB_ERROR, "ReqStatData");
        return;
    }
    // Checked before the branch because neither board builder checks the right itself; an operator
    // needs it too.
    if (!UserRight::HasRight(user_type, UserRight::emRight_Stat)) {
        SendErrorToClient(mid, proto::EROOR_NO_PERMISSION, "ReqStatData");
        return;
    }
    if (user_type == UserRight::emUser_Operator) {
        OnReqStatDataLimitCountry(mid);
    } else {
        OnReqStatDataAllCountry(mid);
    }
}

void HallEngine::OnReqStatDataLimitCountry(int mid) {
    std::string country;
    // The region keys both queries below, so without it there is nothing to ask for and the
    // request ends here.
    if (CRedisWrapper::getInstance()->find_user_country(mid, country) != 0) {
        SendErrorToClient(mid, proto::ERROR_SERVER_REDIS_ERROR, "ReqStatData");
        return;
    }
    const BoardTimes t;
    DataLayer* data = DataLayer::getInstance();
    StatItem_t new_user, active_user, active_proxy, players, hands, actual_total;
    std::map<int, StatItem_t> games;

    std::vector<DataLayer::RegionDayRow> rows;
    // Only a failed query stops the board. With no rows the totals stay 0 and games stays empty,
    // so no play type lines are added.
    if (data->QueryRegionDayRows(country, t.yesterday_date, t.today_date, &rows) == Found::kFailed) {
        SendErrorToClient(mid, proto::ERROR_PHP_DB_ERROR, "ReqStatData");
        return;
    }
    for (const DataLayer::RegionDayRow& row : rows) {
        // DayField takes any diff other than 0 as yesterday, so a row of another day must be
        // dropped before it is called.
        if (!IsBoardDay(row.diff)) continue;
        // The region's counts repeat in each play type's row.
        *DayField(new_user, row.diff) = row.new_user;
        *DayField(active_user, row.diff) = row.active_user;
        *DayField(active_proxy, row.diff) = row.active_proxy;
        *DayField(players, row.diff) = row.join_game_user;
        *DayField(hands, row.diff) += row.play_game_count;
        *DayField(games[row.game_id], row.diff) = row.actual_offi_game_count;
        *DayField(actual_total, row.diff) += row.actual_offi_game_count;
    }

    // The snapshot is asked only for play types seen in the day rows; one without a row on either
    // day gets no line on this board.
    std::vector<int> play_types;
    play_types.reserve(games.size());
    for (const auto& g : games) play_types.push_back(g.first);
    DataLayer::StatSnapshot snap;
    const Found snap_found =
        data->QueryRegionSnapshot(country, t.snapshot_from, t.snapshot_to, play_types, &snap);
    if (snap_found == Found::kFailed) {
        SendErrorToClient(mid, proto::ERROR_PHP_DB_ERROR, "ReqStatData");
        return;
    }
    // A window without a snapshot is no error: the middle figures simply stay 0.
    if (snap_found == Found::kRow) {
        new_user.yestoday_st_ = snap.new_user;
        active_user.yestoday_st_ = snap.active_user;
        active_proxy.yestoday_st_ = snap.active_proxy;
        players.yestoday_st_ = snap.join_game_user;
        // The snapshot brings its own total of actual hands, so this one is not summed from the
        // play types, unlike hands below.
        actual_total.yestoday_st_ = snap.total_game_count;
        for (auto& g : games) {
            // Summed over the play types: counts of 120 and 80 give 200 in the one hands line,
            // while the actual hands keep a figure for each type.
            hands.yestoday_st_ += snap.play_count[g.first];
            g.second.yestoday_st_ = snap.game_count[g.first];
        }
    }

    const std::string region = CountryName(country);
    proto::CProtoRspStatData ack;
    AddRspStatItem(region + "新增用户", new_user, ack);
    AddRspStatItem(region + "活跃用户", active_user, ack);
    AddRspStatItem(region + "活跃代理", active_proxy, ack);
    AddRspStatItem(region + "玩牌人数", players, ack);
    AddRspStatItem("各地区总玩牌手数", hands, ack);
    AddRspStatItem(region + "总实际手数", actual_total, ack);
    // Six fixed lines are in place here, so with three play types SendBoard gets the range [6, 9).
    const int per_game = ack.stat_data_size();
    for (const auto& g : games) AddRspStatItem(region + GameName(g.first) + "实际手数", g.second, ack);
    SendBoard(mid, "OnReqStatDataLimitCountry", per_game, ack.stat_data_size(), ack);
}

void HallEngine::OnReqStatDataAllCountry(int mid) {
    const BoardTimes t;
    DataLayer* data = DataLayer::getInstance();
    bool failed = false;
    // Notes a failure and passes the result through, so a call can be wrapped and still be tested
    // for kRow. The remaining queries run on after a failure; the flag is looked at once, before
    // the reply is built.
    auto check = [&failed](Found found) {
        if (found == Found::kFailed) failed = true;
        return found;
    };
    StatItem_t new_user, active_user, active_proxy, players, hands, actual_total;
    std::map<int, StatItem_t> games;
    std::map<std::string, StatItem_t> regions;

    std::vector<DataLayer::RegionDayRow> rows;
    check(data->QueryServiceDayUsers(t.yesterday_date, t.today_date, kUsersPlayType, &rows));
    for (const DataLayer::RegionDayRow& row : rows) {
        if (!IsBoardDay(row.diff)) continue;
        *DayField(new_user, row.diff) = row.new_user;
        *DayField(active_user, row.diff) = row.active_user;
        *DayField(active_proxy, row.diff) = row.active_proxy;
        *DayField(players, row.diff) = row.join_game_user;
    }

    std::vector<int> play_types;
    play_types.reserve(g_map_id_to_name.size());
    // All named play types are asked for, not just those with day rows as on the region board.
    for (const auto& g : g_map_id_to_name) play_types.push_back(g.first);
    DataLayer::StatSnapshot snap;
    if (check(data->QueryServiceSnapshot(t.snapshot_from, t.snapshot_to, play_types, &snap)) == Found::kRow) {
        new_user.yestoday_st_ = snap.new_user;
        active_user.yestoday_st_ = snap.active_user;
        active_proxy.yestoday_st_ = snap.active_proxy;
        players.yestoday_st_ = snap.join_game_user;
        actual_total.yestoday_st_ = snap.total_game_count;
        for (int n : play_types) {
            hands.yestoday_st_ += snap.play_count[n];
            // The access by key creates the entry, so a found snapshot gives every named play type
            // a line, even one without hands. Without a snapshot only types with day rows appear.
            games[n].yestoday_st_ = snap.game_count[n];
        }
    }

    // A play type's hands in all regions repeat in each region's row: counted
    // once a day.
    check(data->QueryAllRegionDayRows(t.yesterday_date, t.today_date, &rows));
    std::set<int> counted[2];  // by day: today, yesterday
    for (const DataLayer::RegionDayRow& row : rows) {
        if (!IsBoardDay(row.diff)) continue;
        *DayField(regions[row.country], row.diff) += row.actual_offi_game_count;
        *DayField(actual_total, row.diff) += row.actual_offi_game_count;
        *DayField(games[row.game_id], row.diff) += row.actual_offi_game_count;
        // insert reports true only for the first row of a play type on a day. If three regions'
        // rows each carry 1000 hands for one type, hands grows by 1000, not 3000, while the actual
        // hands above are added from every row. The index maps diff 0 to 0 and -1 to 1, so it
        // relies on the IsBoardDay check to stay inside the array.
        if (counted[-row.diff].insert(row.game_id).second) *DayField(hands, row.diff) += row.play_game_count;
    }

    std::map<std::string, int64_t> region_totals;
    check(data->QueryRegionTotals(t.snapshot_from, t.snapshot_to, &region_totals));
    // A region found only in the snapshot is added here and gets a line with 0 for today and for
    // all of yesterday.
    for (const auto& r : region_totals) regions[r.first].yestoday_st_ = r.second;

    DataLayer::DayCounts player_counts;
    DataLayer::DayCounts hand_counts;
    check(data->QueryPrivateRoomPlayers(t.spans, &player_counts));
    check(data->QueryPrivateRoomHands(t.spans, &hand_counts));

    std::vector<DataLayer::GameServerRow> servers;
    check(data->QueryOnlineServers(&servers));
    int64_t online_players = 0;
    int64_t online_tables = 0;
    std::map<int, std::pair<int64_t, int64_t> > online;  // by play type: players, tables
    for (const DataLayer::GameServerRow& s : servers) {
        online_players += s.online_players;
        online_tables += s.active_rooms;
        online[s.play_type] = std::make_pair(s.online_players, s.active_rooms);
    }

    int64_t user_count = 0;
    int64_t max_id = 0;
    // Held as a double, so it is bounded to 9.0e18 either way before the cast below: converting a
    // value outside the range of int64_t is undefined behaviour.
    double fund = 0;
    check(data->QueryRegistrations(&user_count, &max_id));
    check(data->QueryClubFundTotal(ClubMgr::GetOfficialClubId(), &fund));
    // Nothing has been put into a reply yet, so one failed query among all those above yields just
    // the error.
    if (failed) {
        SendErrorToClient(mid, proto::ERROR_PHP_DB_ERROR, "ReqStatData");
        return;
    }

    proto::CProtoRspStatData ack;
    AddRspStatItem("新增用户", new_user, ack);
    AddRspStatItem("活跃用户", active_user, ack);
    AddRspStatItem("活跃代理", active_proxy, ack);
    AddRspStatItem("官方玩牌人数", players, ack);
    AddRspStatItem("各地区总玩牌手数", hands, ack);
    AddRspStatItem("总实际手数", actual_total, ack);
    const int per_game = ack.stat_data_size();
    for (const auto& g : games) AddRspStatItem(GameName(g.first) + "实际手数", g.second, ack);
    for (const auto& r : regions) AddRspStatItem(CountryName(r.first) + "实际手数", r.second, ack);
    // The end must be taken here, because more fixed lines follow. With 4 play types and 10
    // regions the range is [6, 20), and the private room, online, fund and registration lines lie
    // outside the first cut.
    const int per_game_end = ack.stat_data_size();
    AddRspStatItem("私人玩牌人数", Spans(player_counts), ack);
    AddRspStatItem("私人玩牌手数", Spans(hand_counts), ack);
    AddRspStatItem("总在线人数", online_players, ack);
    // Both online lists walk the same ordered map, so players and tables appear in the same order
    // of play types.
    for (const auto& o : online) AddRspStatItem(GameName(o.first) + "在线人数", o.second.first, ack);
    AddRspStatItem("总在线桌数", online_tables, ack);
    for (const auto& o : online) AddRspStatItem(GameName(o.first) + "在线桌数", o.second.second, ack);
    // Cut toward zero: 12345.9 is 12345.
    AddRspStatItem("基金总数", static_cast<int64_t>(std::max(-9.0e18, std::min(9.0e18, fund))), ack);
    AddRspStatItem("注册总数", user_count, ack);
    AddRspStatItem("最新注册ID", max_id, ack);
    SendBoard(mid, "OnReqStatDataAllCountry", per_game, per_game_end, ack);
}
