// Diamonds: the one way the hall changes them, the diamond cost, card
// transfers and the card log.
#include <glog/logging.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClubMgr.h"
#include "CommandRegistry.h"
#include "DataLayer.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "MoneyMoves.h"
#include "Tracer.h"
#include "UserRight.h"
#include "helper.h"

namespace {

void CardChangeFollowUp(const DataLayer::MoneyRow& move, bool push) {
    const std::vector<std::string> note = MoneyMoves::NoteFields(move.note);
    const int type = std::atoi(note[0].c_str());
    const std::string param = note.size() > 1 ? note[1] : std::string();
    const int balance = static_cast<int>(move.after_a.GetValue());
    Tracer::getInstance()->WriteLog(
        DataLayer::getInstance()->CardLogSql(move.mid, move.cards, balance, type, param));
    if (push) HallEngine::SyncCardCount(move.mid, balance);
}

// A card transfer's rows: the target's card_log row and the transfer row.
void CardTransferFollowUp(const DataLayer::MoneyRow& move) {
    const std::vector<std::string> note = MoneyMoves::NoteFields(move.note);
    if (note.size() < 3) {
        LOG(ERROR) << "(ERROR) CardTransferFollowUp|note unreadable,event_id:" << move.event_id;
        return;
    }
    const int src_mid = std::atoi(note[0].c_str());
    const int src_type = std::atoi(note[1].c_str());
    const int src_remain = std::atoi(note[2].c_str());
    const int balance = static_cast<int>(move.after_a.GetValue());
    DataLayer* dl = DataLayer::getInstance();
    HallEngine::SyncCardCount(move.mid, balance);
    Tracer::getInstance()->WriteLog(
        dl->CardLogSql(move.mid, move.cards, balance, Tracer::emTransfer, move.event_id));
    Tracer::getInstance()->WriteLog(
        dl->CardTransferSql(src_mid, src_type, move.cards, src_remain, move.mid, balance, move.event_id));
}

}  // namespace

void RegisterDiamondCommands(CommandRegistry& r) {
    r.Add(proto::ReqTransferCard, &HallEngine::OnTransferCard, kFromClients);  // 1129
    r.Add(proto::ReqCardLog, &HallEngine::OnReqCardLog, kFromClients);         // 1142
    r.Add(proto::ReqGoldCost, &HallEngine::OnReqGoldCost, kFromClients);       // 1152
    MoneyMoves* moves = MoneyMoves::getInstance();
    moves->SetFollowUp(MoneyMoves::kCardChange,
                       [](const DataLayer::MoneyRow& move) { CardChangeFollowUp(move, true); });
    moves->SetFollowUp(MoneyMoves::kCardChangeQuiet,
                       [](const DataLayer::MoneyRow& move) { CardChangeFollowUp(move, false); });
    moves->SetFollowUp(MoneyMoves::kCardTransfer, &CardTransferFollowUp);
}

namespace {

// Calls the procedure for one change under a fresh journal entry.
DataLayer::Found CallCardChange(int mid, int delta, int type, const std::string& param, bool push,
                                DataLayer::MoneyRow* move, int* balance) {
    *move = MoneyMoves::NewMove(push ? MoneyMoves::kCardChange : MoneyMoves::kCardChangeQuiet,
                                MoneyMoves::Note({std::to_string(type), param}));
    int err = -1;
    return DataLayer::getInstance()->CallChangeCard(move, mid, delta, &err, balance);
}

// One call of the procedure; an applied change goes to card_log (and with
// push to the player). *card_count gets the balance the procedure reported,
// and is left alone when it failed. A change whose outcome is unknown is
// looked up later (its follow-ups then run) and is no change here.
bool ChangeCards(int mid, int delta, int type, const std::string& param, bool push, int* card_count) {
    DataLayer::MoneyRow move;
    int balance = 0;
    const DataLayer::Found found = CallCardChange(mid, delta, type, param, push, &move, &balance);
    // No answer is owed: the caller reads the outcome now, and one that is
    // not known yet counts as no change.
    MoneyMoves::getInstance()->Settle(move, found, nullptr);
    if (found != DataLayer::Found::kRow || move.state == DataLayer::MoneyRow::kVoid) return false;
    *card_count = balance;
    return move.state == DataLayer::MoneyRow::kApplied;
}

}  // namespace

bool HallEngine::ChangeCardCount(int mid, int delta, int& card_count, int type, const std::string& param) {
    card_count = 0;
    return ChangeCards(mid, delta, type, param, true, &card_count);
}

