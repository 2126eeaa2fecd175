// Statements on the game database's shield_list rows.
#include "DataLayer.h"
#include "helper.h"

// Kept apart from QueryShieldedMids because OpenSession sends the same text as one of its parts.
std::string DataLayer::ShieldedMidsSql(int mid) const {
    return Sprintf("SELECT `shield_mid` FROM `%s`.`shield_list` where `mid` = %d and `status` = 1;", GameDb(),
                   mid);
}

bool DataLayer::QueryShieldedMids(int mid, std::vector<int>* shielded) {
    std::shared_ptr<brenlox2::IQueryResult> result = Query(ShieldedMidsSql(mid));
    if (!result) return false;
    for (std::size_t row = 0; row < result->RowCount(); ++row) {
        shielded->push_back(static_cast<int>(result->GetItemLong(row, "shield_mid")));
    }
    return true;
}

// REPLACE removes a row with the same unique key and inserts a new one. Lifting a shield can thus
// be a write of another status, since reads accept only status 1.
int DataLayer::ReplaceShield(int mid, int shield_mid, int status) {
    return Exec(Sprintf("REPLACE INTO `%s`.`shield_list`(`mid`,`shield_mid`, `status`) VALUES(%d, %d, %d);",
                        GameDb(), mid, shield_mid, status));
}
