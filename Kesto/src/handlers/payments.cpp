// The web back end's payment notices (2005), agent binding (1390), the VIP
// levels (1386) and the text notice pushed to one player (313).
#include <glog/logging.h>

#include <string>

#include "ClubMgr.h"
#include "CommandRegistry.h"
#include "ConfigMgr.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "MoneyMoves.h"
#include "RedisWrapper.h"
#include "Tracer.h"
#include "UserRight.h"
#include "Wallet.h"
#include "brenlox2/log_throttle.h"
#include "helper.h"

namespace {
bool PaymentFollowUp(const DataLayer::MoneyRow& move);
}

void RegisterPaymentCommands(CommandRegistry& r) {
    MoneyMoves::getInstance()->SetFollowUp(MoneyMoves::kPayment, &PaymentFollowUp);
    // The back end's notices reach the hall as frames the gateway originates;
    // a player can never send one.
    r.Add(proto::NotifyAddCardCount, &HallEngine::OnAddCardCount, kFromGateway);    // 2005
    r.Add(proto::ReqBindAgent, &HallEngine::OnBindAgent, kFromClients);             // 1390
    r.AddReadOnly(proto::ReqGetVipCfg, &HallEngine::OnReqGetVipCfg, kFromClients);  // 1386
}

namespace {

enum PayType { kPayDiamonds = 1, kPayVip = 2, kPayFund = 3, kPayClubLevel = 4 };

// Longest order number the order record holds, in bytes.
const std::size_t kMaxOrderIdBytes = 64;

// The signed fields of a notice, in the back end's order, each followed by
// "-"; the key is appended only inside the signature check.
std::string SignedFields(const proto::CProtoNotifyAddCardCount& n) {
    return Sprintf("%d-%d-%d-%d-%d-%d-", n.type(), n.mid(), n.price(), n.diamond(), n.level(), n.club_id()) +
           n.order_id() + "-" + std::to_string(n.type()) + "-";
}

// What was paid: the diamonds or fund amount, or the level.
int PaidAmount(const proto::CProtoNotifyAddCardCount& n) {
    return n.type() == kPayDiamonds || n.type() == kPayFund ? n.diamond() : n.level();
}

// 0 when the notice's amounts make a payment, else -1 with its error line.
int CheckPayment(const proto::CProtoNotifyAddCardCount& n) {
    if (n.order_id().empty() || n.order_id().size() > kMaxOrderIdBytes) {
        // Without a usable order number a replay could not be told apart.
        LOG(ERROR) << "(ERROR) OnAddCardCount|ORDER ERROR! order_id bytes:" << n.order_id().size()
                   << " mid:" << n.mid();
        return -1;
    }
    switch (n.type()) {
        case kPayDiamonds:
            if (n.diamond() > 0) return 0;
            LOG(ERROR) << "(ERROR) OnAddCardCount|DIAMOND ERROR! diamond:" << n.diamond();
            return -1;
        case kPayVip:
            if (n.level() > 0) return 0;
            LOG(ERROR) << "(ERROR) OnAddCardCount|SET VIP ERROR! level:" << n.level();
            return -1;
        case kPayFund:
            if (n.diamond() > 0 && n.club_id() > 0) return 0;
            LOG(ERROR) << "(ERROR) OnAddCardCount|CLUB FUND ERROR! club_id:" << n.club_id()
                       << " diamond:" << n.diamond();
            return -1;
        default:
            if (n.club_id() > 0 && n.level() > 0) return 0;
            LOG(ERROR) << "(ERROR) OnAddCardCount|SET CLUB LEVEL ERROR! level:" << n.level()
                       << " club_id:" << n.club_id();
            return -1;
    }
}

// The result the player is told for what taking the order did; a failure is
// logged.
int TakenResult(DataLayer::PayTaken taken, const proto::CProtoNotifyAddCardCount& n) {
    struct Outcome {
        DataLayer::PayTaken taken;
        int err;
        const char* why;
    };
    static const Outcome kFailures[] = {
        {DataLayer::PayTaken::kNoMember, proto::ERROR_CLUB_SELF_NOT_MEMBER, "no member row"},
        {DataLayer::PayTaken::kNoPlayer, proto::ERROR_PLAYER_NOT_EXIST, "no player row"},
        {DataLayer::PayTaken::kNoClub, proto::ERROR_CLUB_NOT_EXSIT, "no club row"},
        {DataLayer::PayTaken::kFailed, proto::ERROR_PHP_DB_ERROR, "order not taken"},
    };
    if (taken == DataLayer::PayTaken::kApplied) return proto::ERROR_OK;
    if (taken == DataLayer::PayTaken::kDuplicate) return proto::ERROR_APPLY_EXIST;
    const Outcome* outcome = &kFailures[3];
    for (const Outcome& o : kFailures) {
        if (o.taken == taken) outcome = &o;
    }
    LOG(ERROR) << "(ERROR) OnAddCardCount|DB ERROR! " << outcome->why
               << ", nothing applied, order_id:" << EscapeString(n.order_id()) << " type:" << n.type()
               << " mid:" << n.mid() << " club_id:" << n.club_id();
    return outcome->err;
}

// The log rows and office row of a fund payment; they go to the logger once
// the fund has changed.
void LogFundPayment(const proto::CProtoNotifyAddCardCount& n, fund_type fund, const std::string& event_id) {
    DataLayer* db = DataLayer::getInstance();
    Tracer* logger = Tracer::getInstance();
    const int log_type = n.pay_type() == 2 ? Tracer::emThirdPay : Tracer::emRecharge;
    logger->WriteLog(db->PayTransferSql(n.club_id(), n.mid(), n.diamond(), fund, log_type, event_id));
    const std::string country = CRedisWrapper::getInstance()->get_user_country(n.mid());
    logger->WriteLog(db->PayGoldLogSql(n.club_id(), n.mid(), n.diamond(), fund, log_type, event_id, country));
    logger->WriteLog(db->PayCardFundSql(n.mid(), n.order_id(), fund));
}

// The record of receipt of every notice but a replay, whatever applying did.
void LogReceipt(const proto::CProtoNotifyAddCardCount& n) {
    Tracer::getInstance()->WriteLog(
        DataLayer::getInstance()->PayNoticeSql(n.mid(), n.type(), n.club_id(), PaidAmount(n)));
}

void PushPaymentNotice(const proto::CProtoNotifyAddCardCount& n, int err) {
    DataLayer* db = DataLayer::getInstance();
    proto::CProtoNotifyPaymentNotice push;
    push.set_err(err);
    push.set_type(n.type());
    push.set_mid(n.mid());
    push.set_nikename(db->QueryPlayerName(n.mid()));
    push.set_param(PaidAmount(n));
    if (n.club_id() > 0) {
        push.set_club_id(n.club_id());
        push.set_club_name(db->QueryClubName(n.club_id()));
    }
    GwConnector::getInstance()->SendToClient(n.mid(), proto::NotifyPaymentNotice, &push);
}

// What an applied payment does after its transaction, from its journal row
// (the notice is its note): the log rows, the pushes and the relay.
bool PaymentFollowUp(const DataLayer::MoneyRow& move) {
    proto::CProtoNotifyAddCardCount n;
    if (!n.ParseFromString(move.note)) {
        LOG(ERROR) << "(ERROR) PaymentFollowUp|notice unreadable,event_id:" << move.event_id
                   << ",mid:" << move.mid;
        return true;
    }
    DataLayer* db = DataLayer::getInstance();
    LogReceipt(n);
    if (n.type() == kPayDiamonds) {
        const int card_count = static_cast<int>(move.after_a.GetValue());
        Tracer::getInstance()->WriteLog(
            db->CardLogSql(n.mid(), n.diamond(), card_count, Tracer::emRecharge, move.event_id));
        Wallet::SyncCardCount(n.mid(), card_count);
    } else if (n.type() == kPayFund) {
        LogFundPayment(n, move.after_a, move.event_id);
    } else {
        Tracer::getInstance()->WriteLog(db->ChangeVipOrLevelSql(n.mid(), n.club_id(), n.type()));
    }
    PushPaymentNotice(n, proto::ERROR_OK);
    if (n.type() == kPayFund)
        GwConnector::getInstance()->BroadToServerByType(common::emEpType_GameServer,
                                                        proto::NotifyAddCardCount, &n);
    return true;
}

}  // namespace

