// Statements of club creation and of the club-information requests.
#include "DataLayer.h"
#include "helper.h"

int DataLayer::UpdateClubImage(int club_id, const std::string& img) {
    return Exec(Sprintf("UPDATE `%s`.`club` SET `club_img` = '%s' WHERE `club_id` = %d;", GameDb(),
                        EscapeString(img).c_str(), club_id));
}

int DataLayer::DeleteClub(int club_id) {
    return Exec(Sprintf("DELETE FROM `%s`.`club` WHERE `club_id` = %d;", GameDb(), club_id));
}
