#include "MemberIndex.h"

void MemberIndex::Add(int mid, int club_id) { clubs_of_[mid].insert(club_id); }

void MemberIndex::Remove(int mid, int club_id) {
    auto it = clubs_of_.find(mid);
    if (it == clubs_of_.end()) return;
    it->second.erase(club_id);
    // A player who left his last club holds no entry.
    if (it->second.empty()) clubs_of_.erase(it);
}

const MemberIndex::ClubIds& MemberIndex::ClubsOf(int mid) const {
    static const ClubIds kNone;
    auto it = clubs_of_.find(mid);
    return it == clubs_of_.end() ? kNone : it->second;
}