void HallEngine::ChangeCardCount(int mid, int delta, int type, const std::string& param, bool push,
                                 const CardChangeDone& done) {
    DataLayer::MoneyRow move;
    int balance = 0;
    const DataLayer::Found found = CallCardChange(mid, delta, type, param, push, &move, &balance);
    MoneyMoves::getInstance()->Settle(move, found, [done](const DataLayer::MoneyRow* row) {
        if (row == nullptr) return done(CardChange::kFailed, 0);
        if (row->state != DataLayer::MoneyRow::kApplied) return done(CardChange::kRefused, 0);
        done(CardChange::kApplied, static_cast<int>(row->after_a.GetValue()));
    });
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
    auto reply = [mid](bool paid) {
        proto::CProtoRspGoldCost rsp;
        rsp.set_err(paid ? proto::ERROR_OK : -1);
        SendToClient(proto::RspGoldCost, mid, &rsp);
    };
    if (cost <= 0) return reply(false);
    ChangeCardCount(mid, -cost, Tracer::emPermCost, GenGuid(), true,
                    [reply](CardChange outcome, int) { reply(outcome == CardChange::kApplied); });
}

namespace {

// Amounts are refused, never bent: a count of diamonds is decimal digits
// only, from 1 to the largest 32-bit integer.
bool ParseCardCount(const std::string& text, int32_t* count) {
    std::size_t i = text.find_first_not_of('0');
    if (text.empty()) return false;
    if (i == std::string::npos) return false;  // all zeros
    if (text.size() - i > 10) return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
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
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    if (point != std::string::npos && fraction.empty()) return false;
    if (fraction.find_first_not_of("0123456789") != std::string::npos) return false;
    int32_t units = 0;
    if (whole.find_first_not_of('0') == std::string::npos) {
        if (whole.empty()) return false;  // ".5"
    } else if (!ParseCardCount(whole, &units)) {
        return false;
    }
    const int64_t tenths = int64_t{units} * 10 + (fraction.empty() ? 0 : fraction[0] - '0');
    if (tenths < 1) return false;
    *amount = fund_type(static_cast<double>(tenths) / 10.0);
    return true;
}

}  // namespace

void HallEngine::TransferCard(int mid, int target_mid, int count, int src_remain,
                              const std::function<void(int)>& done) {
    int src_type = 0;
    if (!ReadUserType(mid, &src_type)) return done(proto::ERROR_PHP_DB_ERROR);
    if (!UserRight::HasRight(src_type, UserRight::emRight_Transfer)) return done(-2);
    DataLayer::MoneyRow move = MoneyMoves::NewMove(
        MoneyMoves::kCardTransfer,
        MoneyMoves::Note({std::to_string(mid), std::to_string(src_type), std::to_string(src_remain)}));
    int err = 0;
    int dst_remain = 0;
    // The procedure refuses to take more than the target holds, in the same
    // step that takes it.
    const DataLayer::Found found =
        DataLayer::getInstance()->CallChangeCard(&move, target_mid, count, &err, &dst_remain);
    MoneyMoves::getInstance()->Settle(move, found, [done](const DataLayer::MoneyRow* row) {
        if (row == nullptr) return done(proto::ERROR_PHP_DB_ERROR);
        done(row->state == DataLayer::MoneyRow::kApplied ? 0 : -1);
    });
}

void HallEngine::OnTransferCard(int mid, proto::CProtoReqTransferCard* msg) {
    const int gold_type = msg->gold_type();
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
        if (!bad_amount) return TransferCard(mid, msg->target(), give ? count : -count, 0, reply);
    } else if (gold_type == 2) {
        fund_type amount;
        bad_amount = !ParseFundAmount(msg->count(), &amount);
        if (!bad_amount)
            return TransferFund(mid, msg->target(), give ? amount : -amount, msg->gm_type(), msg->op_user(),
                                reply);
    }
    if (bad_amount) {
        std::string tail;
        if (MayLogBadFrame(kBadRequest, &tail)) LOG(ERROR) << "(ERROR) OnTransferCard|param error!" << tail;
    }
    reply(bad_amount ? -1 : proto::ERROR_OK);
}

void HallEngine::OnReqCardLog(int mid, proto::CProtoReqCardLog* msg) {
    proto::CProtoRsqCardLog rsp;
    rsp.set_gold_type(msg->gold_type());
    rsp.set_type(msg->type());
    DataLayer* dl = DataLayer::getInstance();
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> rows;
    if (msg->type() == 0) {
        // An agent sees his transfers only to the players bound to him.
        int sender_type = 0;
        int agent = 0;
        failed = !ReadUserType(mid, &sender_type);
        bool allowed = !failed;
        if (allowed && sender_type == UserRight::emUser_Agency) {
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
    const int decimals = msg->gold_type() == 1 ? 0 : 1;
    AddRowsThatFit(rsp, rsp.mutable_m_data(), rows ? rows->RowCount() : 0, "OnReqCardLog", mid,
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
                       const ClubMember* member =
                           official != nullptr ? official->GetMemberByMid(dst_mid) : nullptr;
                       info->set_m_nickname(member != nullptr ? member->GetName() : std::string());
                   });
    SendToClient(proto::RsqCardLog, mid, &rsp);
}
