/*
 * Changes card counts and club funds through database procedures, then logs the changes and pushes
 * the new balances. Each change starts as a MoneyRow from MoneyMoves::NewMove, whose note holds
 * what the follow-up will need. The procedure's result goes to MoneyMoves::Settle, which also
 * takes the callback that answers the caller. The follow-ups, tied to their kinds in
 * InstallFollowUps, work from the row alone, so they do not depend on the call that began the
 * change.
 */
#include "Wallet.h"

#include <glog/logging.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ClubMgr.h"
#include "DataLayer.h"
#include "MoneyMoves.h"
#include "Players.h"
#include "RedisWrapper.h"
#include "Replies.h"
#include "Tracer.h"
#include "UserRight.h"
#include "game_client.pb.h"

namespace {

// Reads the note that CallCardChange wrote: the type first, then the param, taken as empty when
// the note has no second field. The balance is the row's after_a as a whole number.
bool CardChangeFollowUp(const DataLayer::MoneyRow& move, bool push) {
    const std::vector<std::string> note = MoneyMoves::NoteFields(move.note);
    const int type = std::atoi(note[0].c_str());
    const std::string param = note.size() > 1 ? note[1] : std::string();
    const int balance = static_cast<int>(move.after_a.GetValue());
    Tracer::getInstance()->WriteLog(
        DataLayer::getInstance()->CardLogSql(move.mid, move.cards, balance, type, param));
    // A quiet change still gets its card_log row; only the push to the player is left out.
    if (push) Wallet::SyncCardCount(move.mid, balance);
    return true;
}

// A card transfer's rows: the target's card_log row and the transfer row.
bool CardTransferFollowUp(const DataLayer::MoneyRow& move) {
    std::vector<std::string> note;
    // The fields come in the order TransferCard wrote them: source, his user type, his remaining
    // cards. A note that cannot be read ends the follow-up with no rows and no push.
    if (!MoneyMoves::ReadNote(move, 3, "CardTransferFollowUp", &note)) return true;
    const int src_mid = std::atoi(note[0].c_str());
    const int src_type = std::atoi(note[1].c_str());
    // This is the figure the caller gave TransferCard, not a balance read from the database.
    const int src_remain = std::atoi(note[2].c_str());
    const int balance = static_cast<int>(move.after_a.GetValue());
    DataLayer* dl = DataLayer::getInstance();
    Wallet::SyncCardCount(move.mid, balance);
    Tracer::getInstance()->WriteLog(
        dl->CardLogSql(move.mid, move.cards, balance, Tracer::emTransfer, move.event_id));
    // Both rows carry the event id of the move, which ties the target's log entry to the transfer.
    Tracer::getInstance()->WriteLog(
        dl->CardTransferSql(src_mid, src_type, move.cards, src_remain, move.mid, balance, move.event_id));
    return true;
}

void PushClubFund(int mid, fund_type fund) {
    proto::CProtoNotifyClubFund notify;
    notify.set_m_clubfund(fund.str(1));
    Replies::SendToClient(proto::NotifyClubFund, mid, &notify);
}

std::string Country(int mid) { return CRedisWrapper::getInstance()->get_user_country(mid); }

// The rows and pushes of an official-club fund transfer.
bool FundTransferFollowUp(const DataLayer::MoneyRow& move) {
    std::vector<std::string> note;
    // TransferFund wrote these four fields: source, his user type, the GM type and the GM's fund.
    // Order and count must match on both sides.
    if (!MoneyMoves::ReadNote(move, 4, "FundTransferFollowUp", &note)) return true;
    const int src_mid = std::atoi(note[0].c_str());
    const int src_type = std::atoi(note[1].c_str());
    const int gm_type = std::atoi(note[2].c_str());
    const fund_type gm_fund(std::atof(note[3].c_str()));
    const bool agent = src_type == UserRight::emUser_Agency;
    const int club_id = move.club_id;
    const int target_mid = move.mid;
    const fund_type amount = move.amount;
    const fund_type dst_fund = move.after_a;
    const fund_type src_fund = move.after_b;
    const std::string& event_id = move.event_id;
    DataLayer* dl = DataLayer::getInstance();
    const bool grows = amount > fund_type(0.0);
    int target_log_type = Tracer::emOfficalTran;
    // The log types follow the direction of the money, not who asked. When an agent gives 50, the
    // target's row is emDstPriTran with 50 and the agent's emSrcPriTran with -50. With an amount
    // of -50 the two types change places, and so do the signs.
    if (agent) target_log_type = grows ? Tracer::emDstPriTran : Tracer::emSrcPriTran;
    Tracer* tracer = Tracer::getInstance();
    tracer->WriteLog(dl->FundGoldLogSql(club_id, target_mid, amount, dst_fund, target_log_type, src_mid,
                                        event_id, gm_type, Country(target_mid)));
    // Only an agent pays from his own fund, so only he gets a second log row and, below, a push of
    // his balance.
    if (agent) {
        tracer->WriteLog(dl->FundGoldLogSql(club_id, src_mid, -amount, src_fund,
                                            grows ? Tracer::emSrcPriTran : Tracer::emDstPriTran, target_mid,
                                            event_id, 0, Country(src_mid)));
    }
    // For an agent the source fund is the balance after the transfer; for a GM it is the one read
    // before it, which the transfer leaves as it was.
    tracer->WriteLog(dl->FundTransferSql(club_id, src_mid, src_type, amount, agent ? src_fund : gm_fund,
                                         target_mid, dst_fund, event_id));
    PushClubFund(target_mid, dst_fund);
    if (agent) PushClubFund(src_mid, src_fund);
    return true;
}

// Calls the procedure for one change under a fresh journal entry.
DataLayer::Found CallCardChange(int mid, int delta, int type, const std::string& param, bool push,
                                DataLayer::MoneyRow* move, int* balance) {
    *move = MoneyMoves::NewMove(push ? MoneyMoves::kCardChange : MoneyMoves::kCardChangeQuiet,
                                MoneyMoves::Note({std::to_string(type), param}));
    // The error code goes no further: callers judge by the returned value and by the state of the
    // move.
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
    // Here *card_count is still untouched. A move that is neither void nor applied gets past this
    // test, hands over the reported balance and still returns false.
    if (found != DataLayer::Found::kRow || move.state == DataLayer::MoneyRow::kVoid) return false;
    *card_count = balance;
    return move.state == DataLayer::MoneyRow::kApplied;
}

}  // namespace

