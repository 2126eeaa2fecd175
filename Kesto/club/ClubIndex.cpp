#include "ClubIndex.h"

namespace {
const ClubIndex::ClubIds kNone;

// Takes the id out of the key's set; a key left without ids goes.
template <class Map, class Key>
void Drop(Map& map, const Key& key, int club_id) {
    auto it = map.find(key);
    if (it == map.end()) return;
    it->second.erase(club_id);
    if (it->second.empty()) map.erase(it);
}

template <class Map, class Key>
const ClubIndex::ClubIds& Find(const Map& map, const Key& key) {
    auto it = map.find(key);
    return it == map.end() ? kNone : it->second;
}
}  // namespace

void ClubIndex::AddMember(int mid, int club_id) { clubs_of_[mid].insert(club_id); }

void ClubIndex::RemoveMember(int mid, int club_id) { Drop(clubs_of_, mid, club_id); }

void ClubIndex::AddClub(int club_id, int creater, const std::string& name) {
    ++created_[creater];
    named_[name].insert(club_id);
}

void ClubIndex::RemoveClub(int club_id, int creater, const std::string& name) {
    auto it = created_.find(creater);
    if (it != created_.end() && --it->second <= 0) created_.erase(it);
    Drop(named_, name, club_id);
}

const ClubIndex::ClubIds& ClubIndex::ClubsOf(int mid) const { return Find(clubs_of_, mid); }

int ClubIndex::CreatedBy(int mid) const {
    auto it = created_.find(mid);
    return it == created_.end() ? 0 : it->second;
}

const ClubIndex::ClubIds& ClubIndex::Named(const std::string& name) const { return Find(named_, name); }