void HallEngine::OnAddCardCount(int /*mid*/, proto::CProtoNotifyAddCardCount* msg) {
    const proto::CProtoNotifyAddCardCount& n = *msg;
    const std::string fields = SignedFields(n);
    if (!CheckApiSign(fields, n.sign())) {
        // Forged notices can come in a flood: their lines are bounded.
        static brenlox2::LogThrottle throttle;
        int64_t suppressed = 0;
        if (throttle.Allow(&suppressed)) {
            LOG(ERROR) << "(ERROR) OnAddCardCount|sign verify failed,orig_content:" << fields
                       << ",php_sign:" << n.sign()
                       << (suppressed > 0 ? " (" + std::to_string(suppressed) + " more like it not logged)"
                                          : "");
        }
        return;
    }
    LOG(INFO) << "(INFO) OnAddCardCount|type = " << n.type() << " mid:" << n.mid() << " price:" << n.price()
              << " diamond:" << n.diamond() << " level:" << n.level() << " club_id:" << n.club_id();
    if (n.type() < kPayDiamonds || n.type() > kPayClubLevel) return;

    DataLayer* db = DataLayer::getInstance();
    const int err = CheckPayment(n);
    if (err != proto::ERROR_OK) {
        LogReceipt(n);
        PushPaymentNotice(n, err);
        return;
    }
    // The notice is kept with the move: its follow-ups may run after a restart.
    proto::CProtoNotifyAddCardCount kept = n;
    kept.DiscardUnknownFields();
    DataLayer::MoneyRow move = MoneyMoves::NewMove(MoneyMoves::kPayment, kept.SerializeAsString());
    DataLayer::PayOrder order;
    order.order_id = n.order_id();
    order.mid = n.mid();
    order.type = n.type();
    order.club_id = n.club_id();
    order.amount = PaidAmount(n);
    order.official_club = n.club_id() == ClubMgr::GetOfficialClubId();
    order.event_id = move.event_id;
    db->TakePayOrder(order, &move);
    const DataLayer::Found found =
        move.state != DataLayer::MoneyRow::kUnknown ? DataLayer::Found::kRow : DataLayer::Found::kFailed;
    MoneyMoves::getInstance()->Settle(move, found, [kept](const DataLayer::MoneyRow* row) {
        if (row != nullptr && row->state == DataLayer::MoneyRow::kApplied) return;  // told by the follow-up
        const DataLayer::PayTaken taken =
            row != nullptr ? DataLayer::PayTakenOf(row->err) : DataLayer::PayTaken::kFailed;
        if (taken == DataLayer::PayTaken::kDuplicate) {
            LOG(ERROR) << "(ERROR) OnAddCardCount|order taken before, a replay: nothing applied, order_id:"
                       << EscapeString(kept.order_id()) << " type:" << kept.type() << " mid:" << kept.mid();
            PushPaymentNotice(kept, proto::ERROR_APPLY_EXIST);
            return;
        }
        LogReceipt(kept);
        PushPaymentNotice(kept, TakenResult(taken, kept));
    });
}

