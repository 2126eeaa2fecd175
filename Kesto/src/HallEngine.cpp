#include "HallEngine.h"

#include <glog/logging.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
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
#include "brenlox2/turn_gate.h"
#include "helper.h"

namespace {

// The name of a command id in proto.cmd; empty for an id it does not name.
std::string CmdName(int cmd) {
    const google::protobuf::EnumValueDescriptor* value = proto::cmd_descriptor()->FindValueByNumber(cmd);
    return value != nullptr ? value->name() : std::string();
}

}  // namespace

const HallEngine::CommandTable HallEngine::g_mMsg = BuildCommandTable(HallTopics());

thread_local std::string HallEngine::curr_link_;
thread_local int HallEngine::curr_src_type_ = 0;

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
      link_down_logout_(30),
      sid_(0),
      baton_(ios),
      life_(std::make_shared<char>(0)) {}

HallEngine::~HallEngine() {
    // The standby first: work of it parked at a wait may still call the hooks.
    baton_.Stop();
    brenlox2::TurnGate::SetHooks({});
    ConfigMgr::getInstance()->SetBeforeReplace(nullptr);
    DataLayer::getInstance()->SetStandbyCutoff(nullptr);
    // No throw out of a destructor: a failed cancel is ignored.
    boost::system::error_code ignored;
    timer_.cancel(ignored);
    housekeeping_timer_.cancel(ignored);
}

