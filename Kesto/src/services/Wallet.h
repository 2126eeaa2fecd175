#pragma once
// Every change the hall makes to a player's diamonds or official-club fund:
// one call of a journalled money procedure, then (once applied) its
// card_log, gold_log and transfer rows and its pushes, run by MoneyMoves from
// the journal row.
#include <functional>
#include <string>

#include "decimal_double.h"

class MoneyMoves;

class Wallet {
public:
    Wallet() = delete;

    // Changes a player's diamonds through the ChangeCard procedure; true when
    // it applied the change. card_count gets the balance the procedure
    // reported (0 when the call failed); an applied change is written to
    // card_log (type: a Tracer::emCardLogType) and pushed to the player (13).
    static bool ChangeCardCount(int mid, int delta, int& card_count, int type, const std::string& param);
    // The outcome of a diamond change once it is known.
    enum class CardChange { kApplied, kRefused, kFailed };
    // Called with the outcome and, when applied, the balance after it.
    using CardChangeDone = std::function<void(CardChange outcome, int balance)>;
    // The same change for a caller that answers on its outcome: done runs at
    // once, or, when the outcome is unknown, once the move has been looked up.
    static void ChangeCardCount(int mid, int delta, int type, const std::string& param, bool push,
                                const CardChangeDone& done);
    // Pushes the player's diamonds (13).
    static void SyncCardCount(int mid, int card_count);
    // Gives diamonds to the target (count > 0) or takes them back (count < 0)
    // for a sender with the transfer right; done gets 0, -1 (refused: the
    // target holds too few or has no row), -2 (no right) or -101 (a statement
    // failed), later when the move's outcome has to be looked up first.
    static void TransferCard(int mid, int target_mid, int count, int src_remain,
                             const std::function<void(int)>& done);
    // Moves official-club fund from the sender to the target (amount > 0) or
    // back (amount < 0): a GM creates or removes it, an agent moves his own.
    // done gets 0, -73, -87, -101 or -251 (later when the move's outcome has
    // to be looked up first); both funds change or neither.
    static void TransferFund(int src_mid, int target_mid, fund_type amount, int gm_type, int op_user,
                             const std::function<void(int)>& done);
    // The follow-ups of the moves above: the card change (pushed or quiet),
    // the card transfer and the fund transfer.
    static void InstallFollowUps(MoneyMoves* moves);
};
