#pragma once
// Money moves whose outcome the hall must know before it answers. Every money
// procedure journals its move under a fresh event id in the transaction that
// moves the money; after the call the follow-ups of an applied move (log rows
// through the logger, pushes, relays) run once from the journal row and the
// row is marked settled. A call whose link broke after it was sent leaves the
// outcome unknown: the move is kept with the answer still owed, and looked up
// once the database answers again (applied: follow-ups and the answer; no row:
// the event id is voided so that a late statement of it applies nothing, and
// the failure is answered). Applied moves not settled (a restart, a move that
// could not be kept) are completed from the journal, in batches, without an
// answer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DataLayer.h"
#include "brenlox2/singleton.h"

class MoneyMoves : public Singleton<MoneyMoves, DefaultBuilder<MoneyMoves> > {
public:
    using Row = DataLayer::MoneyRow;
    // What an applied move of a kind does after its procedure, from its row;
    // true when done. False when it cannot be done now and nothing of it was
    // done: the move stays unsettled and is tried again at every
    // housekeeping (Defers).
    using FollowUp = std::function<bool(const Row& move)>;
    // The answer owed to the requester: the row of an applied or refused
    // move, or null when nothing was applied.
    using Answer = std::function<void(const Row* move)>;

    // The kinds of moves, each with its one follow-up.
    enum Kind {
        kCardChange = 1,   // diamonds of one player, pushed (note: log type, param)
        kCardChangeQuiet,  // the same without the push
        kCardTransfer,     // 1129 diamonds (note: sender, his type, his remainder)
        kFundTransfer,     // 1129 official-club fund (note: sender type, gm type, gm fund)
        kPayment,          // 2005 (note: the notice)
        kClubTransfer,     // 1207 between members or from an agent (note: see club_agents)
        kFundToCards,      // 1207 fund into diamonds (note: see club_agents)
        kTaskFund,         // a task prize of official-club fund (note: TaskPrize)
        kAgentFundChange,  // 1227 a signed agent-fund change
        kTaskCards,        // a task prize of diamonds (note: TaskPrize)
        kClubDismissal,    // 1212 (note: the creator, the club's name; cards: the funds kept)
        kMemberLeave,      // 1171 removal, 1181 exit (note: the reason; amount, after_a: the funds kept)
    };

    // Moves kept at once at most when no setting says otherwise.
    static const std::size_t kDefaultKeptLimit = 1000;

    MoneyMoves() = default;
    MoneyMoves(const MoneyMoves&) = delete;
    MoneyMoves& operator=(const MoneyMoves&) = delete;

    // A move of the kind under a fresh event id.
    static Row NewMove(int kind, const std::string& note);
    // A note of fields, read back by NoteFields.
    static std::string Note(const std::vector<std::string>& fields);
    static std::vector<std::string> NoteFields(const std::string& note);
    // The fields of a move's note, for its follow-up: false, with an ERROR
    // line naming the follow-up, when the note holds fewer than least.
    static bool ReadNote(const DataLayer::MoneyRow& move, std::size_t least, const char* follow_up,
                         std::vector<std::string>* fields);

    void SetFollowUp(int kind, const FollowUp& follow_up);
    void SetKeptLimit(std::size_t limit) { kept_limit_ = limit; }

    // After a money procedure's call (found, and the outcome the call wrote
    // into move): an applied move gets its follow-ups and is settled, and the
    // answer runs at once; a move whose outcome is unknown is kept and
    // answered once it is known.
    void Settle(Row& move, DataLayer::Found found, const Answer& answer);
    // Settle for a caller that answers by what it returns: value_of's value
    // of the outcome when it is known at once; else kAnswerOwed, and late
    // gets that value once the outcome is looked up (never, as with any
    // answer, for a move that could not be kept).
    static constexpr int32_t kAnswerOwed = INT32_MIN;
    int32_t SettleNow(Row& move, DataLayer::Found found, const std::function<int32_t(const Row*)>& value_of,
                      const std::function<void(int32_t)>& late);
    // A batch of the outstanding work: settled marks not written, kept moves
    // looked up, applied moves not settled completed. Runs from the hall's
    // housekeeping; does nothing while nothing is outstanding.
    void Housekeeping();

    // The gateway links: follow-ups and answers go through them, so nothing
    // is looked up or completed while none is up.
    void OnLinkState(const std::string& link, bool up);

    std::size_t Kept() const { return kept_.size(); }
    // True while the move is kept, its outcome not known yet.
    bool Keeps(const std::string& event_id) const { return kept_.count(event_id) > 0; }
    // True while the journal may hold applied moves whose follow-ups have not
    // run (after a start, or a move whose outcome was unknown): until the
    // scan has been through them, a state they move may be stale.
    bool ScanDue() const { return scan_due_; }
    // True while an applied move of the player waits for its follow-up to be
    // done: a state it moves is stale until then.
    bool Defers(int mid) const;

private:
    struct KeptMove {
        Row move;
        Answer answer;
    };

    // The follow-ups of an applied move, then its settled mark.
    void Complete(const Row& move);
    // One kept move looked up; false when the database did not answer.
    bool LookUp(const std::string& event_id);
    // One batch of applied moves not settled; false when the read failed.
    bool ScanBatch();

    std::map<int, FollowUp> follow_ups_;
    std::map<std::string, KeptMove> kept_;
    // Moves whose follow-ups ran but whose settled mark failed to be written.
    std::set<std::string> settle_due_;
    std::set<std::string> links_up_;
    std::size_t kept_limit_ = kDefaultKeptLimit;
    // Applied moves whose follow-ups could not be done yet, by event id.
    std::map<std::string, Row> deferred_;
    // The journal is scanned at start and after every unknown outcome.
    bool scan_due_ = true;
    std::string scan_after_;
};
