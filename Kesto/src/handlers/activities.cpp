// Activities: the switches (1120), the free-diamond amount (1122) and the
// day's share reward (1124).
#include <glog/logging.h>

#include <cstdint>

#include "ActivitiesMgr.h"
#include "CommandRegistry.h"
#include "ConfigMgr.h"
#include "DataLayer.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "Tracer.h"
#include "Wallet.h"
#include "brenlox2/log_throttle.h"

// Answers three bodiless client requests out of the configuration and, for the share reward, the
// database. The first two copy configured values straight into a reply. The share path checks the
// switch and the amount, repeats a stamp that is still owed, compares days, pays, and replies from
// the payment's callback. Two member sets carry state between requests: paying_ holds players
// whose payment is still open, unstamped_ those who were paid while last_share could not be
// written.
void RegisterActivityCommands(CommandRegistry& r) {
    r.AddBodiless(proto::ReqActivity, &ActivitiesMgr::OnGetActivitiesFlag, kFromClients);     // 1120
    r.AddBodiless(proto::ReqGetFreeDiamond, &ActivitiesMgr::OnGetFreeDiamond, kFromClients);  // 1122
    r.AddBodiless(proto::ReqSharedDiamond, &ActivitiesMgr::OnSharedDiamond, kFromClients);    // 1124
}

void ActivitiesMgr::OnGetActivitiesFlag(int mid, google::protobuf::Message* /*msg*/) {
    proto::CProtoRspActivity rsp;
    for (const auto& entry : ConfigMgr::getInstance()->GetAllActivitiesFlag()) {
        proto::CProtoRspActivity::activity* activity = rsp.add_m_activitys();
        activity->set_m_type(entry.first);
        // The configured switch is an integer; whatever is not 0 goes out as open.
        activity->set_m_open(entry.second != 0);
    }
    HallEngine::SendToClient(proto::RspActivity, mid, &rsp);
}

void ActivitiesMgr::OnGetFreeDiamond(int mid, google::protobuf::Message* /*msg*/) {
    proto::CProtoRspGetFreeDiamond rsp;
    rsp.set_m_get_diamond_count(ConfigMgr::getInstance()->GetDiamondCount());
    HallEngine::SendToClient(proto::RspGetFreeDiamond, mid, &rsp);
}

namespace {

// Shares are asked for by clients, as often as they like: their failures are
// logged at a bounded rate.
bool MayLogShare(std::string* tail) {
    // One throttle for all share failures and all players. A line that gets through carries the
    // count of those held back before it.
    static brenlox2::LogThrottle throttle;
    int64_t suppressed = 0;
    if (!throttle.Allow(&suppressed)) return false;
    *tail = suppressed > 0 ? " (" + std::to_string(suppressed) + " more like it not logged)" : std::string();
    return true;
}

}  // namespace

void ActivitiesMgr::OnSharedDiamond(int mid, google::protobuf::Message* /*msg*/) {
    std::string tail;
    ConfigMgr* cfg = ConfigMgr::getInstance();
    if (cfg->GetFreeDiamondFlag() == 0) return;
    const int32_t amount = cfg->GetDiamondCount();
    if (amount < 0) {
        if (MayLogShare(&tail)) {
            LOG(ERROR) << "(ERROR) OnSharedDiamond|diamond_count " << amount
                       << " below 0, nothing paid,mid:" << mid << tail;
        }
        return;
    }
    DataLayer* dl = DataLayer::getInstance();
    // This player was paid but last_share still holds the old day, so the day check below would
    // pay him again. The stamp is repeated first, and while it fails the request ends here unpaid.
    if (unstamped_.count(mid) != 0) {
        if (dl->StampShare(mid) < 1) {
            if (MayLogShare(&tail))
                LOG(ERROR) << "(ERROR) OnSharedDiamond|UPDATE last_share error again,mid:" << mid << tail;
            return;
        }
        unstamped_.erase(mid);
    }
    int64_t days = 0;
    if (dl->QueryShareDayDiff(mid, &days) != DataLayer::Found::kRow) {
        if (MayLogShare(&tail))
            LOG(ERROR) << "(ERROR) OnSharedDiamond|query date_diff error,mid:" << mid << tail;
        return;
    }
    if (days <= 0) return;  // paid today already

    // Paid first: a payment that failed leaves the day's share to be collected.
    if (!paying_.insert(mid).second) return;
    // The callback may run after this handler has returned, so it holds mid and amount by value.
    // The entry in paying_ has to exist before this call: added later, it could miss the
    // callback's erase and block the player.
    Wallet::ChangeCardCount(
        mid, amount, Tracer::emShareAward, "", true, [this, mid, amount](Wallet::CardChange outcome, int) {
            // Released on failure too, so that the player can ask again.
            paying_.erase(mid);
            std::string tail;
            if (outcome != Wallet::CardChange::kApplied) {
                if (MayLogShare(&tail))
                    LOG(ERROR) << "(ERROR) OnSharedDiamond|pay failed,mid:" << mid << tail;
                return;
            }
            if (DataLayer::getInstance()->StampShare(mid) < 1) {
                // The diamonds are already his, so he still gets the reply below; the set makes
                // his next request write the stamp before anything else.
                unstamped_.insert(mid);
                if (MayLogShare(&tail))
                    LOG(ERROR) << "(ERROR) OnSharedDiamond|UPDATE last_share error,mid:" << mid << tail;
            }
            proto::CProtoRspSharedDiamond rsp;
            rsp.set_m_diamondnum(amount);
            HallEngine::SendToClient(proto::RspSharedDiamond, mid, &rsp);
        });
}
