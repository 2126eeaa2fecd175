#include "HallEngine.h"

#include <glog/logging.h>
#include <google/protobuf/descriptor.h>

#include <exception>
#include <functional>

#include "ClubMgr.h"
#include "ConfigMgr.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallMessage.h"
#include "RedisWrapper.h"
#include "UserRight.h"
#include "brenlox2/stream.h"
#include "brenlox2/string_wrapper.h"
#include "brenlox2/time_tracer.h"
#include "helper.h"

namespace {

const int kSrcClient = common::emEpType_Client;
const int kSrcGateway = common::emEpType_GateWay;

// A table entry calling Owner::Fn with the request cast back to its type.
template <class Owner, class Req, void (Owner::*Fn)(int, Req*)>
void Call(void* owner, int mid, google::protobuf::Message* msg) {
    (static_cast<Owner*>(owner)->*Fn)(mid, static_cast<Req*>(msg));
}

// A row whose request has a body of type Req.
template <class Owner, class Req, void (Owner::*Fn)(int, Req*)>
std::pair<int, HallEngine::msg_cb_t> Row(int cmd, int caller_type, std::vector<int> src_types) {
    return {cmd, HallEngine::msg_cb_t{std::make_shared<Req>(), &Call<Owner, Req, Fn>, caller_type,
                                      std::move(src_types)}};
}

// A row whose command carries no body: the handler gets no message.
template <class Owner, void (Owner::*Fn)(int, google::protobuf::Message*)>
std::pair<int, HallEngine::msg_cb_t> BodilessRow(int cmd, int caller_type, std::vector<int> src_types) {
    return {cmd, HallEngine::msg_cb_t{nullptr, &Call<Owner, google::protobuf::Message, Fn>, caller_type,
                                      std::move(src_types)}};
}

HallEngine::CommandTable BuildCommandTable() {
    // Player requests come from clients and act on the sender's own id; the
    // gateway's notices come from the gateway itself.
    const std::vector<int> clients{kSrcClient};
    const std::vector<int> gateway{kSrcGateway};
    const std::pair<int, HallEngine::msg_cb_t> rows[] = {
        Row<HallEngine, proto::CProtoReqTargetInfo, &HallEngine::OnGetTargetInfo>(
            proto::ReqTargetInfo, HallEngine::emMsgCb_GameMgr, clients),
        Row<HallEngine, proto::CProtoReqSetUserType, &HallEngine::OnSetUserType>(
            proto::ReqSetUserType, HallEngine::emMsgCb_GameMgr, clients),
        Row<HallEngine, proto::CProtoReqUserData, &HallEngine::OnGetUserData>(
            proto::ReqUserData, HallEngine::emMsgCb_GameMgr, clients),
        Row<HallEngine, proto::CProtoReqFengUser, &HallEngine::OnFengUser>(
            proto::ReqFengUser, HallEngine::emMsgCb_GameMgr, clients),
        Row<HallEngine, proto::CProtoReqMutedUser, &HallEngine::OnMutedUser>(
            proto::ReqMutedUser, HallEngine::emMsgCb_GameMgr, clients),
        BodilessRow<HallEngine, &HallEngine::OnClientClose>(proto::NotifyClientClosed,
                                                            HallEngine::emMsgCb_GameMgr, gateway),
        BodilessRow<HallEngine, &HallEngine::OnPlayerLogin>(proto::RspLogin, HallEngine::emMsgCb_GameMgr,
                                                            gateway),
    };
    HallEngine::CommandTable table;
    // An id listed twice keeps its first row.
    for (const auto& row : rows) table.insert(row);
    return table;
}

// The name of a command id in proto.cmd; empty for an id it does not name.
std::string CmdName(int cmd) {
    const google::protobuf::EnumValueDescriptor* value = proto::cmd_descriptor()->FindValueByNumber(cmd);
    return value != nullptr ? value->name() : std::string();
}

}  // namespace

const HallEngine::CommandTable HallEngine::g_mMsg = BuildCommandTable();