int HallEngine::Initialize() {
    const startup_cfg& startup = ConfigMgr::getInstance()->GetStartupCfg();
    // A read in progress beside a waiting turn may finish for a while once
    // the turn's wait is over; its statements are stopped at the end of it,
    // and at the turn's wait's end the standby's waits are looked at again.
    baton_.SetFinishWithin(std::chrono::milliseconds(startup.link_beside_finish_ms));
    baton_.SetOnWanted([] { DataLayer::getInstance()->RecheckStandby(); });
    baton_.SetBesideWork([this] { return RunQueuedReadBeside(); });
    baton_.SetOnPark([](bool parked) { DataLayer::getInstance()->PauseStandby(parked); });
    // A reload of the configuration lets the reads parked beside a turn end
    // first: what they read of it goes with it.
    ConfigMgr::getInstance()->SetBeforeReplace([this] { baton_.ResumeParked(true); });
    DataLayer::getInstance()->SetStandbyCutoff([this] { return baton_.Cutoff(); });
    baton_.Start();
    // What the loop runs beside a waiting turn is only reads, writes and
    // read-only requests; the rest waits for the end of the turn.
    brenlox2::TurnGate::Hooks gate;
    gate.beside = &LoopBaton::Beside;
    gate.defer = [](void* self, std::function<void()> fn) {
        static_cast<HallEngine*>(self)->BetweenTurns(std::move(fn));
    };
    gate.arg = this;
    brenlox2::TurnGate::SetHooks(gate);
    StartDayTimer();

    const startup_cfg& cfg = ConfigMgr::getInstance()->GetStartupCfg();
    sid_ = cfg.sid;
    log_db_ = cfg.log_db;
    game_db_ = cfg.game_db;
    play_log_db_ = cfg.play_log_db;
    office_db_ = cfg.office_db;

    link_down_logout_ = std::chrono::seconds(cfg.link_down_logout_s);
    queued_bound_ = static_cast<std::size_t>(cfg.link_queued_requests);
    beside_held_bytes_ = static_cast<std::size_t>(cfg.link_beside_held_kb) * 1024;
    MoneyMoves::getInstance()->SetKeptLimit(static_cast<std::size_t>(cfg.money_kept_moves));

    namespace ph = std::placeholders;
    GwConnector::getInstance()->SetLinkObserver(
        [this](const std::string& link, bool up) { Serialize([this, link, up] { OnLinkState(link, up); }); });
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
    // Everything read at start (clubs, tasks, the lottery, the journal) runs
    // before anyone is served: none of it under a request's statement limit.
    const DataLayer::OwnWork loads;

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
    TURN_GATE_CHECK("housekeeping");
    const DataLayer::OwnWork own;
    DataLayer::getInstance()->FlushLineStates();
    MoneyMoves::getInstance()->Housekeeping();
    const auto now = std::chrono::steady_clock::now();
    if (now - totals_logged_at_ >= std::chrono::minutes(1)) {
        std::string totals = StandbyTotals();
        if (totals != totals_logged_) {
            LOG(INFO) << totals;
            totals_logged_ = std::move(totals);
        }
        totals_logged_at_ = now;
    }
    housekeeping_timer_.expires_after(std::chrono::seconds(1));
    std::weak_ptr<char> life = life_;
    housekeeping_timer_.async_wait(
        brenlox2::TurnGate::Wrap([this, life](const boost::system::error_code& error) {
            if (!error && !life.expired()) Serialize([this] { Housekeeping(); });
        }));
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
    brenlox2::Stream frame(native_stream);
    const int cmd = frame.GetCmd();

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
    int src_type = 0;
    if (head_.ParsePartialFromString(head_bytes)) {
        mid = head_.src().id();
        src_type = head_.src().type();
    }

    std::string tail;
    CommandTable::const_iterator it = table_.find(cmd);
    if (it == table_.end()) {
        if (MayLogBadFrame(kUnknownCmd, &tail))
            LOG(ERROR) << "(ERROR) OnMessage|unknown cmd,cmd:" << cmd << tail;
        return 0;
    }
    const msg_cb_t& row = it->second;
    if (!row.Admits(src_type)) {
        if (MayLogBadFrame(kNotAdmitted, &tail)) {
            LOG(ERROR) << "(ERROR) OnMessage|source not admitted,src_type:" << src_type << ",src_id:" << mid
                       << ",cmd:" << cmd << tail;
        }
        return 0;
    }

    // A player's requests, and the gateway's notices about him (his login,
    // his closed connection), are kept in their order. What other peers send
    // about him comes on other connections and was never ordered with his
    // requests.
    const bool from_player = src_type == common::emEpType_Client && mid >= 1;
    const bool about_player = src_type == common::emEpType_GateWay && mid >= 1 && row.about_player_;
    const int player = from_player || about_player ? mid : 0;
    Request request;
    request.row = &row;
    request.cmd = cmd;
    request.mid = mid;
    request.src_type = src_type;
    request.link = GwConnector::getInstance()->LinkOf(handler);
    if (row.msg_ != nullptr) {
        request.msg.reset(row.msg_->New());
        const bool parsed = body_part != PartRead::kOverrun && request.msg->ParsePartialFromString(body) &&
                            request.msg->IsInitialized();
        if (!parsed) {
            // Only a player's client is told; a server's bad frame is only logged.
            if (MayLogBadFrame(kParseFailed, &tail)) {
                if (!from_player) {
                    LOG(ERROR) << "(ERROR) OnMessage|bad frame from src_type:" << src_type
                               << ",src_id:" << mid << ",cmd:" << cmd;
                }
                LOG(ERROR) << "(ERROR) OnMessage|parse failed,cmd:" << cmd << tail;
            }
            if (from_player) {
                auto tell = [mid, cmd] {
                    SendErrorToClient(mid, proto::ERROR_MSG_PARSE_FAILED, CmdName(cmd));
                };
                if (pending_.count(mid) != 0) {
                    Queue(mid, tell);
                } else {
                    tell();
                }
            }
            return 0;
        }
    }
    if (!row.cb_) {
        LOG(ERROR) << "(ERROR) OnMessage|callback nullptr,cmd:" << cmd;
        return 0;
    }

    // A read-only request of a player with nothing queued runs beside a
    // waiting turn: the standby takes it from the queue of reads first,
    // outside any handler of the loop, so that it can yield at its waits.
    // Off the standby it waits for the next turn's wait, unless no turn is
    // queued: then it runs now.
    if (row.read_only_ && from_player && pending_.count(mid) == 0) {
        if (LoopBaton::Beside() || !turns_.empty()) {
            QueueRead(std::move(request), false);
        } else {
            RunRequest(request);
        }
        return 0;
    }
    Queue(player, [this, request = std::move(request)] { RunRequest(request); });
    return 0;
}

