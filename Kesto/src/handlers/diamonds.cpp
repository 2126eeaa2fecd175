// Diamonds: the one way the hall changes them, the diamond cost, card
// transfers and the card log.
#include <glog/logging.h>

#include "CommandRegistry.h"
#include "DataLayer.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "Tracer.h"
#include "helper.h"

void RegisterDiamondCommands(CommandRegistry& r) {
    r.Add(proto::ReqGoldCost, &HallEngine::OnReqGoldCost, kFromClients);
}

bool HallEngine::ChangeCardCount(int mid, int delta, int& card_count, int type, const std::string& param) {
    card_count = 0;
    if (!ChangeCardCount_(mid, delta, card_count, type, param)) return false;
    SyncCardCount(mid, card_count);
    return true;
}

namespace {

enum class CardChange { kApplied, kRefused, kFailed };

// One call of the procedure; an applied change goes to card_log. *card_count
// gets the balance the procedure reported, and is left alone when it failed.
CardChange ChangeCards(int mid, int delta, int type, const std::string& param, int* card_count) {
    DataLayer* dl = DataLayer::getInstance();
    int err = -1;
    int balance = 0;
    if (dl->CallChangeCard(mid, delta, &err, &balance) != DataLayer::Found::kRow) return CardChange::kFailed;
    *card_count = balance;
    if (err != 0) return CardChange::kRefused;
    Tracer::getInstance()->WriteLog(dl->CardLogSql(mid, delta, balance, type, param));
    return CardChange::kApplied;
}

}  // namespace

bool HallEngine::ChangeCardCount_(int mid, int delta, int& card_count, int type, const std::string& param) {
    return ChangeCards(mid, delta, type, param, &card_count) == CardChange::kApplied;
}

void HallEngine::SyncCardCount(int mid, int card_count) {
    proto::CProtoNotifyFortune notify;
    notify.set_m_card1(card_count);
    notify.set_m_card2(0);
    notify.set_m_card3(0);
    notify.set_m_diamondnum(0);
    SendToClient(proto::NotifyFortune, mid, &notify);
}

void HallEngine::OnReqGoldCost(int mid, proto::CProtoReqGoldCost* msg) {
    // The sender pays for himself, whatever mid the request names; a cost of
    // 0 or less would be a gift.
    const int cost = msg->gold_cost();
    int balance = 0;
    const bool paid = cost > 0 && ChangeCardCount(mid, -cost, balance, Tracer::emPermCost, GenGuid());
    proto::CProtoRspGoldCost rsp;
    rsp.set_err(paid ? proto::ERROR_OK : -1);
    SendToClient(proto::RspGoldCost, mid, &rsp);
}