int HallEngine::BindAgent(int mid, int agent_id, proto::CProtoRspBindAgent* rsp) {
    rsp->set_bind_agent(agent_id);
    DataLayer* db = DataLayer::getInstance();

    int bound = 0;
    switch (db->QueryBindAgent(mid, &bound)) {
        case DataLayer::Found::kFailed:
            return proto::ERROR_PHP_DB_ERROR;
        case DataLayer::Found::kNoRow:
            return proto::ERROR_BIND_AGEND_ALREADY;
        case DataLayer::Found::kRow:
            if (bound > 0) return proto::ERROR_BIND_AGEND_ALREADY;
            break;
    }
    int agent_type = 0;
    switch (db->QueryUserType(agent_id, &agent_type)) {
        case DataLayer::Found::kFailed:
            return proto::ERROR_PHP_DB_ERROR;
        case DataLayer::Found::kNoRow:
            return proto::ERROR_BIND_AGEND_ADUIT;
        case DataLayer::Found::kRow:
            if (agent_type != UserRight::emUser_Agency) return proto::ERROR_BIND_AGEND_ADUIT;
            break;
    }
    if (const int stored = db->UserBindAgent(mid, agent_id)) return stored;

    rsp->set_nickname(db->QueryPlayerName(agent_id));

    // The player takes the agent's country; a failed read changes nothing.
    std::string agent_country;
    std::string country;
    if (db->QueryParentCountry(agent_id, &agent_country) != DataLayer::Found::kRow ||
        db->QueryParentCountry(mid, &country) != DataLayer::Found::kRow) {
        LOG(ERROR) << "(ERROR) BindAgent|country not read, left as it is,mid:" << mid
                   << ",agent_id:" << agent_id;
    } else if (!agent_country.empty() && agent_country != country) {
        const int res = db->UpdatePlayerParentCountry(mid, agent_country);
        LOG(INFO) << "(INFO) BindAgent|bind agent reset country,mid:" << mid << ",agent_id:" << agent_id
                  << ",agent_country:" << agent_country << ",res:" << res;
        // Redis holds a copy of what MySQL holds.
        if (res >= 0) CRedisWrapper::getInstance()->set_user_country(mid, agent_country);
    }

    // The award last, so that one left without an answer (which costs the
    // connection) leaves the name and the country read. The answer tells of
    // the binding alone and does not wait for it: an award whose outcome is
    // unknown is looked up, completed once when it applied, and logged as not
    // given when it did not.
    const std::string event_id = GenGuid();
    const int award = ConfigMgr::getInstance()->GetBindAgentAward();
    Wallet::ChangeCardCount(mid, award, Tracer::emBindAgent, event_id, true,
                            [mid, agent_id, award, event_id](Wallet::CardChange outcome, int) {
                                if (outcome == Wallet::CardChange::kApplied) return;
                                LOG(ERROR) << "(ERROR) BindAgent|award not given,mid:" << mid
                                           << ",agent_id:" << agent_id << ",award:" << award
                                           << ",event_id:" << event_id;
                            });
    return proto::ERROR_OK;
}