bool HallEngine::RunBeside(const Request& request) {
    // Nothing of it leaves the hall until it has ended whole, so that it can
    // stop at any step and run again in its turn as if it never ran: at a
    // statement, a row, a stored item or a send once the waiting request's
    // wait is over, at a failed statement, and once the rows it read and
    // the sends it holds pass the bound. Done, what it holds goes at once:
    // at most the bound, one step.
    HeldSends& held = GwConnector::getInstance()->Held();
    held.Begin([](std::size_t bytes) { LoopBaton::Step(bytes); });
    struct DropUnlessReleased {
        HeldSends& held;
        ~DropUnlessReleased() { held.Drop(); }
    } drop{held};
    try {
        const LoopBaton::Cuttable cuttable(baton_, beside_held_bytes_, "links/beside_held_kb");
        RunRequest(request);
    } catch (const LoopBaton::Cut& cut) {
        ++cuts_[cut.reason];
        int64_t suppressed = 0;
        if (cut_log_.Allow(&suppressed)) {
            LOG(INFO) << "(INFO) OnMessage|cmd:" << request.cmd << ",mid:" << request.mid
                      << " cut beside a waiting request (" << cut.why << "), runs again in its turn"
                      << (suppressed > 0 ? " (" + std::to_string(suppressed) + " more like it not logged)"
                                         : "");
        }
        return false;
    }
    held.Release();
    ++served_beside_;
    return true;
}

std::string HallEngine::StandbyTotals() {
    const brenlox2::LinkKeeper::Totals links = DataLayer::getInstance()->StandbyLinks();
    const LoopBaton::HoldUps held = baton_.GetHoldUps();
    return "(INFO) Standby|served:" + std::to_string(served_beside_) +
           ",cut_wait_over:" + std::to_string(cuts_[LoopBaton::Cut::kWaitOver]) +
           ",cut_failed:" + std::to_string(cuts_[LoopBaton::Cut::kFailed]) +
           ",cut_held:" + std::to_string(cuts_[LoopBaton::Cut::kHeld]) +
           ",links_opened:" + std::to_string(links.opened) + ",links_aside:" + std::to_string(links.aside) +
           ",links_lost:" + std::to_string(links.lost) + ",held_up:" + std::to_string(held.count) +
           ",held_up_ms:" + std::to_string(held.total.count() / 1000);
}

void HallEngine::RunRequest(const Request& request) {
    const int cmd = request.cmd;
    // Beside a waiting turn a read's time counts the turns it was parked
    // for: it is bounded by its statements' limits instead.
    std::optional<brenlox2::TimeTracerV2> tracer;
    if (!LoopBaton::Beside())
        tracer.emplace([cmd]() { return Sprintf("[%s:%d]OnMessage|cmd:%d", __FILE__, __LINE__, cmd); }, 0.1f);
    // A read-only request beside a waiting turn leaves the turn's own as it was.
    GwConnector* gw = GwConnector::getInstance();
    // Replies to a request go back as they always have, through every link;
    // the gateway's own notices name a player whose pushes follow his login.
    // (A read cut short beside a turn leaves this behind: what its run again
    // would note anyway.)
    if (request.src_type == common::emEpType_Client && request.mid >= 1)
        gw->Routes().Seen(request.mid, request.link);
    // Put back however the handler ends: a request cut short beside a turn
    // leaves by a throw.
    struct Restore {
        HallEngine& engine;
        GwConnector* gw;
        const int requester;
        std::string link;
        const int src_type;
        ~Restore() {
            gw->SetRequester(requester);
            engine.curr_link_ = std::move(link);
            engine.curr_src_type_ = src_type;
        }
    } restore{*this, gw, gw->Requester(), std::move(curr_link_), curr_src_type_};
    curr_link_ = request.link;
    curr_src_type_ = request.src_type;
    Owners owners;
    owners.engine = this;
    owners.club_mgr = club_mgr_.get();
    owners.activities_mgr = activities_mgr_.get();
    owners.src_type = request.src_type;
    gw->SetRequester(request.src_type != common::emEpType_GateWay ? request.mid : 0);
    RunHandler(*request.row, owners, request.cmd, request.mid, request.msg.get());
}

