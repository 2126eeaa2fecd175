#pragma once
// The hall's one MySQL connection and every statement the hall runs on it.
// Every statement runs synchronously on the I/O thread; its outcome is known
// when the call returns.
//
// The statements are grouped by the rows they touch, each group in a file of
// its own under data/: user rows (user_rows.cpp), club rows (club_rows.cpp),
// player statistics (statistics_rows.cpp) and operations statistics
// (operations_rows.cpp). A handler never holds SQL of its own.
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "brenlox2/database.h"
#include "brenlox2/database_wrapper.h"
#include "brenlox2/log_throttle.h"
#include "brenlox2/singleton.h"
#include "decimal_double.h"

namespace google::protobuf {
class Message;
}

class DataLayer : public Singleton<DataLayer, DefaultBuilder<DataLayer> > {
public:
    // Names of the databases that statements put in front of their tables.
    struct DbNames {
        std::string game;
        std::string log;
        std::string play_log;
        std::string office;
        // The service-wide log database of the operations statistics.
        std::string velmar_log = "game_velmar_log";
    };

    // What a read of one row found.
    enum class Found { kRow, kNoRow, kFailed };

    // A player as the administration requests show him.
    struct TargetRow {
        std::string name;
        int32_t user_type = 0;
        int32_t status = 0;
        int32_t muted = 0;
        int64_t cards = 0;
    };

    DataLayer();
    virtual ~DataLayer();
    DataLayer(const DataLayer&) = delete;
    DataLayer& operator=(const DataLayer&) = delete;

    // Opens the connection with the DB settings of the loaded configuration,
    // the game database as default database; 0, or -1 when connecting failed.
    int init(boost::asio::io_context& ios);
    // The same with settings of the caller's own.
    int init(const brenlox2::DBConfig_type& config, const DbNames& names);

    // Runs the text unchanged: changed rows summed over its statements, or -1.
    int Exec(const std::string& sql);
    // The first statement's changed rows, its insert id in insert_id; 0 (and
    // insert_id untouched) when the text failed.
    int Exec(const std::string& sql, int& insert_id);
    // The rows, or an empty pointer when the statement failed.
    std::shared_ptr<brenlox2::IQueryResult> Query(const std::string& sql);
    // The rows read as they are walked (for results walked once), or an empty
    // pointer when the statement failed. A stream that fails while walked is
    // logged when it ends; nothing else runs on the connection until then.
    std::unique_ptr<brenlox2::IRowStream> Stream(const std::string& sql);
    // One cell of the first row, by column name. A failed statement is logged.
    Found ReadLong(const std::string& sql, const char* column, int64_t* value);
    Found ReadString(const std::string& sql, const char* column, std::string* value);
    Found ReadDouble(const std::string& sql, const char* column, double* value);

    // ---- user rows (data/user_rows.cpp)
    // Named reads of one row; each gives its default when there is no row or
    // the statement failed.
    std::string QueryPlayerParentCountry(int mid);
    std::string QueryPlayerName(int mid);
    std::string QueryPlayerNameAndParam(int mid, int* flag);
    std::string QueryPlayerImgURL(int mid);
    std::string QueryPlayerImgAndName(int mid, std::string& name);
    int64_t QueryPlayerLoginTime(int mid);
    int64_t QueryPlayerLogoutTime(int mid);
    int QueryPlayerLinestate(int mid);
    int QueryPlayerMuted(int mid);
    int QueryPlayerNumsCard(int mid);
    int QueryPlayerVip(int mid);
    bool GetHideFlag(int mid);
    // The same, telling a failure from a missing row (which gives level 0
    // and no hiding).
    Found QueryVipLevel(int mid, int* level);
    Found QueryHideFlag(int mid, bool* hide);
    bool CanBindAgent(int mid);
    bool AuditBindAgent(int mid);
    int GetUserBindAgent(int mid);
    void GetAgentMids(int mid, std::set<int>& result_set);
    // Reads that tell a missing row from a failure.
    Found QueryParentCountry(int mid, std::string* country);
    Found QueryUserType(int mid, int* user_type);
    Found QueryBindAgent(int mid, int* agent);
    Found QueryTargetRow(int mid, TargetRow* row);

