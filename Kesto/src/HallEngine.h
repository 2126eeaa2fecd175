#pragma once
// The hall's central object: starts the hall's services, receives every frame
// that a gateway delivers and dispatches it through the command table to its
// handler, and answers the lobby requests that are not club requests.
//
// Everything runs on the one thread that runs the I/O service, one frame after
// another and each to completion; nothing here takes a lock.
#include <google/protobuf/message.h>

#include <boost/asio/io_context.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DayClock.h"
#include "brenlox2/NativeStream.h"
#include "common.pb.h"
#include "game_client.pb.h"

namespace brenlox2 {
class TcpHandler;
}  // namespace brenlox2

class ClubMgr;

class HallEngine {
public:
    // Owner of a command's handler.
    enum {
        emMsgCb_GameMgr = 1,        // the engine itself
        emMsgCb_ActivitiesMgr = 2,  // activities_mgr_
        emMsgCb_ClubMgr = 3,        // club_mgr_
    };

    // A handler as the table stores it: called with its owner, the sender's
    // id and the parsed request (null for a command without a body). Each is
    // made from a member function that takes its own request type, so the
    // whole table can be built before any owner exists.
    typedef void (*msg_mid_fun)(void* owner, int mid, google::protobuf::Message* msg);

    // One row of the command table.
    struct msg_cb_t {
        // The request's prototype, reused for every frame of the command;
        // null for a command that carries no body.
        std::shared_ptr<google::protobuf::Message> msg_;
        msg_mid_fun cb_;
        int caller_type_;
        // The routing-head source types (common.end_point) the command is
        // taken from; a frame from any other source is logged and dropped.
        std::vector<int> src_types_;

        bool Admits(int src_type) const;
    };

    typedef std::map<int, msg_cb_t> CommandTable;

    explicit HallEngine(boost::asio::io_context& ios);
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
    static void RunHandler(const msg_cb_t& row, void* owner, int cmd, int mid);

    // Sends a message to one player through the gateways.
    static void SendToClient(int cmd, int client_id, google::protobuf::Message* ack);
    // The error notification (325) to one player.
    void SendErrorToClient(int mid, int err, const std::string& err_msg);

    // Gateway notices of a player's login (2) and of a closed client
    // connection (2002). Neither carries a body.
    void OnPlayerLogin(int mid, google::protobuf::Message* msg);
    void OnClientClose(int mid, google::protobuf::Message* msg);
    // Writes the player's line state (1 online, 0 offline, which also stamps
    // the logout time); 0 when a row changed, else -1.
    static int SetUserLineState(int mid, int flag);

    // The day timer: fires first at the next local midnight of the day
    // clock, then 86400 s after each firing.
    void StartDayTimer();
    void EnableAlarm(long expires_from_now);
    int OnDayReset(const boost::system::error_code& error);

    // The player's user type, read anew on each call; 0 without a row.
    static int GetUserType(int mid);
    // Pushes the user data (1145) of a user type to a player.
    void SyncUserData(int mid, int user_type);

    int SetUserType(int mid, int target_mid, int type);
    int FengUser(int mid, int target_mid, int status);
    int MutedUser(int mid, int target_mid, int status);
    int GetTargetInfo(int mid, int gold_type, proto::CProtoRspTargetInfo& rsp);

    void OnGetTargetInfo(int mid, proto::CProtoReqTargetInfo* msg);
    void OnSetUserType(int mid, proto::CProtoReqSetUserType* msg);
    void OnFengUser(int mid, proto::CProtoReqFengUser* msg);
    void OnMutedUser(int mid, proto::CProtoReqMutedUser* msg);
    void OnGetUserData(int mid, proto::CProtoReqUserData* msg);

    // Source type of the frame being handled (0 until the first frame).
    int curr_src_type() const { return curr_src_type_; }

    static const CommandTable g_mMsg;

    // Names of the databases that statements put in front of their tables.
    static std::string game_db_;
    static std::string log_db_;
    static std::string play_log_db_;
    static std::string office_db_;
    // The key shared with the web back end for its signed notices.
    static std::string api_key_;

private:
    boost::asio::io_context& ios_;
    DayTimer timer_;
    // The gateway link of the frame being handled.
    static brenlox2::TcpHandler* curr_tcp_handler_;
    std::vector<std::string> site_list_;
    int32_t sid_;
    ClubMgr* club_mgr_;
    int curr_src_type_;
    // The routing head of the frame being handled, reused for every frame.
    common::head head_;
    // Expires with the engine: a timer completion queued before the engine
    // went away must not call into it.
    std::shared_ptr<char> life_;

    void WaitForDay();
};

// Display names (GBK) of the play types and regions.
extern const std::map<int, std::string> g_map_id_to_name;
extern const std::map<std::string, std::string> g_map_country_to_name;