void HallEngine::Queue(int mid, std::function<void()> fn) {
    turns_.push_back(Turn{mid, std::move(fn)});
    Queued(mid);
}

void HallEngine::QueueRead(Request request, bool cut) {
    const int mid = request.mid;
    reads_.push_back(QueuedRead{std::move(request), turns_started_, cut});
    ++reads_of_[mid];
    Queued(mid);
}

namespace {

// One fewer of the player's queued requests counted in counts.
void CountDown(std::map<int, int>& counts, int mid) {
    auto it = counts.find(mid);
    if (it != counts.end() && --it->second <= 0) counts.erase(it);
}

}  // namespace

void HallEngine::ReadDone(int mid) {
    CountDown(pending_, mid);
    CountDown(reads_of_, mid);
}

bool HallEngine::RunQueuedReadBeside() {
    if (!baton_.MayStart()) return false;
    // The first not cut short beside a turn: one that was runs in its turn.
    // A player has one read queued at most, so that none passes another of
    // its player.
    auto it = reads_.begin();
    while (it != reads_.end() && it->cut) ++it;
    if (it == reads_.end()) return false;
    QueuedRead read = std::move(*it);
    reads_.erase(it);
    Unqueued();
    beside_mid_ = read.request.mid;
    const bool whole = RunBeside(read.request);
    beside_mid_ = 0;
    if (whole) {
        ReadDone(read.request.mid);
    } else {
        // Back in its place among the cut ones, first.
        read.cut = true;
        reads_.push_front(std::move(read));
    }
    return true;
}

void HallEngine::Unqueued() {
    if (!reads_held_ || turns_.size() + reads_.size() > queued_bound_ / 4) return;
    reads_held_ = false;
    GwConnector::getInstance()->HoldReadsForRequests(false);
    LOG(INFO) << "(INFO) OnMessage|" << turns_.size() + reads_.size()
              << " requests queued to run: the gateways are read again";
}

void HallEngine::Queued(int mid) {
    if (mid > 0) ++pending_[mid];
    if (queued_bound_ > 0 && !reads_held_ && turns_.size() + reads_.size() > queued_bound_) {
        // A flood read while turns wait stays in the gateways, not here.
        reads_held_ = true;
        GwConnector::getInstance()->HoldReadsForRequests(true);
        LOG(WARNING) << "(WARNING) OnMessage|" << turns_.size() + reads_.size()
                     << " requests queued to run: the gateways "
                     << "are not read until a quarter of them is left";
    }
    if (drain_posted_) return;
    drain_posted_ = true;
    std::weak_ptr<char> life = life_;
    boost::asio::post(ios_, brenlox2::TurnGate::Wrap([this, life] {
                          if (!life.expired()) Drain();
                      }));
}