void HallEngine::OnBindAgent(int mid, proto::CProtoReqBindAgent* msg) {
    proto::CProtoRspBindAgent rsp;
    rsp.set_err(BindAgent(mid, msg->bind_agent(), &rsp));
    SendToClient(proto::RspBindAgent, mid, &rsp);
}

void HallEngine::OnReqGetVipCfg(int mid, proto::CProtoReqGetVipCfg* /*msg*/) {
    proto::CProtoRspGetVipCfg rsp;
    for (const auto& entry : ConfigMgr::getInstance()->GetAllVipCfg()) {
        const vip_cfg& level = entry.second;
        proto::CProtoRspGetVipCfg::CProtoItem* item = rsp.add_item();
        item->set_vip(entry.first);
        item->set_create_club_count(level.create_club_limit);
        item->set_create_room_count(level.room_limit);
        item->set_enable_perm(level.perm == 1);
        item->set_remark_count(level.remark_limit);
        item->set_price(level.price);
    }
    int vip = 0;
    std::string vip_time;
    if (DataLayer::getInstance()->QueryUserVip(mid, &vip, &vip_time) != DataLayer::Found::kRow) {
        // "Reading the VIP level failed!", in GBK as the operators read it.
        LOG(ERROR) << "(ERROR) OnReqGetVipCfg|"
                   << "\xbb\xf1\xc8\xa1"
                      "VIP"
                      "\xca\xa7\xb0\xdc\xa3\xa1";
        return;
    }
    rsp.set_cur_vip(vip);
    rsp.set_time(vip_time);
    SendToClient(proto::RspGetVipCfg, mid, &rsp);
}
