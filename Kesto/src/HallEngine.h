#pragma once
// The hall's central object: starts the hall's services, receives every frame
// that a gateway delivers and dispatches it through the command table to its
// handler.
//
// The handlers of each topic sit in a file of their own under handlers/,
// registering their rows beside them; HallTopics.cpp lists the topics.
//
// The hall's code runs on one thread at a time (see LoopBaton). Requests and
// the hall's own events run one after another, each to completion, in the
// order they came; only a read-only request may run while another waits on a
// server or between two queued ones (parked at its own waits meanwhile), and
// never ahead of an earlier request of its own player.
#include <google/protobuf/message.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataLayer.h"
#include "DayClock.h"
#include "LoopBaton.h"
#include "Replies.h"
#include "brenlox2/NativeStream.h"
#include "brenlox2/log_throttle.h"
#include "common.pb.h"
#include "decimal_double.h"
#include "game_client.pb.h"

namespace brenlox2 {
class TcpHandler;
}  // namespace brenlox2

namespace proto_dezhou {
class CProtoReqReplayDZ;
class CProtoRspReplayDZ;
class CProtoReqTextGuideDZ;
}  // namespace proto_dezhou

namespace proto_korea {
class CProtoReqReplayKHP;
}  // namespace proto_korea

class ActivitiesMgr;
class ClubMgr;

class HallEngine {
public:
    // Owner of a command's handler.
    enum {
        emMsgCb_GameMgr = 1,        // the engine itself
        emMsgCb_ActivitiesMgr = 2,  // the activities manager
        emMsgCb_ClubMgr = 3,        // the club manager
    };

    // The objects that handlers run on; a manager the engine has not created
    // (no activities manager exists yet) is null.
    struct Owners {
        HallEngine* engine = nullptr;
        ActivitiesMgr* activities_mgr = nullptr;
        ClubMgr* club_mgr = nullptr;
        // The routing head's source type of the frame being handled.
        int src_type = 0;
    };

    // One row of the command table (see CommandRegistry, which makes them).
    struct msg_cb_t {
        // The request's prototype, from which each frame gets a message of
        // its own; null for a command that carries no body.
        std::shared_ptr<google::protobuf::Message> msg_;
        // Calls the handler on its owner with the sender's id and the
        // request (null without a body); false when the owner does not exist.
        std::function<bool(const Owners& owners, int mid, google::protobuf::Message* msg)> cb_;
        int caller_type_ = 0;
        // The handler only reads rows and answers its sender: it touches
        // nothing the hall holds in memory, uses no Redis, and so may run
        // while another request waits on a server.
        bool read_only_ = false;
        // A gateway notice whose source id is the player it is about.
        bool about_player_ = false;
        // The routing-head source types (common.end_point) the command is
        // taken from, or with src_all_but_ the only ones it is not taken
        // from; a frame from a source not admitted is logged and dropped.
        std::vector<int> src_types_;
        bool src_all_but_ = false;

        bool Admits(int src_type) const;
    };

    typedef std::map<int, msg_cb_t> CommandTable;

    // The engine on the hall's own command table, or on one of the caller's.
    explicit HallEngine(boost::asio::io_context& ios);
    HallEngine(boost::asio::io_context& ios, const CommandTable& table);
    ~HallEngine();
    HallEngine(const HallEngine&) = delete;
    HallEngine& operator=(const HallEngine&) = delete;

    // Starts the engine's services; 0, or -1 when one of them failed.
    int Initialize();

    // The frame callback of the gateway connector; always 0.
    int OnMessage(brenlox2::TcpHandler* handler,
                  const boost::shared_ptr<brenlox2::NativeStream>& native_stream);

    // Runs a row's handler. Whatever it throws is logged with the command and
    // the player, and goes no further: one request never ends the hall.
    static void RunHandler(const msg_cb_t& row, const Owners& owners, int cmd, int mid,
                           google::protobuf::Message* msg);

    // The replies' own, kept here for the handlers that send as members.
    static void SendToClient(int cmd, int client_id, google::protobuf::Message* ack) {
        Replies::SendToClient(cmd, client_id, ack);
    }
    static void SendErrorToClient(int mid, int err, const std::string& err_msg) {
        Replies::SendErrorToClient(mid, err, err_msg);
    }