std::string HallEngine::game_db_;
std::string HallEngine::log_db_;
std::string HallEngine::play_log_db_;
std::string HallEngine::office_db_;
std::string HallEngine::api_key_;
brenlox2::TcpHandler* HallEngine::curr_tcp_handler_ = nullptr;

const std::map<int, std::string> g_map_id_to_name = {
    {proto::emPlayType_DeZhou, "\xb5\xc2\xd6\xdd"},
    {proto::emPlayType_OMaHa, "\xb0\xc2\xc2\xed\xb9\xfe"},
    {proto::emPlayType_BigPinea, "\xb4\xf3\xb2\xa4\xc2\xdc"},
    {proto::emPlayType_Hundred, "\xb0\xd9\xc8\xcb\xb3\xa1"},
    {proto::emPlayType_Lottery, "\xb5\xc2\xb2\xca"},
};

const std::map<std::string, std::string> g_map_country_to_name = {
    {"Australia", "\xb0\xc4\xd6\xde"},      {"HS", "\xd0\xc2\xcf\xe3"},
    {"Malaysia", "\xc2\xed\xc0\xb4"},       {"United States", "\xc3\xc0\xb9\xfa"},
    {"United Kingdom", "\xd3\xa2\xb9\xfa"}, {"Other", "\xc6\xe4\xcb\xfb\xb5\xd8\xc7\xf8"},
};

bool HallEngine::msg_cb_t::Admits(int src_type) const {
    for (int t : src_types_) {
        if (t == src_type) return true;
    }
    return false;
}

HallEngine::HallEngine(boost::asio::io_context& ios)
    : ios_(ios),
      timer_(ios),
      sid_(0),
      club_mgr_(nullptr),
      curr_src_type_(0),
      life_(std::make_shared<char>(0)) {}

HallEngine::~HallEngine() { timer_.cancel(); }

int HallEngine::Initialize() {
    StartDayTimer();

    const startup_cfg& cfg = ConfigMgr::getInstance()->GetStartupCfg();
    sid_ = cfg.sid;
    log_db_ = cfg.log_db;
    game_db_ = cfg.game_db;
    play_log_db_ = cfg.play_log_db;
    office_db_ = cfg.office_db;
    api_key_ = ConfigMgr::getInstance()->GetApiKey();

    namespace ph = std::placeholders;
    if (GwConnector::getInstance()->Init(&ios_, std::bind(&HallEngine::OnMessage, this, ph::_1, ph::_2), sid_,
                                         common::emEpType_Hall, cfg.redis) != 0) {
        LOG(ERROR) << "HallEngine::Initialize GwConnector init failed";
        return -1;
    }

    site_list_.clear();
    brenlox2::SplitString(cfg.online_site, ",", site_list_);

    // Without the game database no request can be served: stop here instead
    // of starting managers that would find no data.
    if (DataLayer::getInstance()->init(ios_) != 0) {
        LOG(ERROR) << "HallEngine::Initialize DataLayer init failed";
        return -1;
    }

    club_mgr_ = new ClubMgr(ios_);
    if (club_mgr_->Init() != 0) {
        LOG(ERROR) << "GameMgr::Initialize, assert (club_mgr_ == NULL || club_mgr_->Init(connector_) != 0)";
        return -1;
    }
    return 0;
}

