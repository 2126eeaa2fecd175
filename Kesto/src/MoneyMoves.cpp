#include "MoneyMoves.h"

#include <glog/logging.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "RecordSupport.h"
#include "helper.h"

namespace {

// Rows looked up or completed in one turn of the housekeeping.
const std::size_t kBatch = 50;
const char kSeparator = '\x1f';

std::string Describe(const DataLayer::MoneyRow& move) {
    return "event_id:" + move.event_id + ",kind:" + std::to_string(move.kind) +
           ",mid:" + std::to_string(move.mid);
}

}  // namespace

DataLayer::MoneyRow MoneyMoves::NewMove(int kind, const std::string& note) {
    Row move;
    move.event_id = GenGuid();
    move.kind = kind;
    move.note = note;
    return move;
}

std::string MoneyMoves::Note(const std::vector<std::string>& fields) {
    std::string note;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) note += kSeparator;
        note += fields[i];
    }
    return note;
}

std::vector<std::string> MoneyMoves::NoteFields(const std::string& note) {
    std::vector<std::string> fields(1);
    for (char c : note) {
        if (c == kSeparator) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

bool MoneyMoves::ReadNote(const DataLayer::MoneyRow& move, std::size_t least, const char* follow_up,
                          std::vector<std::string>* fields) {
    *fields = NoteFields(move.note);
    if (fields->size() >= least) return true;
    LOG(ERROR) << "(ERROR) " << follow_up << "|note unreadable,event_id:" << move.event_id;
    return false;
}

void MoneyMoves::SetFollowUp(int kind, const FollowUp& follow_up) { follow_ups_[kind] = follow_up; }

void MoneyMoves::Settle(Row& move, DataLayer::Found found, const Answer& answer) {
    if (found == DataLayer::Found::kRow && move.state != Row::kUnknown) {
        if (move.state == Row::kApplied) Complete(move);
        if (answer) answer(move.state == Row::kVoid ? nullptr : &move);
        return;
    }
    if (found != DataLayer::Found::kFailed || !DataLayer::getInstance()->OutcomeUnknown()) {
        // The server refused the statement: it rolled back.
        if (answer) answer(nullptr);
        return;
    }
    scan_due_ = true;
    if (kept_.size() >= kept_limit_) {
        // Not answered: it may have applied. The journal scan completes it if it did.
        LOG(ERROR) << "(ERROR) MoneyMoves|outcome unknown, not kept (" << kept_.size()
                   << " kept already), no answer," << Describe(move);
        return;
    }
    LOG(INFO) << "(INFO) MoneyMoves|outcome unknown, kept until the database answers," << Describe(move);
    kept_[move.event_id] = KeptMove{move, answer};
}

int32_t MoneyMoves::SettleNow(Row& move, DataLayer::Found found,
                              const std::function<int32_t(const Row*)>& value_of,
                              const std::function<void(int32_t)>& late) {
    struct Owed {
        bool returned = false;
        int32_t value = kAnswerOwed;
    };
    auto owed = std::make_shared<Owed>();
    Settle(move, found, [owed, value_of, late](const Row* done) {
        const int32_t value = value_of(done);
        if (owed->returned) {
            late(value);
        } else {
            owed->value = value;
        }
    });
    owed->returned = true;
    return owed->value;
}

void MoneyMoves::Complete(const Row& move) {
    auto follow_up = follow_ups_.find(move.kind);
    if (follow_up == follow_ups_.end()) {
        LOG(ERROR) << "(ERROR) MoneyMoves|no follow-up for the kind," << Describe(move);
    } else if (!follow_up->second(move)) {
        // Its settled mark would end it unfinished: a task prize would stay
        // claimable.
        if (deferred_.count(move.event_id) == 0) {
            static brenlox2::LogThrottle throttle;
            LogBounded(throttle, "MoneyMoves",
                       "follow-up not done, left unsettled to be tried again," + Describe(move));
        }
        deferred_[move.event_id] = move;
        return;
    }
    deferred_.erase(move.event_id);
    if (DataLayer::getInstance()->SettleMoneyMove(move.event_id) != 0) {
        LOG(ERROR) << "(ERROR) MoneyMoves|settled mark not written, kept to write again," << Describe(move);
        settle_due_.insert(move.event_id);
    }
}

bool MoneyMoves::LookUp(const std::string& event_id) {
    DataLayer* dl = DataLayer::getInstance();
    Row row;
    const DataLayer::Found found = dl->QueryMoneyMove(event_id, &row);
    if (found == DataLayer::Found::kFailed) return false;
    if (found == DataLayer::Found::kNoRow) {
        // The void row fences off a statement of the attempt still alive: its
        // own journal row is refused and it rolls back. Our insert may also
        // wait on it and fail: then it is looked up again.
        const int voided = dl->VoidMoneyMove(event_id);
        if (voided < 0) return false;
        if (voided == 0) return true;  // its row came meanwhile: read next time
        row.event_id = event_id;
        row.state = Row::kVoid;
    }
    KeptMove kept = std::move(kept_[event_id]);
    kept_.erase(event_id);
    if (row.state == Row::kApplied && !row.settled) Complete(row);
    LOG(INFO) << "(INFO) MoneyMoves|outcome looked up, state:" << row.state << ",err:" << row.err << ","
              << Describe(kept.move);
    if (kept.answer) {
        // The answer goes on with the player's request (a club made, a
        // refund): under a request's statement limit, as the request was.
        const DataLayer::ForRequest request;
        kept.answer(row.state == Row::kApplied || row.state == Row::kRefused ? &row : nullptr);
    }
    return true;
}

bool MoneyMoves::ScanBatch() {
    std::vector<Row> rows;
    if (!DataLayer::getInstance()->QueryUnsettledMoves(scan_after_, static_cast<int>(kBatch), &rows))
        return false;
    for (const Row& row : rows) {
        // A kept move is completed by its look-up, which also answers.
        if (kept_.count(row.event_id) > 0 || settle_due_.count(row.event_id) > 0 ||
            deferred_.count(row.event_id) > 0)
            continue;
        LOG(INFO) << "(INFO) MoneyMoves|applied, not settled: completed from the journal," << Describe(row);
        Complete(row);
    }
    if (rows.size() < kBatch) {
        scan_due_ = false;
        scan_after_.clear();
    } else {
        scan_after_ = rows.back().event_id;
    }
    return true;
}

void MoneyMoves::OnLinkState(const std::string& link, bool up) {
    if (up) {
        links_up_.insert(link);
    } else {
        links_up_.erase(link);
    }
}

void MoneyMoves::Housekeeping() {
    if (links_up_.empty()) return;
    DataLayer* dl = DataLayer::getInstance();
    while (!settle_due_.empty()) {
        if (dl->SettleMoneyMove(*settle_due_.begin()) != 0) return;
        settle_due_.erase(settle_due_.begin());
    }
    // The ids first: an answer may keep a new move.
    std::vector<std::string> batch;
    for (auto it = kept_.begin(); it != kept_.end() && batch.size() < kBatch; ++it)
        batch.push_back(it->first);
    for (const std::string& event_id : batch) {
        if (!LookUp(event_id)) return;
    }
    std::vector<Row> again;
    for (auto it = deferred_.begin(); it != deferred_.end() && again.size() < kBatch; ++it)
        again.push_back(it->second);
    for (const Row& move : again) Complete(move);
    if (scan_due_) ScanBatch();
}

bool MoneyMoves::Defers(int mid) const {
    return std::any_of(
        deferred_.begin(), deferred_.end(),
        [mid](const std::pair<const std::string, Row>& entry) { return entry.second.mid == mid; });
}