    // Runs one of the hall's own events (a timer, a link's state) now when
    // that keeps the order of what came before, else in its turn: never
    // beside a turn that waits.
    void Serialize(std::function<void()> fn);
    // Runs fn once no turn runs: now, or as soon as the turn in progress has
    // ended, before those queued (the exit after a stop signal).
    void BetweenTurns(std::function<void()> fn);
    // One line of what the standby has done since the start: the read-only
    // requests served beside a waiting one, those cut short there by
    // reason, and what its MySQL links went through. Logged every minute
    // while it changes, and at the exit.
    std::string StandbyTotals();

    // ---- logins and logouts (handlers/session.cpp)
    // Gateway notices of a player's login (2) and of a closed client
    // connection (2002). Neither carries a body.
    void OnPlayerLogin(int mid, google::protobuf::Message* msg);
    void OnClientClose(int mid, google::protobuf::Message* msg);
    // Writes the player's line state (1 online, 0 offline, which also stamps
    // the logout time); 0 when a row changed, else -1. A write that failed
    // because MySQL was unreachable is kept and made when it is back.
    static int SetUserLineState(int mid, int flag);
    // A gateway link came up or went down. The players who logged in through
    // a link that stays down for the configured time are logged out.
    void OnLinkState(const std::string& link, bool up);

    // ---- the day timer: fires first at the next local midnight of the day
    // clock, then 86400 s after each firing.
    void StartDayTimer();
    void EnableAlarm(long expires_from_now);
    int OnDayReset(const boost::system::error_code& error);

    // ---- user types, bans and muting (handlers/account.cpp)
    int SetUserType(int mid, int target_mid, int type);
    int FengUser(int mid, int target_mid, int status);
    int MutedUser(int mid, int target_mid, int status);
    int GetTargetInfo(int mid, int gold_type, proto::CProtoRspTargetInfo& rsp);
    void OnGetTargetInfo(int mid, proto::CProtoReqTargetInfo* msg);
    void OnSetUserType(int mid, proto::CProtoReqSetUserType* msg);
    void OnFengUser(int mid, proto::CProtoReqFengUser* msg);
    void OnMutedUser(int mid, proto::CProtoReqMutedUser* msg);
    void OnGetUserData(int mid, proto::CProtoReqUserData* msg);

    // ---- player statistics (handlers/statistics.cpp)
    void OnReqPlayerStat(int mid, proto::CProtoReqPlayerStat* msg);

    // ---- operations statistics (handlers/operations.cpp)
    // For the staff types with the statistics right: an operator gets the
    // board of his own region, the others that of the whole service.
    void OnReqStatData(int mid, proto::CProtoReqStatData* msg);
    void OnReqStatDataLimitCountry(int mid);
    void OnReqStatDataAllCountry(int mid);

    // ---- diamonds and card transfers (handlers/diamonds.cpp)
    void OnReqGoldCost(int mid, proto::CProtoReqGoldCost* msg);
    void OnTransferCard(int mid, proto::CProtoReqTransferCard* msg);
    void OnReqCardLog(int mid, proto::CProtoReqCardLog* msg);

    // ---- club-fund transfers and transfer logs (handlers/club_funds.cpp)
    void OnReqPlayerClubFund(int mid, proto::CProtoReqPlayerClubFund* msg);
    void OnGetTransferLog(int mid, proto::CProtoReqTransferLog* msg);
    void OnReqTransferLogByTime(int mid, proto::CProtoReqTransferLogByTime* msg);
    void OnReqTransferLogByMid(int mid, proto::CProtoReqTransferLogByMid* msg);

    // ---- room history and hundred-table records (handlers/history.cpp)
    // The rooms of m_userId (1091), then his hundred-player desks and deals
    // (1269 pages), to the sender.
    void OnReqRoomList(int src_seesion, proto::CProtoReqHistoryRecord* msg);
    // The player's hundred-player desks of the window of day days before
    // today (-1 none), of room type flag (-1 every type): each desk's total
    // is added to total_score_, its deals to game_count and 1 to room_count_;
    // with ack, one cell per desk is appended to it. True when a desk was
    // read.
    static bool OnReqHundredRecord(int src_seesion, int mid, int day, decimal_double& total_score_,
                                   int& game_count, int& room_count_, int flag,
                                   proto::CProtoRspHistoryRecord* ack);
    // The player's hundred-player deals of the window, five to a 1269 page.
    static void OnReqHundredRecordList(int scr_seesion, int mid, int day);

