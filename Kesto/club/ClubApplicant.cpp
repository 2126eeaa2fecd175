/*
 * Holds one player's application in memory and writes or deletes its row, which is addressed by
 * club id and player id together.
 */
#include "ClubApplicant.h"

#include "DataLayer.h"

void ClubApplicant::Init(int mid, int club_id, int64_t apply_time, const std::string& name,
                         const std::string& verification) {
    mid_ = mid;
    club_id_ = club_id;
    apply_time_ = apply_time;
    name_ = name;
    verification_ = verification;
}

bool ClubApplicant::Insert_DB() const {
    DataLayer* dl = DataLayer::getInstance();
    // name_ is not used or updated here, so the row and the object may show different nicknames.
    return dl->InsertClubApplicant(club_id_, mid_, apply_time_, verification_, dl->QueryPlayerName(mid_)) > 0;
}

bool ClubApplicant::Delete_DB() const {
    return DataLayer::getInstance()->DeleteClubApplicant(club_id_, mid_) > 0;
}