int HallEngine::OnMessage(brenlox2::TcpHandler* handler,
                          const boost::shared_ptr<brenlox2::NativeStream>& native_stream) {
    curr_tcp_handler_ = handler;
    brenlox2::Stream frame(native_stream);
    const int cmd = frame.GetCmd();
    brenlox2::TimeTracerV2 tracer(Sprintf("[%s:%d]OnMessage|cmd:%d", __FILE__, __LINE__, cmd), 0.1f);

    std::string head_bytes;
    std::string body;
    // A missing part reads as empty; one whose length runs past the frame is
    // an overrun.
    using PartRead = HallMessage::PartRead;
    const bool head_overrun = HallMessage::ReadPartChecked(frame, &head_bytes) == PartRead::kOverrun;
    // A head that ran past the frame leaves no place to find the body at.
    const PartRead body_part = head_overrun ? PartRead::kOverrun : HallMessage::ReadPartChecked(frame, &body);

    int mid = 0;
    curr_src_type_ = 0;
    // Checked apart from the parse, which would log every head it refuses.
    if (head_.ParsePartialFromString(head_bytes) && head_.IsInitialized()) {
        mid = head_.src().id();
        curr_src_type_ = head_.src().type();
    }

    CommandTable::const_iterator it = g_mMsg.find(cmd);
    if (it == g_mMsg.end()) {
        LOG(ERROR) << "(ERROR) OnMessage|unknown cmd,cmd:" << cmd;
        return 0;
    }
    const msg_cb_t& row = it->second;
    if (!row.Admits(curr_src_type_)) {
        LOG(ERROR) << "(ERROR) OnMessage|source not admitted,src_type:" << curr_src_type_ << ",src_id:" << mid
                   << ",cmd:" << cmd;
        return 0;
    }

    if (row.msg_ != nullptr) {
        const bool parsed = body_part != PartRead::kOverrun && row.msg_->ParsePartialFromString(body) &&
                            row.msg_->IsInitialized();
        if (!parsed) {
            // Only a player's client is told; a server's bad frame is only logged.
            if (curr_src_type_ == common::emEpType_Client && mid >= 1) {
                SendErrorToClient(mid, proto::ERROR_MSG_PARSE_FAILED, CmdName(cmd));
            } else {
                LOG(ERROR) << "(ERROR) OnMessage|bad frame from src_type:" << curr_src_type_
                           << ",src_id:" << mid << ",cmd:" << cmd;
            }
            LOG(ERROR) << "(ERROR) OnMessage|parse failed,cmd:" << cmd;
            return 0;
        }
    }
    if (row.cb_ == nullptr) {
        LOG(ERROR) << "(ERROR) OnMessage|callback nullptr,cmd:" << cmd;
        return 0;
    }

    void* owner = nullptr;
    switch (row.caller_type_) {
        case emMsgCb_GameMgr:
            owner = this;
            break;
        case emMsgCb_ClubMgr:
            owner = club_mgr_;
            break;
        default:
            break;
    }
    if (owner == nullptr) {
        LOG(ERROR) << "(ERROR) OnMessage|no owner of kind " << row.caller_type_ << ",cmd:" << cmd;
        return 0;
    }

    RunHandler(row, owner, cmd, mid);
    return 0;
}

void HallEngine::RunHandler(const msg_cb_t& row, void* owner, int cmd, int mid) {
    try {
        row.cb_(owner, mid, row.msg_.get());
    } catch (const std::exception& e) {
        LOG(ERROR) << "(ERROR) OnMessage|handler failed,cmd:" << cmd << ",mid:" << mid
                   << ",what:" << e.what();
    } catch (...) {
        LOG(ERROR) << "(ERROR) OnMessage|handler failed,cmd:" << cmd << ",mid:" << mid << ",what:unknown";
    }
}

void HallEngine::SendToClient(int cmd, int client_id, google::protobuf::Message* ack) {
    GwConnector::getInstance()->SendToClient(client_id, cmd, ack);
}

void HallEngine::SendErrorToClient(int mid, int err, const std::string& err_msg) {
    proto::CProtoNotifyErrorCode notify;
    notify.set_err(err);
    notify.set_err_msg(err_msg);
    GwConnector::getInstance()->SendToClient(mid, proto::NotifyErrorCode, &notify);
}

// ---- logins, logouts and the day timer

void HallEngine::OnPlayerLogin(int mid, google::protobuf::Message* /*msg*/) {
    SetUserLineState(mid, 1);
    if (club_mgr_ != nullptr) {
        club_mgr_->AutoJoinOfficialClub(mid);
        club_mgr_->ChangClubMemberStateLogoutTime(mid, 0);
    }

    // MySQL holds the player's country; Redis gets a copy when it differs,
    // an empty one included.
    const std::string country = DataLayer::getInstance()->QueryPlayerParentCountry(mid);
    const std::string cached = CRedisWrapper::getInstance()->get_user_country(mid);
    if (country != cached) CRedisWrapper::getInstance()->set_user_country(mid, country);
}