    // Named writes: changed rows, or -1 when the statement failed.
    int UpdatePlayerParentCountry(int mid, const std::string& parent_country);
    // 0 when the row changed, else -101.
    int UpdatePlayerType(int mid, int type);
    // The player's line state (1 online, 0 offline, which also stamps the
    // logout time). A write that failed because the server could not be
    // reached is kept, the newest per player, for FlushLineStates.
    int UpdateUserLineState(int mid, int flag);
    // Makes the kept line-state writes, each with the time of its event; the
    // number made. Those that fail again stay kept.
    int FlushLineStates();
    // Line state 0 (and the logout time) for many players, a batch per
    // statement; those of a batch that could not reach the server are kept.
    void UpdateUsersOffline(const std::vector<int>& mids);
    int UpdateUserBanned(int mid, int status);
    int UpdateUserMuted(int mid, int status);
    // 0 when the row changed, else -101.
    int UserBindAgent(int mid, int agent_id);

    // ---- club rows (data/club_rows.cpp)
    std::string QueryClubName(int club_id);
    fund_type GetClubFund(int club_id, int mid);
    fund_type GetUserOfficialClubFund(int mid);
    // Reads the news template into vec (title, then content): its number of
    // parameters, or 0 without a template.
    int QueryClubNewTemplate(int new_id, int new_type, std::vector<std::string>& vec);
    // 0 when exactly one member row changed, else -1.
    int UpdateClubFund(int club_id, int mid, fund_type change);

    // Club, member, applicant and league rows. Writes give the changed rows,
    // or -1 when the statement failed; texts are escaped here.
    int InsertClub(const std::string& name, int creater, bool allow_oc, bool allow_os,
                   const std::string& address, const std::string& img, int league_id, int club_type,
                   int level, int& club_id);
    int UpdateClubSetting(int club_id, const std::string& name, bool allow_oc, bool allow_os);
    int UpdateClubIntroduction(int club_id, const std::string& text);
    int UpdateClubLeague(int club_id, int league_id);
    int InsertClubMember(int club_id, int mid, int position, const std::string& nick, fund_type agent_fund);
    int DeleteClubMember(int club_id, int mid);
    int UpdateMemberPosition(int club_id, int mid, int position);
    // The member's fund column ("club_fund" or "agent_fund"), read afresh;
    // op names the caller in the error line of a failure or a missing row.
    Found ReadMemberFund(const char* op, const char* column, int club_id, int mid, fund_type* fund);
    // Adds change to the member's fund column unless that would take it
    // below 0 (then no row changes).
    int ChangeMemberFund(const char* column, int club_id, int mid, fund_type change);
    int InsertClubApplicant(int club_id, int mid, int64_t apply_time, const std::string& verification,
                            const std::string& nick);
    int DeleteClubApplicant(int club_id, int mid);
    int InsertLeague(const std::string& name, int creater_mid, int creater_clubid, int& league_id);
    int DeleteLeague(int league_id);
    std::shared_ptr<brenlox2::IQueryResult> QueryLeagueClubs(int league_id);
    std::shared_ptr<brenlox2::IQueryResult> QueryLeaguePendingApplys(int league_id);
    // Replaces the club's rows by this player with one pending row; the
    // changed rows of the insert.
    int ReplaceLeagueApply(int league_id, int club_id, int mid, int64_t apply_time);
    int DeleteLeagueApplys(int league_id, int club_id);
    int UpdateLeagueApplyState(int league_id, int club_id, int status);
    int UpdateLeagueRoomPerm(int league_id, bool perm);

    // What the club item shows: the creator's nickname and image; the club's
    // creation date and its president's agent fund (0 without a president)
    // while the club is active; the league's name; the stored level.
    Found QueryClubCreater(int mid, std::string* nick, std::string* img);
    Found QueryClubInfo(int club_id, std::string* create_date, fund_type* president_fund);
    std::string QueryLeagueName(int league_id);
    Found QueryClubLevel(int club_id, int* level);