bool Wallet::ChangeCardCount(int mid, int delta, int& card_count, int type, const std::string& param) {
    // Cleared first, so a change that fails leaves 0 and not an old balance.
    card_count = 0;
    return ChangeCards(mid, delta, type, param, true, &card_count);
}

void Wallet::ChangeCardCount(int mid, int delta, int type, const std::string& param, bool push,
                             const CardChangeDone& done) {
    DataLayer::MoneyRow move;
    int balance = 0;
    const DataLayer::Found found = CallCardChange(mid, delta, type, param, push, &move, &balance);
    // The lambda holds its own copy of done, so it can run after this method has returned.
    MoneyMoves::getInstance()->Settle(move, found, [done](const DataLayer::MoneyRow* row) {
        // A null row means the outcome could not be learned, which differs from a refusal. The 0
        // passed in both cases is a filler, not the player's balance.
        if (row == nullptr) return done(CardChange::kFailed, 0);
        if (row->state != DataLayer::MoneyRow::kApplied) return done(CardChange::kRefused, 0);
        done(CardChange::kApplied, static_cast<int>(row->after_a.GetValue()));
    });
}

// Only the first card count has a real value; the other three fields are sent as 0 each time.
void Wallet::SyncCardCount(int mid, int card_count) {
    proto::CProtoNotifyFortune notify;
    notify.set_m_card1(card_count);
    notify.set_m_card2(0);
    notify.set_m_card3(0);
    notify.set_m_diamondnum(0);
    Replies::SendToClient(proto::NotifyFortune, mid, &notify);
}