    // ---- hands of a desk, replays and text guides (handlers/replays.cpp)
    void OnReqGameList(int src_seesion, proto::CProtoReqHistoryRound* msg);
    void OnReqReplaySSS(int src_seesion, proto::CProtoReqReplaySSS* msg);
    void OnReqReplay_KHP(int src_seesion, proto_korea::CProtoReqReplayKHP* msg);
    void OnReqReplay_DZ(int src_seesion, proto_dezhou::CProtoReqReplayDZ* msg);
    void OnReqTextGuideDZ(int src_seesion, proto_dezhou::CProtoReqTextGuideDZ* msg);
    void OnReqReplay(int src_seesion, proto::CProtoReqReplay* msg);

    // ---- share codes and collections (handlers/sharing.cpp)
    void OnGetShareCode(int src_seesion, proto::CProtoReqShareBtn* msg);
    void OnGetVideoByShareCode(int src_seesion, proto::CProtoReqShareReplay* msg);
    void OnReqCollection(int src_seesion, proto::CProtoReqCollection* msg);
    void OnReqMyCollectionList(int src_seesion, proto::CProtoReqMyCollectionList* msg);

    // ---- the shield list (handlers/shield.cpp)
    void OnUserShieldInfo(int mid, proto::CProtoReqUserShieldInfo* msg);
    void onShieldUser(int mid, proto::CProtoReqShieldUser* msg);

    // ---- remarks, personal settings and head images (handlers/settings.cpp)
    void OnReqRemarkNum(int mid, proto::CProtoReqRemarkNum* msg);
    void OnReqDeleteRemark(int mid, proto::CProtoReqDeleteRemark* msg);
    void OnReqEditRemark(int mid, proto::CProtoReqEditRemark* msg);
    void OnReqRemarkList(int mid, proto::CProtoReqRemarkList* msg);
    void OnReqPersonalInfoSetting(int mid, proto::CProtoReqPersonalInfoSetting* msg);
    void OnReqGetPersonalNikeSettingCost(int mid, proto::CProtoReqGetPersonalNikeSettingCost* msg);
    void OnReqPersonalNikeSetting(int mid, proto::CProtoReqPersonalNikeSetting* msg);
    void OnGetMemberHeadImageUrl(int mid, proto::CProtoReqMemberHeadImageUrl* msg);
    // Changes the player's nickname: 0, -87 (changes switched off), -89 (the
    // same name), -85 (too few diamonds for a paid change) or -101 (a text too
    // long, no user row, or a statement failed). A paid change is charged
    // first and the name written only after the charge; a name that could
    // not be written has its charge given back.
    static void ChangeNickname(int mid, const std::string& nick, const std::function<void(int)>& done);

    // ---- the web back end's signed notices
    // Whether sign is the MD5 (lower-case hex) of content followed by the key
    // of the configuration in use, so a reload that changes the key counts at
    // once.
    static bool CheckApiSign(const std::string& content, const std::string& sign);

    // ---- payment notices, agent binding and VIP levels (handlers/payments.cpp)
    // The web back end's payment notice (2005): applied once per order, told
    // to the player (1388) and, after a fund payment, relayed to the game
    // servers.
    void OnAddCardCount(int mid, proto::CProtoNotifyAddCardCount* msg);
    // Binds the player to an agent and rewards him: 0, -98 (bound already),
    // -99 (not an agent), -101 (not stored or a failed read).
    int BindAgent(int mid, int agent_id, proto::CProtoRspBindAgent* rsp);
    void OnBindAgent(int mid, proto::CProtoReqBindAgent* msg);
    // The configured VIP levels with the player's own (1387).
    void OnReqGetVipCfg(int mid, proto::CProtoReqGetVipCfg* msg);

    // ---- GM, back-end and relay commands (handlers/gm.cpp, handlers/relays.cpp)
    // A GM's command text (311), from a server manager or a frame the gateway
    // originates; answered with 312.
    void OnGmCmd(int mid, proto::CProtoReqGmCmd* msg);
    // Exports the stored hold'em or Omaha hands of one table size into the
    // hand-step log: 0, or -1 for another game or when a statement failed.
    static int HandleLoadGameData(int game_id, int player_count);
    // The texts of one exported hand.
    static std::string GetRoomCfgKey(const proto::CProtoPlayType& play_type, int player_count);
    static std::string GetHoldCards(const proto_dezhou::CProtoRspReplayDZ& replay);
    static std::string GetCenterCards(const proto_dezhou::CProtoRspReplayDZ& replay);
    static std::string GetSeatSteps(const proto_dezhou::CProtoRspReplayDZ& replay);
    // The web back end's JSON command (315); never answered.
    void OnPhpCmd(int mid, proto::CProtoReqPhpCmd* msg);
    // Configuration-change notices, relayed to every game server.
    void OnChangeHundredConfig(int mid, proto::CProtoNotifyChangeHundredConfig* msg);
    void OnChangeRobotConfig(int mid, proto::CProtoNotifyChangeRobotConfig* msg);
    // A client's action event, forwarded to the logger.
    void OnActionEvent(int mid, proto::CProtoNotifyActionEvent* msg);