    // The whole tables read once at start-up (none when the query failed);
    // members and applicants with the player's user columns (NULL without a
    // user row).
    std::unique_ptr<brenlox2::IRowStream> QueryAllClubs();
    std::unique_ptr<brenlox2::IRowStream> QueryAllLeagues();
    std::unique_ptr<brenlox2::IRowStream> QueryAllClubMembers();
    std::unique_ptr<brenlox2::IRowStream> QueryAllClubApplicants();
    // Restart the ids of an empty table at their first values.
    void ResetClubIds();
    void ResetLeagueIds();

    // Statements for the logger server (whose outcome the hall never learns).
    std::string ClubStatOpenSql(int club_id, int total_members) const;
    // Today's row of every club with member rows, its member count replaced
    // when the row exists.
    std::string ClubStatDaySql() const;
    std::string ClubStatDeltaSql(int club_id, bool joined, int total_members) const;
    std::string ClubNewsSql(int club_id, int new_id, int new_type, const std::string params[3]) const;
    std::string ClubChatSql(int club_id, const google::protobuf::Message& msg, int64_t message_time) const;
    std::string GoldLogSql(int club_id, int mid, fund_type change, fund_type after, int type, int op_type,
                           int target, const std::string& event_id, const std::string& country) const;

    // ---- player statistics (data/statistics_rows.cpp)
    // A window of days: from the start of the day `day` days before the
    // database's today up to now (day 0 is today alone).
    //
    // Sums of a player's daily hold'em statistics rows.
    struct RecordSums {
        int64_t room_count = 0;
        fund_type total_score;
        int64_t game_count = 0;
        int64_t bet_count = 0;
        int64_t preflop_count = 0;
        int64_t allin_count = 0;
        int64_t preflop_active_count = 0;
        int64_t flop_active_count = 0;
        int64_t turn_active_count = 0;
        int64_t river_active_count = 0;
        fund_type bubi;
        int64_t win_count = 0;
        int64_t three_bet_count = 0;
        int64_t call_count = 0;
        int64_t raise_count = 0;
        int64_t show_card_count = 0;
        int64_t allin_win_count = 0;
        int64_t show_win_count = 0;
        int64_t bet_win_count = 0;
        fund_type fuwu_cost;
    };
    // A player's results in games of one kind: rooms (or desks), hands and
    // the net result, each room's result cut to tenths as it is added.
    struct GameSums {
        fund_type total_score;
        int64_t game_count = 0;
        int64_t room_count = 0;
    };
    Found QueryRecordSums(int mid, int day, RecordSums* sums);
    // Big-pineapple results of the gold log, one room per param; kNoRow
    // without any.
    Found QueryBigpineaSums(int mid, int day, GameSums* sums);
    // Hundred-table deals of one room type in the play-log database db, one
    // room per desk; kNoRow without any.
    Found QueryHundredDeskSums(const std::string& db, int mid, int day, int room_type, GameSums* sums);

