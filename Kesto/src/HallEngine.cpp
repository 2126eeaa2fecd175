#include "HallEngine.h"

#include <glog/logging.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <string>

#include "ActivitiesMgr.h"
#include "BulletinMailMgr.h"
#include "ClubMgr.h"
#include "ConfigMgr.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallMessage.h"
#include "HallTopics.h"
#include "MoneyMoves.h"
#include "TaskMgr.h"
#include "Tracer.h"
#include "boost_md5.h"
#include "brenlox2/stream.h"
#include "brenlox2/time_tracer.h"
#include "helper.h"

namespace {

// The name of a command id in proto.cmd; empty for an id it does not name.
std::string CmdName(int cmd) {
    const google::protobuf::EnumValueDescriptor* value = proto::cmd_descriptor()->FindValueByNumber(cmd);
    return value != nullptr ? value->name() : std::string();
}

}  // namespace

const HallEngine::CommandTable HallEngine::g_mMsg = BuildCommandTable(HallTopics());

std::string HallEngine::game_db_;
std::string HallEngine::log_db_;
std::string HallEngine::play_log_db_;
std::string HallEngine::office_db_;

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
    bool listed = false;
    for (int t : src_types_) listed = listed || t == src_type;
    return listed != src_all_but_;
}

HallEngine::HallEngine(boost::asio::io_context& ios) : HallEngine(ios, g_mMsg) {}

HallEngine::HallEngine(boost::asio::io_context& ios, const CommandTable& table)
    : ios_(ios),
      table_(table),
      timer_(ios),
      housekeeping_timer_(ios),
      curr_tcp_handler_(nullptr),
      link_down_logout_(30),
      sid_(0),
      curr_src_type_(0),
      life_(std::make_shared<char>(0)) {}

HallEngine::~HallEngine() {
    // No throw out of a destructor: a failed cancel is ignored.
    boost::system::error_code ignored;
    timer_.cancel(ignored);
    housekeeping_timer_.cancel(ignored);
}

int HallEngine::Initialize() {
    StartDayTimer();

    const startup_cfg& cfg = ConfigMgr::getInstance()->GetStartupCfg();
    sid_ = cfg.sid;
    log_db_ = cfg.log_db;
    game_db_ = cfg.game_db;
    play_log_db_ = cfg.play_log_db;
    office_db_ = cfg.office_db;

    link_down_logout_ = std::chrono::seconds(cfg.link_down_logout_s);
    MoneyMoves::getInstance()->SetKeptLimit(static_cast<std::size_t>(cfg.money_kept_moves));

    namespace ph = std::placeholders;
    GwConnector::getInstance()->SetLinkObserver(std::bind(&HallEngine::OnLinkState, this, ph::_1, ph::_2));
    GwConnector::getInstance()->SetSendQueueLimit(static_cast<std::size_t>(cfg.link_send_queue_kb) * 1024);
    GwConnector::getInstance()->SetSendStallLimit(std::chrono::milliseconds(cfg.link_send_stall_ms),
                                                  static_cast<std::size_t>(cfg.link_send_ceiling_kb) * 1024);
    GwConnector::getInstance()->SetQueuedFrameBound(static_cast<std::size_t>(cfg.link_queued_frames));
    Tracer::getInstance()->SetHoldLimit(static_cast<std::size_t>(cfg.link_held_log_kb) * 1024);
    if (GwConnector::getInstance()->Init(&ios_, std::bind(&HallEngine::OnMessage, this, ph::_1, ph::_2), sid_,
                                         common::emEpType_Hall, cfg.redis) != 0) {
        LOG(ERROR) << "HallEngine::Initialize GwConnector init failed";
        return -1;
    }

    // Without the game database no request can be served: stop here instead
    // of starting managers that would find no data.
    if (DataLayer::getInstance()->init(ios_) != 0) {
        LOG(ERROR) << "HallEngine::Initialize DataLayer init failed";
        return -1;
    }

    activities_mgr_ = std::make_unique<ActivitiesMgr>();
    if (activities_mgr_->Init() != 0) {
        LOG(ERROR) << "GameMgr::Initialize, assert (activities_mgr == NULL || "
                      "activities_mgr->Init(connector_) != 0)";
        return -1;
    }

    club_mgr_ = std::make_unique<ClubMgr>(ios_);
    if (club_mgr_->Init() != 0) {
        LOG(ERROR) << "GameMgr::Initialize, assert (club_mgr_ == NULL || club_mgr_->Init(connector_) != 0)";
        return -1;
    }
    // Players online before a restart are online again.
    g_BulletinMailMgr.GetOnlinePlayid();
    g_TaskMgr.Init();
    g_TaskMgr.InitLottery();
    Housekeeping();
    return 0;
}

void HallEngine::Housekeeping() {
    DataLayer::getInstance()->FlushLineStates();
    MoneyMoves::getInstance()->Housekeeping();
    housekeeping_timer_.expires_after(std::chrono::seconds(1));
    std::weak_ptr<char> life = life_;
    housekeeping_timer_.async_wait([this, life](const boost::system::error_code& error) {
        if (!error && !life.expired()) Housekeeping();
    });
}