void HallEngine::OnClientClose(int mid, google::protobuf::Message* /*msg*/) {
    SetUserLineState(mid, 0);
    if (club_mgr_ != nullptr) club_mgr_->ChangClubMemberStateLogoutTime(mid, 0);
}

int HallEngine::SetUserLineState(int mid, int flag) {
    const int count = DataLayer::getInstance()->Exec(Sprintf(
        "UPDATE `%s`.`user` SET `linestate` = %d, `LastLogoutTime`= case when %d=0 then UNIX_TIMESTAMP() "
        "else `LastLogoutTime` end WHERE `Id` = %d;",
        game_db_.c_str(), flag, flag, mid));
    return count >= 1 ? 0 : -1;
}

void HallEngine::StartDayTimer() {
    EnableAlarm(SecondsToNextLocalMidnight(DayClock::to_time_t(DayClock::now())));
}

void HallEngine::EnableAlarm(long expires_from_now) {
    const int32_t seconds = static_cast<int32_t>(expires_from_now);
    timer_.cancel();
    timer_.expires_after(std::chrono::seconds(seconds));
    WaitForDay();
}

void HallEngine::WaitForDay() {
    std::weak_ptr<char> life = life_;
    timer_.async_wait([this, life](const boost::system::error_code& error) {
        if (life.expired()) return;
        OnDayReset(error);
    });
}

int HallEngine::OnDayReset(const boost::system::error_code& error) {
    if (error) return 0;
    LOG(INFO) << "(INFO) OnDayReset|day reset at " << GetDateTime(DayClock::to_time_t(DayClock::now()));
    if (club_mgr_ != nullptr) club_mgr_->OnDayReset();
    timer_.expires_after(std::chrono::seconds(86400));
    WaitForDay();
    return 0;
}

// ---- user types, bans and muting

int HallEngine::GetUserType(int mid) {
    std::shared_ptr<brenlox2::IQueryResult> result = DataLayer::getInstance()->Query(
        Sprintf("SELECT `user_type` FROM `%s`.`user` WHERE `Id` = %d;", game_db_.c_str(), mid));
    if (!result || result->RowCount() == 0) return UserRight::emUser_Common;
    return static_cast<int>(result->GetItemLong(0, "user_type"));
}

void HallEngine::SyncUserData(int mid, int user_type) {
    proto::CProtoRspUserData rsp;
    rsp.set_error_code(proto::ERROR_OK);
    for (int right = UserRight::emRight_Transfer; right < UserRight::emRight_Max; ++right) {
        if (UserRight::HasRight(user_type, right)) rsp.add_m_rights(right);
    }
    rsp.set_m_user_type(user_type);
    GwConnector::getInstance()->SendToClient(mid, proto::RspUserData, &rsp);
}

int HallEngine::SetUserType(int mid, int target_mid, int type) {
    if (!UserRight::HasRight(GetUserType(mid), UserRight::emRight_Auth)) return -2;
    if (static_cast<unsigned int>(type) > 1) return -3;
    const int count = DataLayer::getInstance()->Exec(Sprintf(
        "UPDATE `%s`.`user` SET `user_type` = %d WHERE `Id` = %d;", game_db_.c_str(), type, target_mid));
    if (count <= 0) return -1;
    LOG(INFO) << "(INFO) SetUserType|mid:" << mid << ",target_mid:" << target_mid << ",user_type:" << type;
    return 0;
}

