// Statements of the GM commands: the hand export from a play-log database's
// game_log into game_velmar_log's step log.
#include <string>
#include <vector>

#include "DataLayer.h"
#include "helper.h"

bool DataLayer::QueryExportHands(const std::string& db, int game_type, int mids_length,
                                 std::vector<HandRow>* hands) {
    return ReadHands(Sprintf("SELECT `id`, `data` FROM `%s`.`game_log` WHERE `game_type` = %d and "
                             "length(`mids`) = %d and `contest` = 0;",
                             db.c_str(), game_type, mids_length),
                     "QueryExportHands", {"id", "data"}, hands);
}

int DataLayer::InsertHandSteps(const std::string& room_key, int dealer, const std::string& hold_cards,
                               const std::string& center_cards, const std::string& seat_steps) {
    // Built by concatenation: a hand's texts have no length bound of their own.
    const std::string sql =
        "insert into `game_velmar_log`.`texas_game_steps_log`(`room_key`,`dealer`,`hold_cards`,"
        "`center_cards`,`seat_steps`) values('" +
        EscapeString(room_key) + "', " + std::to_string(dealer) + ", '" + EscapeString(hold_cards) + "', '" +
        EscapeString(center_cards) + "', '" + EscapeString(seat_steps) + "');";
    return Exec(sql);
}