void HallEngine::Drain() {
    TURN_GATE_CHECK("a drain of queued turns");
    drain_posted_ = false;
    // Within a drain (its ready work between turns), that drain runs these.
    if (draining_) return;
    draining_ = true;
    drain_start_ = std::chrono::steady_clock::now();
    for (;;) {
        // A read parked beside a turn whose wait is over goes on, to its
        // next wait or its end. It ends first before the work for the end of
        // a turn (a stop), before anything of its player, and before the
        // drain ends.
        if (baton_.ResumeParked(false)) {
            const bool of_player = (!turns_.empty() && turns_.front().mid == beside_mid_) ||
                                   (!reads_.empty() && reads_.front().request.mid == beside_mid_);
            if (!between_.empty() || of_player || (turns_.empty() && reads_.empty()))
                baton_.ResumeParked(true);
        }
        while (!between_.empty()) {
            std::function<void()> fn = std::move(between_.front());
            between_.pop_front();
            fn();
        }
        // A queued read that the turn after it did not take beside its wait,
        // or that was cut short beside a turn, runs now, before the next
        // turn; so does every read once no turn is queued, and a player's
        // reads before his next turn.
        if (!reads_.empty() &&
            (turns_.empty() || reads_.front().cut || reads_.front().since < turns_started_ ||
             reads_of_.count(turns_.front().mid) != 0)) {
            QueuedRead read = std::move(reads_.front());
            reads_.pop_front();
            Unqueued();
            {
                const LoopBaton::Turn waits(baton_);
                RunRequest(read.request);
            }
            ReadDone(read.request.mid);
            RunReadyBetweenTurns();
            continue;
        }
        if (turns_.empty()) {
            if (baton_.Parked()) continue;
            break;
        }
        Turn turn = std::move(turns_.front());
        turns_.pop_front();
        ++turns_started_;
        Unqueued();
        {
            const LoopBaton::Turn waits(baton_);
            turn.run();
        }
        if (turn.mid > 0) CountDown(pending_, turn.mid);
        RunReadyBetweenTurns();
    }
    draining_ = false;
}

void HallEngine::RunReadyBetweenTurns() {
    // What became ready while the turn ran (a read-only request, the end of a
    // write with replies behind it) goes before the next turn, so that a long
    // chain of queued turns does not hold it up. Work for the end of the
    // turn (a stop) goes first.
    if (turns_.empty() || !between_.empty()) return;
    const auto start = std::chrono::steady_clock::now();
    if (start - drain_start_ < kReadyAfter || start < next_ready_) return;
    for (int ran = 0; ran < kReadyHandlers && between_.empty(); ++ran) {
        if (ios_.poll_one() == 0 || std::chrono::steady_clock::now() - start >= kReadyBudget) break;
    }
    const auto end = std::chrono::steady_clock::now();
    next_ready_ = end + std::max<std::chrono::steady_clock::duration>(kReadyEvery, end - start);
}

void HallEngine::Serialize(std::function<void()> fn) {
    if (!LoopBaton::Beside() && !draining_ && turns_.empty() && reads_.empty()) {
        fn();
    } else {
        Queue(0, std::move(fn));
    }
}

void HallEngine::BetweenTurns(std::function<void()> fn) {
    if (!LoopBaton::Beside() && !draining_) {
        fn();
        return;
    }
    // The loop thread is in a drain, which runs it after the turn in progress.
    between_.push_back(std::move(fn));
}

void HallEngine::RunHandler(const msg_cb_t& row, const Owners& owners, int cmd, int mid,
                            google::protobuf::Message* msg) {
    try {
        if (!row.cb_(owners, mid, msg)) {
            LOG(ERROR) << "(ERROR) OnMessage|no owner of kind " << row.caller_type_ << ",cmd:" << cmd;
        }
    } catch (const LoopBaton::Cut&) {
        throw;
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
    timer_.async_wait(brenlox2::TurnGate::Wrap([this, life](const boost::system::error_code& error) {
        if (life.expired() || error) return;
        Serialize([this, error] { OnDayReset(error); });
    }));
}

int HallEngine::OnDayReset(const boost::system::error_code& error) {
    TURN_GATE_CHECK("the day reset");
    if (error) return 0;
    const DataLayer::OwnWork own;
    LOG(INFO) << "(INFO) OnDayReset|day reset at " << GetDateTime(DayClock::to_time_t(DayClock::now()));
    if (club_mgr_) club_mgr_->OnDayReset();
    timer_.expires_after(std::chrono::seconds(86400));
    WaitForDay();
    return 0;
}
