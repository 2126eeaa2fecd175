// Diamonds: the diamond cost, card and fund transfers (made by the wallet)
// and the card log.
#include <glog/logging.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ClubMgr.h"
#include "CommandRegistry.h"
#include "DataLayer.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "MoneyMoves.h"
#include "Players.h"
#include "Tracer.h"
#include "UserRight.h"
#include "Wallet.h"
#include "helper.h"

// Gives clients three diamond commands and ties the wallet's follow-up work to the money moves
// while the commands are registered. A cost or a transfer is checked here first, the amount as a
// number or as text turned into one by the two parsers, and then handed to the wallet with a
// closure that sends the answer once the outcome is known. The card log takes another path: it is
// read from the database within the call, after a check of what the sender may see, and answered
// at once.
void RegisterDiamondCommands(CommandRegistry& r) {
    r.Add(proto::ReqTransferCard, &HallEngine::OnTransferCard, kFromClients);  // 1129
    r.Add(proto::ReqCardLog, &HallEngine::OnReqCardLog, kFromClients);         // 1142
    r.Add(proto::ReqGoldCost, &HallEngine::OnReqGoldCost, kFromClients);       // 1152
    Wallet::InstallFollowUps(MoneyMoves::getInstance());
}

void HallEngine::OnReqGoldCost(int mid, proto::CProtoReqGoldCost* msg) {
    // The sender pays for himself, whatever mid the request names; a cost of
    // 0 or less would be a gift.
    const int cost = msg->gold_cost();
    // Holds mid by value, so it can still answer after this handler has returned and msg is gone.
    auto reply = [mid](bool paid) {
        proto::CProtoRspGoldCost rsp;
        rsp.set_err(paid ? proto::ERROR_OK : -1);
        SendToClient(proto::RspGoldCost, mid, &rsp);
    };
    if (cost <= 0) return reply(false);
    // The wallet takes a signed change: a cost of 30 goes in as -30. Only kApplied is answered as
    // paid; every other outcome gives -1.
    Wallet::ChangeCardCount(
        mid, -cost, Tracer::emPermCost, GenGuid(), true,
        [reply](Wallet::CardChange outcome, int) { reply(outcome == Wallet::CardChange::kApplied); });
}

namespace {

// Amounts are refused, never bent: a count of diamonds is decimal digits
// only, from 1 to the largest 32-bit integer.
bool ParseCardCount(const std::string& text, int32_t* count) {
    // Leading zeros are skipped so that the length test counts significant digits only:
    // "000000000012" is 12, not too long.
    std::size_t i = text.find_first_not_of('0');
    if (text.empty()) return false;
    if (i == std::string::npos) return false;  // all zeros
    // 2147483647 has ten digits, so anything longer is too large. The limit also keeps value below
    // 10^10, where the 64-bit sum cannot overflow; what remains above 32 bits, such as 2147483648,
    // is caught after the loop.
    if (text.size() - i > 10) return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        // Signs are refused too: the direction of a transfer comes from opt_type, never from the
        // text.
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    if (value > INT32_MAX) return false;
    *count = static_cast<int32_t>(value);
    return true;
}

// A fund amount: decimal digits with an optional fraction, of which the
// first decimal counts; at least 0.1 once cut, its whole part within 32 bits.
bool ParseFundAmount(const std::string& text, fund_type* amount) {
    const std::size_t point = text.find('.');
    // Without a point the position is npos, and substr then takes the whole text.
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    if (point != std::string::npos && fraction.empty()) return false;
    // This also refuses a second point: "1.2.3" leaves "2.3" as the fraction.
    if (fraction.find_first_not_of("0123456789") != std::string::npos) return false;
    int32_t units = 0;
    // A whole part of zeros is judged here because ParseCardCount refuses zero, while "0.5" is a
    // valid fund amount.
    if (whole.find_first_not_of('0') == std::string::npos) {
        if (whole.empty()) return false;  // ".5"
    } else if (!ParseCardCount(whole, &units)) {
        return false;
    }
    // "12.39" gives 12 * 10 + 3 = 123 tenths, so 12.3. The sum is 64 bits wide because ten times
    // the largest whole part does not fit 32.
    const int64_t tenths = int64_t{units} * 10 + (fraction.empty() ? 0 : fraction[0] - '0');
    if (tenths < 1) return false;
    *amount = fund_type(static_cast<double>(tenths) / 10.0);
    return true;
}

}  // namespace