namespace {

// A ban or a mute: the sender must be staff with the manager right.
int SetUserColumn(int mid, int target_mid, int status, const char* column) {
    const int type = HallEngine::GetUserType(mid);
    if (type <= UserRight::emUser_Agency || !UserRight::HasRight(type, UserRight::emRight_Manager)) return -1;
    const int count =
        DataLayer::getInstance()->Exec(Sprintf("UPDATE `%s`.`user` SET `%s` = %d WHERE `Id` = %d;",
                                               HallEngine::game_db_.c_str(), column, status, target_mid));
    return count >= 1 ? 0 : -2;
}

}  // namespace

int HallEngine::FengUser(int mid, int target_mid, int status) {
    return SetUserColumn(mid, target_mid, status, "status");
}

int HallEngine::MutedUser(int mid, int target_mid, int status) {
    return SetUserColumn(mid, target_mid, status, "jinyan");
}

int HallEngine::GetTargetInfo(int mid, int gold_type, proto::CProtoRspTargetInfo& rsp) {
    rsp.set_mid(mid);
    std::shared_ptr<brenlox2::IQueryResult> result = DataLayer::getInstance()->Query(
        Sprintf("SELECT `Nike`,`user_type`,`status`,`jinyan`,`NumsCard2` FROM `%s`.`user` WHERE `Id` = %d;",
                game_db_.c_str(), mid));
    if (!result) return proto::ERROR_PHP_DB_ERROR;
    if (result->RowCount() == 0) return proto::ERROR_PLAYER_NOT_EXIST;
    rsp.set_name(result->GetItemString(0, "Nike"));
    rsp.set_user_type(static_cast<int32_t>(result->GetItemLong(0, "user_type")));
    rsp.set_user_status(static_cast<int32_t>(result->GetItemLong(0, "status")));
    rsp.set_user_muted(static_cast<int32_t>(result->GetItemLong(0, "jinyan")));
    rsp.set_gold_type(gold_type);
    if (gold_type == 1) {
        rsp.set_remain_gold(std::to_string(result->GetItemLong(0, "NumsCard2")));
    } else if (gold_type == 2) {
        rsp.set_remain_gold(DataLayer::getInstance()->GetUserOfficialClubFund(mid).str(1));
    }
    return proto::ERROR_OK;
}

void HallEngine::OnGetTargetInfo(int mid, proto::CProtoReqTargetInfo* msg) {
    const int target = msg->mid();
    proto::CProtoRspTargetInfo rsp;
    int err = proto::ERROR_OK;
    // A player's balances are for the player, the staff, and the agent the
    // player is bound to.
    if (target != mid) {
        const int type = GetUserType(mid);
        if (type == UserRight::emUser_Agency) {
            if (DataLayer::getInstance()->GetUserBindAgent(target) != mid) err = proto::ERROR_NOT_BIND_PLAYER;
        } else if (!UserRight::HasRight(type, UserRight::emRight_Manager)) {
            err = proto::EROOR_NO_PERMISSION;
        }
    }
    if (err == proto::ERROR_OK) err = GetTargetInfo(target, msg->gold_type(), rsp);
    rsp.set_error(err);
    SendToClient(proto::RspTargetInfo, mid, &rsp);
}

void HallEngine::OnSetUserType(int mid, proto::CProtoReqSetUserType* msg) {
    proto::CProtoRspSetUserType rsp;
    rsp.set_err(SetUserType(mid, msg->mid(), msg->type()));
    SendToClient(proto::RspSetUserType, mid, &rsp);
}

void HallEngine::OnFengUser(int mid, proto::CProtoReqFengUser* msg) {
    proto::CProtoRspFengUser rsp;
    rsp.set_err(FengUser(mid, msg->target_mid(), msg->status()));
    SendToClient(proto::RspFengUser, mid, &rsp);
}

void HallEngine::OnMutedUser(int mid, proto::CProtoReqMutedUser* msg) {
    proto::CProtoRspMutedUser rsp;
    rsp.set_err(MutedUser(mid, msg->target_mid(), msg->status()));
    SendToClient(proto::RspMutedUser, mid, &rsp);
}

void HallEngine::OnGetUserData(int mid, proto::CProtoReqUserData* msg) {
    SyncUserData(mid, GetUserType(msg->m_id()));
}