    // ---- the bulletin board (handlers/bulletins.cpp, BulletinMailMgr)
    void OnBulletin(int mid, proto::CProtoReqBulletin* msg);
    void OnBulletinList(int mid, proto::CProtoReqBulletinList* msg);
    void OnNotifyBulletinInfo(int mid, proto::CProtoNotifyBulletinInfo* msg);

    // ---- my rooms and score-board applications (handlers/my_rooms.cpp)
    // The records of the rooms the player sits in; 0, or -24 when Redis failed.
    static int ReqMyRoomList(int mid, proto::CProtoRspMyRoomList& rsp);
    // The applications waiting at the rooms the player opened; 0 or -24.
    static int ReqMyRoomApplyBoard(int mid, proto::CProtoRspMyRoomApplyBoard& rsp);
    void OnReqMyRoomList(int mid, proto::CProtoReqMyRoomList* msg);
    void OnReqMyRoomApplyBoard(int mid, proto::CProtoReqMyRoomApplyBoard* msg);
    void OnReqMyRoomApplyBoardFromDB(int mid, proto::CProtoReqMyRoomApplyBoardFromDB* msg);
    void OnReqMyRoomAckBorard(int mid, proto::CProtoReqMyRoomAckBorard* msg);
    // ---- daily tasks and the task lottery (handlers/tasks.cpp)
    void OnTasks(int mid, proto::CProtoReqTasks* msg);
    void OnTakeTaskReward(int mid, proto::CProtoReqTakeTaskReward* msg);
    // A game server's progress event for the player named in its body.
    void OnAddTaskValue(int mid, proto::CProtoReqAddTaskValue* msg);
    // The sender's lottery draws of the last 30 days (another player's only
    // for staff with the lottery-record right), 50 to a 1261 page.
    void onTurntableLog(int mid, proto::CProtoReqTurntableLog* msg);

    // The hall's command table, built from the topics of HallTopics.cpp.
    static const CommandTable g_mMsg;

    // Names of the databases that statements put in front of their tables.
    static std::string game_db_;
    static std::string log_db_;
    static std::string play_log_db_;
    static std::string office_db_;

private:
    // A request taken from a frame, to run now or in its turn.
    struct Request {
        const msg_cb_t* row = nullptr;
        int cmd = 0;
        int mid = 0;
        int src_type = 0;
        std::string link;  // the gateway link it came through
        std::shared_ptr<google::protobuf::Message> msg;
    };
    void RunRequest(const Request& request);
    // Runs a read-only request now, beside a waiting turn or not; false when
    // it was cut short beside the turn, having sent nothing, and is to run
    // in its turn.
    bool RunBeside(const Request& request);
    // Runs fn in its turn, after everything queued before it; the turns of
    // player mid (0: none) are counted, so that none of his requests passes
    // another.
    void Queue(int mid, std::function<void()> fn);
    // A read-only request of a player with nothing queued that could not
    // run beside a waiting turn (none waits now, or the wait is over), or
    // was cut short there: the standby runs it beside the next turn's wait
    // (RunQueuedReadBeside), or, when that turn did not take it, the loop
    // runs it right after, before the turn after; a player's next turn waits
    // for his reads.
    void QueueRead(Request request, bool cut);
    void ReadDone(int mid);
    // On the standby, before what the loop has ready: the first queued read,
    // beside the waiting turn; false when there is none to run there.
    bool RunQueuedReadBeside();
    // Both queues: their player counted, a drain posted, the links no
    // longer read past the bound.
    void Queued(int mid);
    // After a request left either queue: the links read again once a
    // quarter of the bound is left.
    void Unqueued();
    // Runs the queued turns, each of which may let read-only requests run
    // while it waits; once it has run a while, what became ready runs first
    // between two turns (RunReadyBetweenTurns).
    void Drain();