void HallEngine::OnTransferCard(int mid, proto::CProtoReqTransferCard* msg) {
    const int gold_type = msg->gold_type();
    // Only 1 gives; with another opt_type the amount changes sign, so a count of 50 reaches the
    // wallet as -50.
    const bool give = msg->opt_type() == 1;
    auto reply = [mid, gold_type](int result) {
        proto::CProtoRspTransferCard rsp;
        rsp.set_error(result);
        rsp.set_remain_card(0);
        rsp.set_gold_type(gold_type);
        SendToClient(proto::RspTransferCard, mid, &rsp);
    };
    bool bad_amount = false;
    if (gold_type == 1) {
        int32_t count = 0;
        bad_amount = !ParseCardCount(msg->count(), &count);
        // From here the wallet owns the answer: returning at once keeps the reply at the end from
        // going out as well.
        if (!bad_amount) return Wallet::TransferCard(mid, msg->target(), give ? count : -count, 0, reply);
    } else if (gold_type == 2) {
        fund_type amount;
        bad_amount = !ParseFundAmount(msg->count(), &amount);
        if (!bad_amount)
            return Wallet::TransferFund(mid, msg->target(), give ? amount : -amount, msg->gm_type(),
                                        msg->op_user(), reply);
    }
    if (bad_amount) {
        std::string tail;
        // Only the log line depends on MayLogBadFrame; the sender gets his -1 either way.
        if (MayLogBadFrame(kBadRequest, &tail)) LOG(ERROR) << "(ERROR) OnTransferCard|param error!" << tail;
    }
    reply(bad_amount ? -1 : proto::ERROR_OK);
}

void HallEngine::OnReqCardLog(int mid, proto::CProtoReqCardLog* msg) {
    proto::CProtoRsqCardLog rsp;
    rsp.set_gold_type(msg->gold_type());
    rsp.set_type(msg->type());
    DataLayer* dl = DataLayer::getInstance();
    // Set only when a read fails, which is answered with an error. A sender who may not see the
    // transfers gets an ordinary answer without rows.
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> rows;
    if (msg->type() == 0) {
        // An agent sees his transfers only to the players bound to him.
        int sender_type = 0;
        int agent = 0;
        failed = !Players::ReadUserType(mid, &sender_type);
        bool allowed = !failed;
        if (allowed && sender_type == UserRight::emUser_Agency) {
            // No binding, or one to another agent, refuses quietly; only a failed query counts as
            // a failure.
            const DataLayer::Found found = dl->QueryBindAgent(msg->m_userid(), &agent);
            failed = found == DataLayer::Found::kFailed;
            allowed = found == DataLayer::Found::kRow && agent == mid;
        }
        if (allowed) {
            rows = dl->QueryCardTransfersTo(mid, msg->m_userid(), msg->gold_type());
            failed = !rows;
        }
    } else if (msg->type() == 1) {
        rows = dl->QueryCardTransfersBetween(mid, msg->gold_type(), msg->m_begin_date(), msg->m_end_date());
        failed = !rows;
    }
    if (failed) {
        SendErrorToClient(mid, proto::ERROR_PHP_DB_ERROR, "ReqCardLog");
        return;
    }
    const Club* official = club_mgr_ ? club_mgr_->GetOfficialClub() : nullptr;
    // Type 1 amounts are shown whole, others with one decimal, the precision ParseFundAmount
    // keeps.
    const int decimals = msg->gold_type() == 1 ? 0 : 1;
    // Without a result the row count is 0, so the callback never touches a null rows.
    Replies::AddRowsThatFit(
        rsp, rsp.mutable_m_data(), rows ? rows->RowCount() : 0, "OnReqCardLog", mid,
        [&](proto::CProtoRsqCardLog::CProtoCellData* cell, std::size_t i) {
            cell->set_m_change(fund_type(rows->GetItemDouble(i, "transfer_count")).str(decimals));
            cell->set_m_after_card(fund_type(rows->GetItemDouble(i, "after_card")).str(decimals));
            cell->set_m_type(2);
            cell->set_m_time(static_cast<int32_t>(rows->GetItemLong(i, "log_ts")));
            const int dst_mid = static_cast<int>(rows->GetItemLong(i, "dst_mid"));
            proto::CProtoRsqCardLog::CProtoPlayerInfo* info = cell->mutable_m_info();
            info->set_m_userid(dst_mid);
            // The name is required in the item: empty when the
            // target is not in the official club.
            const ClubMember* member = official != nullptr ? official->GetMemberByMid(dst_mid) : nullptr;
            info->set_m_nickname(member != nullptr ? member->GetName() : std::string());
        });
    SendToClient(proto::RsqCardLog, mid, &rsp);
}