// An agent moves money between his own fund and that of a player bound to him; any other user with
// the club fund right changes only the target's fund. Each early exit answers through done before
// returning, so the caller has to wait for done and not for the return.
void Wallet::TransferFund(int src_mid, int target_mid, fund_type amount, int gm_type, int op_user,
                          const std::function<void(int)>& done) {
    int src_type = 0;
    if (!Players::ReadUserType(src_mid, &src_type)) return done(proto::ERROR_PHP_DB_ERROR);
    if (!UserRight::HasRight(src_type, UserRight::emRight_ClubFund)) return done(proto::EROOR_NO_PERMISSION);
    const int club_id = ClubMgr::GetOfficialClubId();
    DataLayer* dl = DataLayer::getInstance();
    const bool agent = src_type == UserRight::emUser_Agency;
    fund_type gm_fund;
    if (agent) {
        if (target_mid == src_mid || op_user != 2) return done(proto::EROOR_NO_PERMISSION);
        int bound = 0;
        const DataLayer::Found found = dl->QueryBindAgent(target_mid, &bound);
        if (found == DataLayer::Found::kFailed) return done(proto::ERROR_PHP_DB_ERROR);
        // Having an agent is not enough: a player bound to another agent is refused just like one
        // bound to nobody.
        if (found == DataLayer::Found::kNoRow || bound != src_mid) return done(proto::ERROR_NOT_BIND_PLAYER);
    } else if (dl->QueryClubFund(club_id, src_mid, &gm_fund) == DataLayer::Found::kFailed) {
        // Only logged: a GM's own fund does not change.
        return done(proto::ERROR_PHP_DB_ERROR);
    }

    // Debit and credit in one transaction: both or neither, never below 0.
    int err = 0;
    fund_type src_fund;
    fund_type dst_fund;
    // For an agent gm_fund keeps its initial value, which does no harm as the follow-up then uses
    // src_fund.
    DataLayer::MoneyRow move = MoneyMoves::NewMove(
        MoneyMoves::kFundTransfer, MoneyMoves::Note({std::to_string(src_mid), std::to_string(src_type),
                                                     std::to_string(gm_type), gm_fund.str(1)}));
    // The source is passed as 0 for a GM, so no member is debited.
    const DataLayer::Found found = dl->CallTransferClubFund(&move, club_id, agent ? src_mid : 0, target_mid,
                                                            amount, &err, &src_fund, &dst_fund);
    MoneyMoves::getInstance()->Settle(move, found, [=](const DataLayer::MoneyRow* row) {
        // An err of 1 means the source's row is missing and 2 the target's. For an amount of 50
        // the log line names the source with -50 in the first case and the target with 50 in the
        // second.
        if (row == nullptr || row->err == 1 || row->err == 2) {
            // The member whose row is missing, or the target when nothing is known.
            const bool src_missing = row != nullptr && row->err == 1;
            LOG(ERROR) << "(ERROR) TransferFund|UpdateClubFund failed,offi_club_id:" << club_id
                       << ",mid:" << (src_missing ? src_mid : target_mid)
                       << ",change:" << (src_missing ? -amount : amount);
            return done(proto::ERROR_PHP_DB_ERROR);
        }
        // After the cases above, any other nonzero err is answered as too little fund.
        done(row->err != 0 ? proto::ERROR_CLUB_FUND_LACK : proto::ERROR_OK);
    });
}

// Changes the target's cards only. The source's remaining count comes from the caller and is just
// noted for the transfer row.
void Wallet::TransferCard(int mid, int target_mid, int count, int src_remain,
                          const std::function<void(int)>& done) {
    int src_type = 0;
    if (!Players::ReadUserType(mid, &src_type)) return done(proto::ERROR_PHP_DB_ERROR);
    // The answers to tell apart are -2 for a missing right, -1 for a change not applied, 0 for
    // success and ERROR_PHP_DB_ERROR when the user type or the outcome could not be read.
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

// Covers the four kinds that this code passes to NewMove. A new kind needs its own entry here to
// get its log rows and pushes.
void Wallet::InstallFollowUps(MoneyMoves* moves) {
    moves->SetFollowUp(MoneyMoves::kCardChange,
                       [](const DataLayer::MoneyRow& move) { return CardChangeFollowUp(move, true); });
    // Quiet changes are a kind of their own because a follow-up sees only the row, and the kind is
    // what tells it not to push.
    moves->SetFollowUp(MoneyMoves::kCardChangeQuiet,
                       [](const DataLayer::MoneyRow& move) { return CardChangeFollowUp(move, false); });
    moves->SetFollowUp(MoneyMoves::kCardTransfer, &CardTransferFollowUp);
    moves->SetFollowUp(MoneyMoves::kFundTransfer, &FundTransferFollowUp);
}
