// Statements of the journal of money moves: the arguments the money
// procedures journal a move with, and the look-ups of moves whose outcome a
// lost link left unknown.
#include <boost/algorithm/hex.hpp>
#include <iterator>

#include "DataLayer.h"
#include "helper.h"

namespace {

// The procedures' err of an attempt whose journal row was there already.
const int kVoidedBefore = 9;

const char kMoveColumns[] =
    "`event_id`,`kind`,`state`,`err`,`settled`,`mid`,`club_id`,`other_mid`,`amount`,`cards`,`after_a`,"
    "`after_b`,HEX(`note`) AS `note`";

void ReadMove(const brenlox2::IQueryResult& rows, std::size_t i, DataLayer::MoneyRow* move) {
    move->event_id = rows.GetItemString(i, "event_id");
    move->kind = static_cast<int>(rows.GetItemLong(i, "kind"));
    move->state = static_cast<int>(rows.GetItemLong(i, "state"));
    move->err = static_cast<int>(rows.GetItemLong(i, "err"));
    move->settled = rows.GetItemLong(i, "settled") != 0;
    move->mid = static_cast<int>(rows.GetItemLong(i, "mid"));
    move->club_id = static_cast<int>(rows.GetItemLong(i, "club_id"));
    move->other_mid = static_cast<int>(rows.GetItemLong(i, "other_mid"));
    move->amount = fund_type(rows.GetItemDouble(i, "amount"));
    move->cards = static_cast<int>(rows.GetItemLong(i, "cards"));
    move->after_a = fund_type(rows.GetItemDouble(i, "after_a"));
    move->after_b = fund_type(rows.GetItemDouble(i, "after_b"));
    // Bytes come back as hex: a cell is read as text up to its first NUL.
    const std::string hex = rows.GetItemString(i, "note");
    move->note.clear();
    boost::algorithm::unhex(hex.begin(), hex.end(), std::back_inserter(move->note));
}

}  // namespace

std::string DataLayer::MoveArgs(const MoneyRow& move) const {
    // The note is bytes: a hex literal carries them whatever the character set.
    std::string note;
    boost::algorithm::hex(move.note.begin(), move.note.end(), std::back_inserter(note));
    return Sprintf("'%s',%d,X'%s'", EscapeString(move.event_id).c_str(), move.kind, note.c_str());
}

void DataLayer::SetMoveOutcome(int err, MoneyRow* move) {
    move->err = err;
    if (err == kVoidedBefore) {
        move->state = MoneyRow::kVoid;
    } else {
        move->state = err == 0 ? MoneyRow::kApplied : MoneyRow::kRefused;
    }
}

DataLayer::Found DataLayer::QueryMoneyMove(const std::string& event_id, MoneyRow* row) {
    return ReadRow("QueryMoneyMove",
                   Sprintf("SELECT %s FROM `%s`.`money_move` WHERE `event_id` = '%s';", kMoveColumns,
                           GameDb(), EscapeString(event_id).c_str()),
                   [&](const brenlox2::IQueryResult& rows) { ReadMove(rows, 0, row); });
}

int DataLayer::VoidMoneyMove(const std::string& event_id) {
    // IGNORE: a row there already is the answer, not a failure.
    const int count = Exec(Sprintf("INSERT IGNORE INTO `%s`.`money_move`(`event_id`,`state`) VALUES('%s',3);",
                                   GameDb(), EscapeString(event_id).c_str()));
    return count < 0 ? -1 : count == 1 ? 1 : 0;
}

int DataLayer::SettleMoneyMove(const std::string& event_id) {
    const int count = Exec(Sprintf("UPDATE `%s`.`money_move` SET `settled` = 1 WHERE `event_id` = '%s';",
                                   GameDb(), EscapeString(event_id).c_str()));
    return count < 0 ? -1 : 0;
}

bool DataLayer::QueryUnsettledMoves(const std::string& after, int limit, std::vector<MoneyRow>* rows) {
    std::shared_ptr<brenlox2::IQueryResult> result =
        Query(Sprintf("SELECT %s FROM `%s`.`money_move` WHERE `settled` = 0 AND `state` = 1 AND "
                      "`event_id` > '%s' ORDER BY `event_id` LIMIT %d;",
                      kMoveColumns, GameDb(), EscapeString(after).c_str(), limit));
    if (!result) return false;
    rows->resize(result->RowCount());
    for (std::size_t i = 0; i < rows->size(); ++i) ReadMove(*result, i, &(*rows)[i]);
    return true;
}