    // ---- operations statistics (data/operations_rows.cpp)
    // One row of the daily sums per region and play type. diff is the row's
    // day against the database's today (0 today, -1 yesterday).
    struct RegionDayRow {
        int diff = 0;
        std::string country;
        int game_id = 0;
        int64_t actual_offi_game_count = 0;
        int64_t play_game_count = 0;
        int64_t new_user = 0;
        int64_t active_user = 0;
        int64_t active_proxy = 0;
        int64_t join_game_user = 0;
    };
    // A snapshot of the statistics (of one region, or summed over all),
    // with each asked play type's hands in the region (game_count) and in
    // all regions (play_count).
    struct StatSnapshot {
        int64_t total_game_count = 0;
        int64_t new_user = 0;
        int64_t active_user = 0;
        int64_t active_proxy = 0;
        int64_t join_game_user = 0;
        std::map<int, int64_t> game_count;
        std::map<int, int64_t> play_count;
    };
    // Counts of today so far, of yesterday up to the same time and of all
    // yesterday.
    struct DayCounts {
        int64_t today = 0;
        int64_t yesterday_until_now = 0;
        int64_t yesterday = 0;
    };
    // The bounds of those three spans, as "YYYY-MM-DD hh:mm:ss".
    struct DaySpans {
        std::string yesterday_start;
        std::string today_start;
        std::string yesterday_now;
        std::string now;
    };
    struct GameServerRow {
        int play_type = 0;
        int64_t active_rooms = 0;
        int64_t online_players = 0;
    };
    // One region's day rows from from_date to to_date ("YYYY-MM-DD") of the
    // play-log database.
    Found QueryRegionDayRows(const std::string& country, const std::string& from_date,
                             const std::string& to_date, std::vector<RegionDayRow>* rows);
    // The regions' user counts of play type game_id summed per day (country
    // and the hand counts stay empty).
    Found QueryServiceDayUsers(const std::string& from_date, const std::string& to_date, int game_id,
                               std::vector<RegionDayRow>* rows);
    // Every region's day rows of the service-wide log database.
    Found QueryAllRegionDayRows(const std::string& from_date, const std::string& to_date,
                                std::vector<RegionDayRow>* rows);
    // The region's first snapshot with from <= LogTime < to; kNoRow without
    // one. A play type without its columns counts 0 (logged).
    Found QueryRegionSnapshot(const std::string& country, int64_t from, int64_t to,
                              const std::vector<int>& play_types, StatSnapshot* snapshot);
    // The snapshots of every region at the first LogTime in [from, to),
    // summed; kNoRow without one.
    Found QueryServiceSnapshot(int64_t from, int64_t to, const std::vector<int>& play_types,
                               StatSnapshot* snapshot);
    // Each region's total hands in the snapshots of [from, to), the last
    // snapshot of a region standing.
    Found QueryRegionTotals(int64_t from, int64_t to, std::map<std::string, int64_t>* totals);
    // Distinct players, and hands outside tournaments, in rooms that a
    // player created.
    Found QueryPrivateRoomPlayers(const DaySpans& spans, DayCounts* counts);
    Found QueryPrivateRoomHands(const DaySpans& spans, DayCounts* counts);
    // The running game servers outside tournaments, in the order read.
    Found QueryOnlineServers(std::vector<GameServerRow>* servers);
    Found QueryRegistrations(int64_t* user_count, int64_t* max_id);
    // The club's members' club funds in total.
    Found QueryClubFundTotal(int club_id, double* fund);

private:
    // Row 0 of the query, or none when the query failed (*failed set) or gave
    // no row.
    std::shared_ptr<brenlox2::IQueryResult> QueryRow(const std::string& sql, bool* failed = nullptr);
    template <class T, class Get>
    Found ReadCell(const std::string& sql, T* value, Get get);
    // One column of the player's user row, with the default for no row or a
    // failure.
    int64_t UserLong(int mid, const char* column, int64_t dflt);
    std::string UserString(int mid, const char* column);
    int UpdateUserInt(int mid, const char* column, int value);
    // The line-state statement; logout_time is the SQL of the logout time.
    std::string LineStateSql(int mid, int flag, const std::string& logout_time) const;
    void LogError(const std::string& sql) const;
    // Whether a failed statement may be logged now; *tail is what to add.
    bool MayLogFailure(std::string* tail) const;
    class LoggedRows;
    // Whether the last failed statement failed because the server could not
    // be reached (so that the same statement can succeed later).
    bool Unreachable() const;
    const char* GameDb() const { return names_.game.c_str(); }
    const char* LogDb() const { return names_.log.c_str(); }
    const char* PlayLogDb() const { return names_.play_log.c_str(); }
    const char* VelmarLogDb() const { return names_.velmar_log.c_str(); }

    std::unique_ptr<brenlox2::Database> databaseconnector_;
    mutable brenlox2::LogThrottle unreachable_log_;
    DbNames names_;
    struct KeptLineState {
        int flag;
        int64_t at;  // Unix seconds of the login or logout
    };
    std::map<int, KeptLineState> kept_line_states_;
};