    // Logs out the players whose login came through this link.
    void LogoutPlayersOfLink(const std::string& link);
    // Once a second: writes kept through a MySQL outage.
    void Housekeeping();

    // The bad frames of one kind, logged at a bounded rate.
    enum BadFrame { kUnknownCmd, kNotAdmitted, kParseFailed, kBadRequest, kBadFrameKinds };

    // Whether a bad frame of this kind may be logged now; *tail is what to add
    // to its line.
    bool MayLogBadFrame(BadFrame kind, std::string* tail);
    // True, logged at a bounded rate, for a notice's player id of 0 or below.
    bool RefusedPlayerId(const char* handler, int mid);
    void WaitForDay();

    boost::asio::io_context& ios_;
    const CommandTable& table_;
    DayTimer timer_;
    boost::asio::steady_timer housekeeping_timer_;
    // The gateway link and the source type of the request being handled, of
    // each thread: the standby's read and the loop thread's turn may be in
    // progress at once, one of them parked at a wait.
    static thread_local std::string curr_link_;
    static thread_local int curr_src_type_;
    // Links that are down, each with the wait before its players are logged out.
    struct DownLink {
        uint64_t seq = 0;
        std::unique_ptr<boost::asio::steady_timer> timer;
    };
    std::map<std::string, DownLink> down_links_;
    uint64_t down_link_seq_ = 0;
    std::chrono::seconds link_down_logout_;
    int32_t sid_;
    std::unique_ptr<ActivitiesMgr> activities_mgr_;
    std::unique_ptr<ClubMgr> club_mgr_;
    // The routing head of the frame being read, reused for every frame.
    common::head head_;
    LoopBaton baton_;
    // Once a drain has run for kReadyAfter, what became ready runs first
    // between two queued turns: at most once every kReadyEvery and never for
    // longer than the turns ran since, so that a flood of reads leaves the
    // queued turns half the loop and a chain's replies still leave in few
    // writes; for kReadyBudget and kReadyHandlers at most. A short drain
    // keeps its replies in one write, and reads for the standby.
    static constexpr std::chrono::microseconds kReadyAfter{2000};
    static constexpr std::chrono::microseconds kReadyEvery{500};
    static constexpr std::chrono::microseconds kReadyBudget{1000};
    static constexpr int kReadyHandlers = 64;
    std::chrono::steady_clock::time_point next_ready_;
    std::chrono::steady_clock::time_point drain_start_;
    void RunReadyBetweenTurns();
    struct Turn {
        int mid = 0;
        std::function<void()> run;
    };
    std::deque<Turn> turns_;
    // Reads queued to run beside the next waiting turn (QueueRead), each
    // with the turns started when it was queued, and whether it was cut
    // short beside one; the queued reads of each player; the turns started.
    struct QueuedRead {
        Request request;
        uint64_t since = 0;
        bool cut = false;
    };
    std::deque<QueuedRead> reads_;
    std::map<int, int> reads_of_;
    uint64_t turns_started_ = 0;
    // The player of the read the standby runs, parked or not (0: none).
    int beside_mid_ = 0;
    // Work for the end of the turn in progress (see BetweenTurns).
    std::deque<std::function<void()>> between_;
    // The player's turns queued or running.
    std::map<int, int> pending_;
    bool drain_posted_ = false;
    bool draining_ = false;
    // Queued turns past which the links are not read (0: no bound).
    std::size_t queued_bound_ = 0;
    // What a read-only request beside a waiting turn may hold: the rows it
    // has read and its sends.
    std::size_t beside_held_bytes_ = 256 * 1024;
    bool reads_held_ = false;
    brenlox2::LogThrottle bad_frame_log_[kBadFrameKinds];
    // Read-only requests cut short beside a waiting turn: a slow database
    // cuts many.
    brenlox2::LogThrottle cut_log_;
    // Read-only requests served beside a waiting one, and cut short there by
    // reason (LoopBaton::Cut::Reason); the totals line last logged, and when.
    uint64_t served_beside_ = 0;
    uint64_t cuts_[3] = {0, 0, 0};
    std::string totals_logged_;
    std::chrono::steady_clock::time_point totals_logged_at_;
    // Expires with the engine: a timer completion queued before the engine
    // went away must not call into it.
    std::shared_ptr<char> life_;
};

// Display names (GBK) of the play types and regions.
extern const std::map<int, std::string> g_map_id_to_name;
extern const std::map<std::string, std::string> g_map_country_to_name;
