// Statements of the activities: the day of a player's last paid share.
#include "DataLayer.h"
#include "helper.h"

DataLayer::Found DataLayer::QueryShareDayDiff(int mid, int64_t* days) {
    return ReadLong(Sprintf("SELECT DATEDIFF(CURDATE(),DATE(FROM_UNIXTIME(`last_share`))) AS date_diff FROM "
                            "`%s`.`user` WHERE `Id` = %d;",
                            GameDb(), mid),
                    "date_diff", days);
}

int DataLayer::StampShare(int mid) {
    return Exec(
        Sprintf("UPDATE `%s`.`user` SET `last_share` = UNIX_TIMESTAMP() WHERE `Id` = %d;", GameDb(), mid));
}
