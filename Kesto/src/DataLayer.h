#pragma once
// The hall's one MySQL connection and every statement the hall runs on it.
// Every statement runs synchronously on the I/O thread; its outcome is known
// when the call returns.
//
// The statements are grouped by topic, each group in data/<topic>_rows.cpp
// (the money procedures and their card_log, gold_log and transfer rows in
// data/wallet_rows.cpp); each section below names its file. A handler never
// holds SQL of its own.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "brenlox2/database.h"
#include "brenlox2/database_wrapper.h"
#include "brenlox2/log_throttle.h"
#include "brenlox2/singleton.h"
#include "decimal_double.h"
#include "redis_cfg.h"

namespace google::protobuf {
class Message;
}
namespace brenlox2 {
class MemcachedAgent;
}  // namespace brenlox2
class Requestor;
class RowCells;

typedef int32_t uid_type;    // a player id
typedef int64_t chips_type;  // a chip amount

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
        // The web back end's database of notices.
        std::string velmar_pk = "velmar_pk";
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

    // A money move as the money procedures journal it (money_move): the
    // caller sets event_id, kind and note; the call fills what the procedure
    // writes, and state once its outcome is known.
    struct MoneyRow {
        enum State { kUnknown = 0, kApplied = 1, kRefused = 2, kVoid = 3 };
        std::string event_id;
        int kind = 0;
        int state = kUnknown;
        int err = 0;
        bool settled = false;
        int mid = 0;
        int club_id = 0;
        int other_mid = 0;
        fund_type amount;
        int cards = 0;
        fund_type after_a;
        fund_type after_b;
        std::string note;
    };

    // Which rooms of a play-log database a room history lists.
    enum class RoomSelect { kPlayed, kCreated, kDesk };

    // A room's stored record cell.
    struct RoomRow {
        std::string desk_guid;
        std::string data;
    };

    // A player's deals at one hundred-player desk within a window.
    struct HundredDeskRow {
        std::string desk_guid;
        int64_t deals = 0;
        double total_score = 0.0;
        std::string brief;        // the desk's stored record cell
        int64_t latest_time = 0;  // Unix seconds of the latest deal
    };

    // A stored hand: a game_log row, or a collected hand with its game_log
    // row (every column 0 or empty when the row is gone). A read fills the
    // columns its statement selects.
    struct HandRow {
        int64_t id = 0;
        int64_t log_time = 0;  // Unix seconds
        int32_t game_type = 0;
        int64_t game_id = 0;
        int64_t desk_guid = 0;
        std::string mids;
        std::string brief;
        std::string data;
        std::string text_data;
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
    // The statement limit of the connection of read-only requests served
    // beside a waiting turn (0: the main connection's); before init.
    void SetStandbyStatementLimit(unsigned int ms) { standby_statement_ms_ = ms; }
    // Until when a read beside a waiting turn may still wait on MySQL (see
    // LoopBaton::Cutoff), read on the standby connection's own threads;
    // null for no bound. Any time.
    void SetStandbyCutoff(std::function<std::chrono::steady_clock::time_point()> cutoff);
    // That cutoff may have come nearer.
    void RecheckStandby();
    // A read beside a waiting turn is parked (true), or goes on: the time of
    // its statement does not run meanwhile.
    void PauseStandby(bool paused);
    // What the standby connection's links went through.
    brenlox2::LinkKeeper::Totals StandbyLinks() const;

    // The statement limit of the main connection for the scope's life, in
    // milliseconds (0: the server's own), and the one before it back after;
    // scopes nest, on the loop thread. Only a statement run meanwhile costs a
    // round trip, to set the limit; the lock wait and the read time-out stay
    // as configured.
    class StatementLimitScope {
    public:
        explicit StatementLimitScope(unsigned int ms);
        ~StatementLimitScope();
        StatementLimitScope(const StatementLimitScope&) = delete;
        StatementLimitScope& operator=(const StatementLimitScope&) = delete;

    private:
        brenlox2::Database* db_;
        unsigned int before_ = 0;
    };
    // Work no player waits on (the start-up loads, the housekeeping, the
    // day's reset, a lost link's logout, a GM's bulk work): the main
    // connection without the configured statement limit, which is there so
    // that a request's statement fails, rolled back, before its read time-out.
    class OwnWork : public StatementLimitScope {
    public:
        OwnWork() : StatementLimitScope(0) {}
    };
    // Within the hall's own work, what goes on with a player's request (the
    // answer owed to a move once it is looked up): the configured limit again.
    class ForRequest : public StatementLimitScope {
    public:
        ForRequest();
    };
    // DB/statement_timeout_ms as the connections were opened with it.
    unsigned int ConfiguredStatementLimit() const { return limits_.statement_timeout_ms; }

    // The last failure of this thread's connection: "SQL:=<statement>,
    // <error>", and the setting that bounded it when one did (a lock wait, the
    // statement limit, the read time-out, the connection's); empty after a
    // success.
    std::string LastFailure() const;

    // The statements below, run by a read beside a waiting turn (on its own
    // connection, LoopBaton::Cuttable), throw LoopBaton::Cut where it is to
    // stop and run again in its turn: before a statement or a streamed row
    // once the turn's wait is over (or the rows read pass its bound), and
    // after any failed statement, before it is logged.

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
    // One statement of a batch: its text, its name and columns for the log,
    // and what takes each of its rows.
    struct Part {
        std::string sql;
        const char* op;
        std::vector<std::string> columns;
        std::function<void(const RowCells&)> read;
    };
    // Runs the parts' statements as one text, in one exchange with the server
    // while they succeed, and walks each part's rows in order; true for each
    // part walked whole. The server runs nothing after a failed statement, so
    // the parts after one are sent again without it.
    // With send_rest false the parts after a failed one are not sent (a
    // transaction's, which must not run in part). Meanwhile, when given, runs
    // once while the server runs the text (work of another server, never of
    // this database), also when nothing could be sent.
    std::vector<bool> WalkParts(const std::vector<Part>& parts, bool send_rest = true,
                                const std::function<void()>& meanwhile = nullptr);
    // The distinct ids as lists for IN (...), "1,2,3", a bounded number per
    // list, so that a statement stays short whatever the caller passes.
    static std::vector<std::string> IdLists(const std::vector<int>& ids);
    static std::vector<std::string> IdLists(const std::vector<int64_t>& ids);
    // Whether the last failed statement was sent and its link then lost: it
    // may have run.
    bool OutcomeUnknown() const;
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
    // The same, telling a failure from a missing row (which hides nothing).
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
    // What club member entries copy of the player: name, line state and
    // last logout time, in one read.
    Found QueryMemberState(int mid, std::string* name, int* state, int64_t* logout_time);
    struct MemberState {
        std::string name;
        int state = 0;
        int64_t logout_time = 0;
    };
    // The same of many players, one statement per list of ids; those with a
    // row are in found, also when a later list failed (false then).
    bool QueryMemberStates(const std::vector<int>& mids, std::map<int, MemberState>* found);
    // The VIP level in force (0 when it has run out or was never bought).
    Found QueryVipLevel(int mid, int* level);

    // Named writes: changed rows, or -1 when the statement failed.
    int UpdatePlayerParentCountry(int mid, const std::string& parent_country);
    // 0 when the row changed, else -101.
    int UpdatePlayerType(int mid, int type);
    // The player's line state (1 online, 0 offline, which also stamps the
    // logout time). A write that failed because the server could not be
    // reached is kept, the newest per player, for FlushLineStates.
    int UpdateUserLineState(int mid, int flag);
    struct TaskRow;  // the task rows' section below
    // What a login or a logout reads of the player's row.
    struct SessionRow {
        std::string name;
        int state = 0;
        int64_t logout_time = 0;
        std::string country;
    };
    // UpdateUserLineState, then the row read as the write left it, in one
    // round trip. kFailed when the row could not be read; a write the server
    // refused still has the row read.
    Found UpdateLineStateAndRead(int mid, int flag, SessionRow* row,
                                 const std::function<void()>& meanwhile = nullptr);
    // A login's reads and write in one round trip: line state 1, then the
    // row as the write left it, the player's shield list (QueryShieldedMids;
    // *shields_read false when that read failed) and, when task is given,
    // his task row (*task_found as QueryTaskRow's). The row's result as
    // UpdateLineStateAndRead's. Meanwhile as WalkParts's.
    Found OpenSession(int mid, SessionRow* row, std::vector<int>* shielded, bool* shields_read,
                      TaskRow* task = nullptr, Found* task_found = nullptr,
                      const std::function<void()>& meanwhile = nullptr);
    // A logout's writes in one transaction and one round trip: line state 0
    // and the task row, then the row read. When the transaction did not
    // commit, it is rolled back and the line state goes alone as by
    // UpdateLineStateAndRead; *task_written tells whether the task row was
    // written, so that the caller writes it on its own otherwise. Meanwhile
    // as WalkParts's, with the transaction's text.
    Found CloseSession(int mid, const TaskRow& task, SessionRow* row, bool* task_written,
                       const std::function<void()>& meanwhile = nullptr);
    // Makes the kept line-state writes, each with the time of its event; the
    // number made. Those that fail again stay kept.
    int FlushLineStates();
    // Line state 0 (and the logout time) for many players, a batch per
    // statement; those of a batch that could not reach the server are kept.
    void UpdateUsersOffline(const std::vector<int>& mids);
    int UpdateUserBanned(int mid, int status);
    int UpdateUserMuted(int mid, int status);
    // Binds an unbound player: 0 when the row changed, else -101.
    int UserBindAgent(int mid, int agent_id);

    // ---- card transfer logs (data/diamond_rows.cpp)
    // The sender's transfers of one kind (opt_sub_type), newest first: to one
    // player (the last 100), or to anybody between two days, both included
    // (the last 300). Columns dst_mid, transfer_count, after_card, log_ts.
    std::shared_ptr<brenlox2::IQueryResult> QueryCardTransfersTo(int src_mid, int dst_mid, int sub_type);
    std::shared_ptr<brenlox2::IQueryResult> QueryCardTransfersBetween(int src_mid, int sub_type,
                                                                      const std::string& begin_date,
                                                                      const std::string& end_date);

    // ---- transfer logs (data/fund_rows.cpp)
    // A sender's transfers of every kind, newest first, at most limit:
    // columns dst_mid, name (the target's nickname, empty without a user
    // row), transfer_count, log_time.
    std::shared_ptr<brenlox2::IQueryResult> QueryTransferLog(int src_mid, int limit);
    // The same between two bounds "YYYY-MM-DD", only to players with a user row.
    std::shared_ptr<brenlox2::IQueryResult> QueryTransferLogByTime(int src_mid, const std::string& from,
                                                                   const std::string& to, int limit);
    // To one player: the last 60, columns transfer_count and log_time.
    std::shared_ptr<brenlox2::IQueryResult> QueryTransferLogByMid(int src_mid, int dst_mid);

    // ---- club transfer logs and agents' rows (data/club_agents_rows.cpp)
    // A club's transfers of the last 30 days, newest first: type, mid,
    // src_name, param, dst_name (names empty without a user row), change,
    // after_gold, log_time.
    std::shared_ptr<brenlox2::IQueryResult> QueryClubTransferLog(int club_id);
    // A statement for the logger server: an agent's row of one game.
    std::string ClubAgentSql(int club_id, int agent_id, int game_id) const;

    // ---- leagues (data/league_rows.cpp)
    // Calls the DismissLeague procedure: every club out of the league and its
    // row deleted, both or neither; kRow with its err (0 done, 1 no row).
    Found CallDismissLeague(int league_id, int* err);
    // Sets the league's permission flag: changed rows, or -1.
    int UpdateLeaguePermission(int league_id, int value);

    // ---- the shield list (data/shield_rows.cpp)
    // The players the owner shields (rows with status 1); false when the
    // query failed.
    bool QueryShieldedMids(int mid, std::vector<int>* shielded);
    // Writes the pair's row with the status (1 shielded, 0 lifted): changed
    // rows (1 or 2 when written), or -1 when the statement failed.
    int ReplaceShield(int mid, int shield_mid, int status);

    // ---- remarks, personal settings and nicknames (data/settings_rows.cpp)
    // The longest texts the columns hold, in characters (db/01_game.sql).
    static constexpr std::size_t kNickChars = 64;        // user.Nike
    static constexpr std::size_t kHeadImageChars = 512;  // user.HeadImageUrl
    static constexpr std::size_t kSignChars = 256;       // user.personal_sign
    static constexpr std::size_t kRemarkChars = 512;     // user_mark.remark and playmark

    // A remark with the remarked player's nickname and head image (empty
    // without a user row).
    struct RemarkRow {
        int dst_mid = 0;
        std::string remark;
        std::string play_mark;
        std::string nick;
        std::string head_img;
    };
    // What a nickname change reads of the player.
    struct NickState {
        std::string nick;
        int changed = 0;  // change_nike: 0 until the first change
        int64_t cards = 0;
    };
    // A player's nickname and head image.
    struct NameAndImage {
        std::string nick;
        std::string head_img;
    };

    Found CountRemarks(int mid, int64_t* count);
    // Writes give the changed rows, or -1 when the statement failed; texts
    // are escaped here.
    int DeleteRemark(int mid, int dst_mid);
    int UpdateRemark(int mid, int dst_mid, const std::string& remark, const std::string& play_mark);
    // The player's remarks by remarked id; false when the query failed.
    bool QueryRemarks(int mid, std::vector<RemarkRow>* rows);
    int UpdatePersonalInfo(int mid, const std::string& head_img, int sex, const std::string& sign);
    Found QueryNickState(int mid, NickState* state);
    // Sets the nickname and marks it changed, only while change_nike still
    // holds the value read before (a change between the two is not
    // overwritten).
    int UpdateNickname(int mid, const std::string& nick, int changed_before);
    // The players of the ids that have a user row; false when a query failed.
    bool QueryNamesAndImages(const std::vector<int>& mids, std::map<int, NameAndImage>* found);

    // ---- club rows (data/club_rows.cpp)
    std::string QueryClubName(int club_id);
    // Reads the news template into vec (title, then content): its number of
    // parameters, or 0 without a template.
    int QueryClubNewTemplate(int new_id, int new_type, std::vector<std::string>& vec);
    // The same, with what the read found; *param_count is left alone without a template.
    Found QueryNewsTemplate(int new_id, int new_type, std::vector<std::string>* texts, int* param_count);

    // Club, member, applicant and league rows. Writes give the changed rows,
    // or -1 when the statement failed; texts are escaped here.
    int InsertClub(const std::string& name, int creater, bool allow_oc, bool allow_os,
                   const std::string& address, const std::string& img, int league_id, int club_type,
                   int level, int& club_id);
    int UpdateClubSetting(int club_id, const std::string& name, bool allow_oc, bool allow_os);
    int UpdateClubIntroduction(int club_id, const std::string& text);
    int UpdateClubLeague(int club_id, int league_id);
    int InsertClubMember(int club_id, int mid, int position, const std::string& nick, fund_type agent_fund);
    // *err of RemoveClubMember and DismissClub when a held fund keeps the row.
    static constexpr int kFundHeld = 2;
    // Deletes the member row through RemoveClubMember: a fund it held goes
    // to former_member_fund with it (reason 1 removed, 2 left) under the
    // move's event id, or, with refuse_held, a fund above 0 keeps the row
    // (err kFundHeld). The outcome is the move's: err (1: no row), and
    // amount and after_a the club and agent fund the row held; its mid and
    // club_id are set here. A move of a kind above 0 is journalled; kind 0
    // journals nothing.
    Found CallRemoveClubMember(MoneyRow* move, int club_id, int mid, int reason, bool refuse_held);
    // Whether the member row is there.
    Found QueryMemberRow(int club_id, int mid);
    // What former_member_fund holds of one event: member, club fund, agent fund.
    struct KeptFund {
        int mid = 0;
        fund_type club_fund;
        fund_type agent_fund;
    };
    bool QueryKeptFunds(const std::string& event_id, std::vector<KeptFund>* funds);
    int UpdateMemberPosition(int club_id, int mid, int position);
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

    // The stored level.
    Found QueryClubLevel(int club_id, int* level);
    // The stored levels of many clubs, by club id; a club without a row is
    // left out. False when a statement failed.
    bool QueryClubLevels(const std::vector<int>& club_ids, std::map<int, int>* levels);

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

    // ---- rooms and hundred-table deals (data/history_rows.cpp). Each reads
    // the play-log database db; days is the window (rows from that many days
    // before today on; -1 none). False when the statement failed.
    // The stored record cells of a player's rooms (at most 20, newest first),
    // or of the one room with desk_guid (any date and status).
    bool QueryRoomCells(const std::string& db, RoomSelect select, int mid, int days,
                        const std::string& desk_guid, std::vector<RoomRow>* rooms);
    // The player's hundred-player desks; room_type -1 takes every type.
    bool QueryHundredDesks(const std::string& db, int mid, int days, int room_type,
                           std::vector<HundredDeskRow>* desks);
    // The player's stored deals, newest first.
    bool QueryHundredDeals(const std::string& db, int mid, int days, std::vector<std::string>* deals);

    // ---- stored hands (data/replay_rows.cpp), from the game_log of db.
    // The hands of a desk, oldest first: id, log_time, game_type, brief, mids.
    bool QueryDeskHands(const std::string& db, const std::string& desk_guid, std::vector<HandRow>* hands);
    // The thirteen-card rounds of a desk: id, log_time, data, brief.
    bool QueryDeskRounds(const std::string& db, const std::string& desk_guid, std::vector<HandRow>* rounds);
    // One hand by id: its data; its text_data and log_time; its data and
    // game_type.
    Found QueryHandData(const std::string& db, int64_t id, HandRow* hand);
    Found QueryHandTextGuide(const std::string& db, int64_t id, HandRow* hand);
    Found QueryHandReplay(const std::string& db, int64_t id, HandRow* hand);

    // ---- shares and collections (data/sharing_rows.cpp)
    // One hand by id: its log_time and brief.
    Found QuerySharedHand(const std::string& db, int64_t id, HandRow* hand);
    // Which of the hands the player keeps in his collection, one statement per
    // list of ids; false when one failed.
    bool QueryCollectedHands(const std::string& db, int mid, const std::vector<int64_t>& video_ids,
                             std::set<int64_t>* collected);
    // Adds the hand to the player's collection: 1 when added, 0 when it was
    // there already, -1 when the statement failed.
    int InsertCollection(const std::string& db, int mid, int64_t video_id);
    // Removes it: the rows removed, or -1.
    int DeleteCollection(const std::string& db, int mid, int64_t video_id);
    // The player's 50 newest collected hands, each with game_type, desk_guid,
    // brief, log_time, id and game_id.
    bool QueryCollectionHands(const std::string& db, int mid, std::vector<HandRow>* hands);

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
    // A player's results in big-pineapple games: rooms, hands and the net
    // result, each room's result cut to tenths as it is added.
    struct GameSums {
        fund_type total_score;
        int64_t game_count = 0;
        int64_t room_count = 0;
    };
    Found QueryRecordSums(int mid, int day, RecordSums* sums);
    // Big-pineapple results of the gold log, one room per param; kNoRow
    // without any.
    Found QueryBigpineaSums(int mid, int day, GameSums* sums);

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
    // ---- payment notices, agent binding and VIP levels (data/payment_rows.cpp)
    // The player's VIP level and the end of its time as text.
    Found QueryUserVip(int mid, int* vip, std::string* vip_time);
    // The statements of a payment that go to the logger server.
    std::string PayNoticeSql(int mid, int type, int club_id, int param) const;
    std::string PayCardFundSql(int mid, const std::string& order_id, fund_type fund) const;
    std::string ChangeVipOrLevelSql(int mid, int club_id, int type) const;

    // ---- the wallet (data/wallet_rows.cpp): the money procedures and their
    // journal, the member funds they change, and the card_log, gold_log and
    // transfer rows of the changes
    // Calls the ChangeCard procedure, journalled as move: kRow with its err
    // (0 applied) and the balance it reports; kFailed when the call failed or
    // its row lacked a column; kNoRow when it gave no row.
    Found CallChangeCard(MoneyRow* move, int mid, int delta, int* err, int* card_count);
    // Statements for the logger server.
    std::string CardLogSql(int mid, int delta, int after_card, int type, const std::string& param) const;
    std::string CardTransferSql(int src_mid, int src_type, int count, int src_remain, int dst_mid,
                                int dst_remain, const std::string& event_id) const;
    // The member's club fund; no log line for a missing row.
    Found QueryClubFund(int club_id, int mid, fund_type* fund);
    // Calls the TransferClubFund procedure (src_mid 0: only dst_mid's fund
    // changes): kRow with its err (0 applied) and both funds afterwards;
    // kFailed when the call failed or its row lacked a column.
    Found CallTransferClubFund(MoneyRow* move, int club_id, int src_mid, int dst_mid, fund_type amount,
                               int* err, fund_type* src_fund, fund_type* dst_fund);
    // Statements for the logger server.
    std::string FundGoldLogSql(int club_id, int mid, fund_type change, fund_type after, int type,
                               int param_mid, const std::string& event_id, int gm_type,
                               const std::string& country) const;
    std::string FundTransferSql(int club_id, int src_mid, int src_type, fund_type count, fund_type src_remain,
                                int dst_mid, fund_type dst_remain, const std::string& event_id) const;
    // Calls the MoveMemberFund procedure: from src_mid's club fund (or agent
    // fund with src_agent) to dst_mid's club fund, both or neither; results as
    // for CallTransferClubFund.
    Found CallMoveMemberFund(MoneyRow* move, int club_id, int src_mid, bool src_agent, int dst_mid,
                             fund_type amount, int* err, fund_type* src_fund, fund_type* dst_fund);
    // Calls the FundToCards procedure: the member's club fund less fund and
    // his diamonds plus cards, both or neither; kRow with its err (0 applied)
    // and both balances afterwards.
    Found CallFundToCards(MoneyRow* move, int club_id, int mid, fund_type fund, int cards, int* err,
                          fund_type* club_fund, int* card_count);
    // Calls the ApplyAgentFundChange procedure: the signed change taken once
    // and applied with it; kRow with its err (0 applied, 1 taken before) and
    // the agent fund afterwards.
    Found CallApplyAgentFundChange(MoneyRow* move, const std::string& sign, int club_id, int mid, int change,
                                   int* err, fund_type* agent_fund);
    // A transfer row of a club, for the logger server.
    std::string ClubTransferSql(int club_id, int src_mid, fund_type count, fund_type src_remain, int dst_mid,
                                fund_type dst_remain, int opt_type, const std::string& event_id,
                                const std::string& remark) const;
    // Member funds.
    fund_type GetClubFund(int club_id, int mid);
    fund_type GetUserOfficialClubFund(int mid);
    // The same fund, 0 without a row, with what the read found.
    Found QueryOfficialClubFund(int mid, fund_type* fund);
    // 0 when exactly one member row changed (never below 0), else -1.
    int UpdateClubFund(int club_id, int mid, fund_type change);
    // The member's fund column ("club_fund" or "agent_fund"), read afresh;
    // op names the caller in the error line of a failure or a missing row.
    Found ReadMemberFund(const char* op, const char* column, int club_id, int mid, fund_type* fund);
    // Adds change to the member's fund column unless that would take it
    // below 0 (then no row changes).
    int ChangeMemberFund(const char* column, int club_id, int mid, fund_type change);
    // A gold_log row of a member fund change, for the logger server.
    std::string GoldLogSql(int club_id, int mid, fund_type change, fund_type after, int type, int op_type,
                           int target, const std::string& event_id, const std::string& country) const;
    // One order of a payment notice, as taken into `pay_order`.
    struct PayOrder {
        std::string order_id;
        int mid = 0;
        int type = 0;  // 1 diamonds, 2 VIP level, 3 club or agent fund, 4 club level
        int club_id = 0;
        int amount = 0;  // the diamonds, the fund amount or the level
        bool official_club = false;
        std::string event_id;
    };
    // What taking an order did.
    enum class PayTaken {
        kApplied,    // taken and applied in one transaction
        kDuplicate,  // applied before: nothing changed
        kNoMember,   // type 3: the player is no member of the club
        kNoPlayer,   // types 1 and 2: no such player
        kNoClub,     // type 4: no such club
        kFailed,     // the statement failed, or the attempt was voided before
    };
    // Applies the order and takes it, all or nothing, journalled as move (see
    // ApplyPayOrder in db/): move->after_a gets the diamonds after a type-1
    // payment, or the fund after a type-3 one.
    PayTaken TakePayOrder(const PayOrder& order, MoneyRow* move);
    // What the procedure's err says.
    static PayTaken PayTakenOf(int err);
    // The transfer and gold_log rows of a payment, for the logger server.
    std::string PayTransferSql(int club_id, int mid, int amount, fund_type fund, int log_type,
                               const std::string& event_id) const;
    std::string PayGoldLogSql(int club_id, int mid, int amount, fund_type fund, int log_type,
                              const std::string& event_id, const std::string& country) const;
    // The journal. The move's journal row.
    Found QueryMoneyMove(const std::string& event_id, MoneyRow* row);
    // Takes the event id for a void row, fencing off a statement of that
    // attempt still alive: 1 voided, 0 when a row was there already, -1 when
    // the statement failed.
    int VoidMoneyMove(const std::string& event_id);
    // Marks an applied move's follow-ups done: 0, or -1 when the statement failed.
    int SettleMoneyMove(const std::string& event_id);
    // Applied moves not settled, in event-id order after the one given, at
    // most limit; false when the statement failed.
    bool QueryUnsettledMoves(const std::string& after, int limit, std::vector<MoneyRow>* rows);

    // ---- club members, rooms, statistics, news and chat
    // (data/club_members_rows.cpp, club_rooms_rows.cpp, club_news_rows.cpp)
    // One player as a member list shows him to a viewer, with the viewer's
    // notes about him (empty without a notes row).
    struct MemberProfileRow {
        std::string nick;
        int64_t linestate = 0;
        int64_t logout_time = 0;
        std::string remark;
        std::string play_mark;
        std::string sign;
    };
    // A member's play record in one club.
    struct MemberRecordRow {
        double score = 0.0;
        int64_t game_count = 0;
        double fuwu_cost = 0.0;
        double club_fund = 0.0;
    };
    // A player's profile with the viewer's notes about him.
    struct PlayerProfileRow {
        int64_t id = 0;
        int64_t cards = 0;
        std::string nick;
        int64_t sex = 0;
        std::string head_img;
        std::string sign;
        std::string remark;
        std::string play_mark;
    };
    Found QueryPlayerProfile(int viewer, int mid, PlayerProfileRow* row);
    // The profiles and the records of one club of many players, by player
    // id (the first row of each); a player without a row is left out. False when a statement failed.
    bool QueryMemberProfiles(int viewer, const std::vector<int>& mids, std::map<int, MemberProfileRow>* rows);
    bool QueryMemberRecords(int club_id, const std::vector<int>& mids, std::map<int, MemberRecordRow>* rows);
    // The players bound to an agent; false when the query failed.
    bool QueryAgentMids(int agent, std::set<int>* mids);
    // Writes the writer's notes about the subject, a second write of the pair
    // replacing the first: changed rows (0 when the texts were stored
    // already), or -1. Texts are escaped here.
    int UpsertMemberRemark(int mid, int dst_mid, const std::string& remark, const std::string& play_mark);

    // The stored record cells of a club's paid rooms of today and yesterday
    // in the play-log database db, newest first; false when the query failed.
    bool QueryClubRoomCells(const std::string& db, int club_id, std::vector<std::string>* cells);

    // One day's statistics row of a club; day_shift 0 today, -1 yesterday.
    struct ClubStatRow {
        int64_t day_shift = 0;
        int64_t owner_pay_rooms = 0;
        int64_t president_pay_rooms = 0;
        int64_t cfo_rooms = 0;
        int64_t owner_pay_cards = 0;
        int64_t president_pay_cards = 0;
        int64_t cfo_cards = 0;
        int64_t total_members_count = 0;
        int64_t new_members_count = 0;
        int64_t exit_members_count = 0;
        int64_t active_members_count = 0;
    };
    bool QueryClubStats(int club_id, std::vector<ClubStatRow>* rows);
    struct ClubNewsRow {
        int64_t id = 0;
        int club_id = 0;
        int new_id = 0;
        int new_type = 0;
        std::string new_time;
        std::string room_info;
        int64_t room_end = 0;
        std::string param1;
        std::string param2;
        std::string param3;
    };
    // The news of the clubs and of club 0, newest first, at most limit of
    // them, after the row after (when given) in that order; false when the
    // query failed.
    bool QueryClubNews(const std::set<int>& club_ids, const ClubNewsRow* after, int limit,
                       std::vector<ClubNewsRow>* rows);
    // The player's muting flag (user.jinyan).
    Found QueryMutedFlag(int mid, int64_t* muted);
    struct ChatRow {
        std::string content;
        int64_t log_time = 0;
    };
    // A club's chat messages of the last seven days stored at from_time or
    // later, newest first, at most limit (0: all); false when the query failed.
    bool QueryChatMessages(int club_id, int64_t from_time, int limit, std::vector<ChatRow>* rows);
    // ---- daily tasks and the task lottery (data/task_rows.cpp)
    // A player's task row: per type (index 0 for type 1 ... 4 for type 5)
    // the progress and the current target id.
    struct TaskRow {
        int32_t value[5] = {0, 0, 0, 0, 0};
        int32_t target[5] = {0, 0, 0, 0, 0};
        int32_t win_play_count = 0;
        int64_t update_time = 0;  // Unix seconds of the row's last write
    };
    // The task targets (id, type, value, reward, name) and the lottery's
    // prizes (ID, Reward, ActualProbability, PublicityProbability, Name, by
    // ascending ID); none when the query failed.
    std::shared_ptr<brenlox2::IQueryResult> QueryTaskTargets();
    std::shared_ptr<brenlox2::IQueryResult> QueryLotteryPrizes();
    Found QueryTaskRow(int mid, TaskRow* row);
    // Writes the whole row; changed rows, or -1.
    int ReplaceTaskRow(int mid, const TaskRow& row);
    // The task_log row of a paid claim, for the logger server.
    std::string TaskLogSql(int mid, int task_id, int type, int reward, int reward_type) const;
    // The player's lottery claims of the last 30 days, newest first: type,
    // reward, log_time, reward_type.
    std::shared_ptr<brenlox2::IQueryResult> QueryTurntableLog(int mid);

    // ---- activities (data/activity_rows.cpp)
    // Days from the player's last paid share to the database's today.
    Found QueryShareDayDiff(int mid, int64_t* days);
    // Stamps the player's share with the database's time; changed rows, or -1.
    int StampShare(int mid);

    // ---- GM, back-end and relay commands (data/gm_rows.cpp)
    // The hands of a play type in the play-log database db whose mids text
    // has mids_length characters, outside contests: id and data.
    bool QueryExportHands(const std::string& db, int game_type, int mids_length, std::vector<HandRow>* hands);
    // One exported hand into game_velmar_log's step log: the rows inserted,
    // or -1 when the statement failed.
    int InsertHandSteps(const std::string& room_key, int dealer, const std::string& hold_cards,
                        const std::string& center_cards, const std::string& seat_steps);

    // ---- club creation, settings, directory and dismissal
    // (data/club_info_rows.cpp, data/club_directory_rows.cpp)
    // The longest club texts the columns hold, in characters (db/01_game.sql).
    static constexpr std::size_t kClubNameChars = 64;            // club.club_name
    static constexpr std::size_t kLeagueNameChars = 64;          // club_league.name
    static constexpr std::size_t kClubAddressChars = 128;        // club.address
    static constexpr std::size_t kClubIntroductionChars = 1024;  // club.Introduction
    static constexpr std::size_t kClubImageChars = 512;          // club.club_img
    static constexpr std::size_t kVerificationChars = 256;       // club_applicants.verification
    // Writes give the changed rows, or -1 when the statement failed; texts
    // are escaped here.
    int UpdateClubImage(int club_id, const std::string& img);
    // Takes back the row of a club whose creation could not be completed.
    int DeleteClub(int club_id);
    // Marks an active club dismissed, its league link cut as well when
    // leave_league, through DismissClub, journalled as the money move *move
    // (its club_id set here): the members' funds go to former_member_fund
    // under the move's event id with it (the move's cards: the rows moved),
    // or, with refuse_held, a fund above 0 keeps the club (the move's err
    // kFundHeld). err 1: no active club.
    Found CallDismissClub(MoneyRow* move, int club_id, bool leave_league, bool refuse_held);
    // The stored level and level time (text, empty when NULL) of any club row.
    Found QueryClubLevelTime(int club_id, int* level, std::string* level_time);
    // The ids of the official clubs' rows, dismissed ones too, in the order
    // read; false when the query failed.
    bool QueryOfficialClubIds(std::vector<int>* ids);
    // The rows of a player's club items for many clubs: the creators'
    // nicknames and images; each club's creation date and its president's
    // agent fund (0 without a president) while the club is active; the
    // player's club funds; the stored levels; the leagues' names; whether the
    // player is an agent. Each kind in one statement, all in one exchange. A
    // kind whose statement failed stays empty; a key without a row is missing.
    struct ClubInfoRow {
        std::string create_date;
        fund_type president_fund;
    };
    struct ClubItemRows {
        std::map<int, NameAndImage> creaters;
        std::map<int, ClubInfoRow> infos;
        std::map<int, fund_type> funds;  // mid's own, of the clubs he is a member of
        std::map<int, int> levels;
        std::map<int, std::string> league_names;
        bool is_agent = false;  // read only when asked
    };
    struct ClubItemAsk {
        std::set<int> creaters;
        std::set<int> club_ids;
        std::set<int> member_of;
        std::set<int> leagues;
        bool agent = false;
    };
    // Meanwhile as WalkParts's.
    void QueryClubItemRows(int mid, const ClubItemAsk& ask, ClubItemRows* rows,
                           const std::function<void()>& meanwhile = nullptr);
    // ---- the bulletin board (data/bulletin_rows.cpp)
    // One notice of the back office (table notice, rows of type 4).
    struct BulletinInfo {
        int32_t bulletin_id = 0;
        std::string bulletin_message;  // zh_cn_details
        std::string bulletin_title;    // zh_cn_title
        std::string bulletin_message_en;
        std::string bulletin_title_en;
        std::string bulletin_message_hk;
        std::string bulletin_title_hk;
        std::string country;  // comma-separated country codes, or "World"
    };
    // The notices of velmar_pk whose country text is empty or holds "World"
    // or the country (a substring test, to be narrowed by the caller),
    // newest first; false when the query failed.
    bool QueryBulletinList(const std::string& country, std::vector<BulletinInfo>* notices);
    // The newest notice of the game database still current; kNoRow without one.
    Found QueryNewestBulletin(BulletinInfo* notice);

    // ---- my rooms (data/my_room_rows.cpp)
    // A room's log row with its stored score-board applications.
    struct RoomApplyRow {
        std::string apply_data;
        int creater_mid = 0;
    };
    // The rows of the room desk_guid with status > 0 in the play-log database
    // db; false when the query failed. The statement goes to *sql.
    bool QueryRoomApplies(const std::string& db, const std::string& desk_guid,
                          std::vector<RoomApplyRow>* rows, std::string* sql);

    // ---- record writers (data/record_writer_rows.cpp). Nothing in the hall
    // calls them; the servers that embed the data layer set their targets.
    // Each writes one row and reports a failure only by an ERROR line.
    struct OnLineInfo {
        int player_amount_ = 0;
        int visitor_amount_ = 0;
    };
    // Where the writers write. Every name must be a plain identifier
    // (letters, digits, underscores): names come from configuration only.
    struct RecordTargets {
        std::string db_prefix;     // the log database is db_prefix + "_log"
        std::string local_config;  // the database of the memcachecfg table
        std::string datacenter_db = "datacenter";
        // The tables of datacenter_db that WriteDataCenter may name.
        std::set<std::string> datacenter_tables;
    };
    // False (nothing changed) when a name is not a plain identifier.
    bool SetRecordTargets(const RecordTargets& targets);
    // The Redis server of the list writers (its own connection, bounded waits,
    // reconnecting with back-off while Redis is down).
    void SetListRequestor(const redis_cfg& cfg);

    void WriteDataCenter(const std::string& table_name, int time, int app, int site, int type, int value,
                         int op);
    void WriteOnLineData(int site, int amount, time_t t);
    void WriteOnPlayingData(int site, const std::string& room_type, int player_amount, int visitor_amount,
                            time_t t);
    void WritePlayerRecord(uid_type mid, int room, chips_type won, chips_type bank, chips_type new_bank,
                           int64_t timestamp, int seat, const std::string& event, chips_type asset);
    void WriteMaJiangPlayerRecord(const std::string& uuid, uid_type mid, int room, int seat,
                                  chips_type old_gold, chips_type won, chips_type new_gold,
                                  int64_t timestamp);
    void WriteRoomRecord(int room, const std::string& id, int64_t timestamp, const std::string& record);
    void WriteTaxationLog(time_t t, const std::string& room_type, chips_type taxation);
    void WriteRoomTaxationLog(time_t t, int room, chips_type taxation);
    void WriteGoldLog(uid_type mid, chips_type gold_incr, chips_type gold_amount, int type,
                      int64_t timestamp);
    void WriteRobotGoldLog(chips_type gold_incr, int64_t timestamp, const std::string& room_type);
    void WriteBuyLog(int64_t timestamp, uid_type mid, int gift, int pcate, int pframe, int num, int cost,
                     int amount);
    void WriteIngotLog(uid_type mid, uid_type omid, int64_t ingot_incr, int64_t ingot_amount,
                       int64_t gold_incr, int64_t gold_amount, int type, int64_t timestamp);
    void InsertPoliceRecord(uid_type mid, int count, int win);
    // Reads the memcached servers of local_config's memcachecfg table into a
    // new agent: 0, or -1 (no row, a failed query or a server refused).
    int32_t InitMemcachedAgent();
    // The player counts of each room type, as a JSON array under
    // "C_PLAYING_DATA" for a day.
    void WritePlayingData(const std::map<std::string, OnLineInfo>& data);
    // JSON records pushed on the left of the player's Redis lists.
    void WriteBankRecord(uid_type mid, const std::string& event);
    void WriteAwardRecord(uid_type mid, const std::string& name, const std::string& cards, int room,
                          int award, time_t t);

private:
    // The log database of the record writers; empty (logged) while no prefix is set.
    std::string RecordLogDb(const char* op) const;
    // Runs a record writer's statement; op names it in the failure line.
    void ExecRecord(const std::string& sql, const std::string& failure);

    // Row 0 of the query, or none when the query failed (*failed set) or gave
    // no row.
    std::shared_ptr<brenlox2::IQueryResult> QueryRow(const std::string& sql, bool* failed = nullptr);
    template <class T, class Get>
    Found ReadCell(const std::string& sql, T* value, Get get);
    // Row 0 of the result handed to read; kFailed when the statement failed
    // or read found a column missing (logged with op).
    Found ReadRow(const char* op, const std::string& sql,
                  const std::function<void(const brenlox2::IQueryResult& row)>& read);
    // One column of the player's user row, with the default for no row or a
    // failure.
    int64_t UserLong(int mid, const char* column, int64_t dflt);
    std::string UserString(int mid, const char* column);
    int UpdateUserInt(int mid, const char* column, int value);
    // The line-state statement; logout_time is the SQL of the logout time.
    std::string LineStateSql(int mid, int flag, const std::string& logout_time) const;
    // The parts of a login's or logout's exchange: the line-state write, and
    // the read of the player's row (*has_row set once a row came).
    Part LineStatePart(int mid, int flag) const;
    Part SessionRowPart(int mid, SessionRow* row, bool* has_row) const;
    // What a login's or logout's exchange found; keeps the line state when
    // its write could not reach the server.
    Found SessionFound(int mid, int flag, bool written, bool read, bool has_row);
    std::string ShieldedMidsSql(int mid) const;
    std::string TaskRowSql(int mid, const TaskRow& row) const;
    // The read of the player's task row; a row without one of its columns
    // is unreadable (*found kFailed): taken as 0 it would be written back
    // over the progress. *found is final once the part was walked whole.
    Part TaskRowPart(int mid, TaskRow* row, Found* found) const;
    // After a line-state write: true (the state kept to be written again)
    // when it failed because the server could not be reached.
    bool KeepLineStateIfUnreachable(int mid, int flag, bool failed);
    void LogError(const std::string& sql) const;
    // After a failed statement: throws LoopBaton::Cut in a read beside a
    // waiting turn, saying why.
    void CutBeside() const;
    // Reads the statement's hand rows, the columns named; false when it failed.
    bool ReadHands(const std::string& sql, const char* op, std::initializer_list<const char*> columns,
                   std::vector<HandRow>* hands);
    // The first hand row of the statement.
    Found ReadHand(const std::string& sql, const char* op, std::initializer_list<const char*> columns,
                   HandRow* hand);
    // The journal arguments the money procedures take first: event id, kind, note.
    std::string MoveArgs(const MoneyRow& move) const;
    // Fills the outcome of a money procedure's err into move (9: voided before).
    static void SetMoveOutcome(int err, MoneyRow* move);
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
    const char* OfficeDb() const { return names_.office.c_str(); }

    // The connection of this thread's work (see Db).
    brenlox2::Database* Db() const;
    std::unique_ptr<brenlox2::Database> databaseconnector_;
    // Before the connection whose threads read it: it goes after them.
    mutable std::mutex standby_cutoff_mu_;
    std::function<std::chrono::steady_clock::time_point()> standby_cutoff_;
    // Read-only requests' own, while a turn waits on the main one.
    std::unique_ptr<brenlox2::Database> beside_connector_;
    unsigned int standby_statement_ms_ = 100;
    mutable brenlox2::LogThrottle unreachable_log_;
    DbNames names_;
    brenlox2::DBConfig_type limits_;  // of init, for the failure lines
    struct KeptLineState {
        int flag;
        int64_t at;  // Unix seconds of the login or logout
    };
    std::map<int, KeptLineState> kept_line_states_;
    RecordTargets record_targets_;
    std::shared_ptr<brenlox2::MemcachedAgent> memcached_agent_;
    std::unique_ptr<Requestor> redisconnector_;
};