bool HallEngine::MayLogBadFrame(BadFrame kind, std::string* tail) {
    int64_t suppressed = 0;
    if (!bad_frame_log_[kind].Allow(&suppressed)) return false;
    tail->clear();
    if (suppressed > 0) *tail = " (" + std::to_string(suppressed) + " more like it not logged)";
    return true;
}

int HallEngine::OnMessage(brenlox2::TcpHandler* handler,
                          const boost::shared_ptr<brenlox2::NativeStream>& native_stream) {
    curr_tcp_handler_ = handler;
    brenlox2::Stream frame(native_stream);
    const int cmd = frame.GetCmd();
    brenlox2::TimeTracerV2 tracer(
        [cmd]() { return Sprintf("[%s:%d]OnMessage|cmd:%d", __FILE__, __LINE__, cmd); }, 0.1f);

    std::string head_bytes;
    std::string body;
    // A missing part reads as empty; one whose length runs past the frame is
    // an overrun.
    using PartRead = HallMessage::PartRead;
    const bool head_overrun = HallMessage::ReadPartChecked(frame, &head_bytes) == PartRead::kOverrun;
    // A head that ran past the frame leaves no place to find the body at.
    const PartRead body_part = head_overrun ? PartRead::kOverrun : HallMessage::ReadPartChecked(frame, &body);

    // The source is read from any head that parses, complete or not: a head
    // without a destination still names its sender.
    int mid = 0;
    curr_src_type_ = 0;
    if (head_.ParsePartialFromString(head_bytes)) {
        mid = head_.src().id();
        curr_src_type_ = head_.src().type();
    }

    std::string tail;
    CommandTable::const_iterator it = table_.find(cmd);
    if (it == table_.end()) {
        if (MayLogBadFrame(kUnknownCmd, &tail))
            LOG(ERROR) << "(ERROR) OnMessage|unknown cmd,cmd:" << cmd << tail;
        return 0;
    }
    const msg_cb_t& row = it->second;
    if (!row.Admits(curr_src_type_)) {
        if (MayLogBadFrame(kNotAdmitted, &tail)) {
            LOG(ERROR) << "(ERROR) OnMessage|source not admitted,src_type:" << curr_src_type_
                       << ",src_id:" << mid << ",cmd:" << cmd << tail;
        }
        return 0;
    }

    if (row.msg_ != nullptr) {
        const bool parsed = body_part != PartRead::kOverrun && row.msg_->ParsePartialFromString(body) &&
                            row.msg_->IsInitialized();
        if (!parsed) {
            // Only a player's client is told; a server's bad frame is only logged.
            const bool to_client = curr_src_type_ == common::emEpType_Client && mid >= 1;
            if (to_client) SendErrorToClient(mid, proto::ERROR_MSG_PARSE_FAILED, CmdName(cmd));
            if (MayLogBadFrame(kParseFailed, &tail)) {
                if (!to_client) {
                    LOG(ERROR) << "(ERROR) OnMessage|bad frame from src_type:" << curr_src_type_
                               << ",src_id:" << mid << ",cmd:" << cmd;
                }
                LOG(ERROR) << "(ERROR) OnMessage|parse failed,cmd:" << cmd << tail;
            }
            return 0;
        }
    }
    if (!row.cb_) {
        LOG(ERROR) << "(ERROR) OnMessage|callback nullptr,cmd:" << cmd;
        return 0;
    }

    Owners owners;
    owners.engine = this;
    owners.club_mgr = club_mgr_.get();
    owners.activities_mgr = activities_mgr_.get();
    owners.src_type = curr_src_type_;
    // Replies to a request go back as they always have, through every link;
    // the gateway's own notices name a player whose pushes follow his login.
    GwConnector* gw = GwConnector::getInstance();
    if (curr_src_type_ == common::emEpType_Client && mid >= 1) gw->Routes().Seen(mid, gw->LinkOf(handler));
    gw->SetRequester(curr_src_type_ != common::emEpType_GateWay ? mid : 0);
    RunHandler(row, owners, cmd, mid);
    gw->SetRequester(0);
    return 0;
}

void HallEngine::RunHandler(const msg_cb_t& row, const Owners& owners, int cmd, int mid) {
    try {
        if (!row.cb_(owners, mid)) {
            LOG(ERROR) << "(ERROR) OnMessage|no owner of kind " << row.caller_type_ << ",cmd:" << cmd;
        }
    } catch (const std::exception& e) {
        LOG(ERROR) << "(ERROR) OnMessage|handler failed,cmd:" << cmd << ",mid:" << mid
                   << ",what:" << e.what();
    } catch (...) {
        LOG(ERROR) << "(ERROR) OnMessage|handler failed,cmd:" << cmd << ",mid:" << mid << ",what:unknown";
    }
}

bool HallEngine::CheckApiSign(const std::string& content, const std::string& sign) {
    return CheckMd5Sign(content + ConfigMgr::getInstance()->GetApiKey(), sign);
}

// ---- the day timer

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
    if (club_mgr_) club_mgr_->OnDayReset();
    timer_.expires_after(std::chrono::seconds(86400));
    WaitForDay();
    return 0;
}
