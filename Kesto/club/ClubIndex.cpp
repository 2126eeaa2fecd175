/*
 * Keeps reverse lookups from a player, name, league, visibility or type to club ids. Adding and
 * removing mirror each other: RemoveClub has to get the same keys AddClub was given, because it
 * looks entries up by those keys and does not search for the club id. Lookups return references
 * into the maps, so a caller must not hold one across a change.
 */
#include "ClubIndex.h"

namespace {
// A miss returns a reference to this, so it has to outlive the call.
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

void ClubIndex::AddClub(const ClubKeys& club) {
    // A plain count, unlike the sets: adding the same club twice would count it twice.
    ++created_[club.creater];
    named_[club.name].insert(club.club_id);
    if (club.league_id != 0) in_league_[club.league_id].insert(club.club_id);
    if (club.searchable) searchable_.insert(club.club_id);
    if (club.official) official_.insert(club.club_id);
}

void ClubIndex::RemoveClub(const ClubKeys& club) {
    auto it = created_.find(club.creater);
    if (it != created_.end() && --it->second <= 0) created_.erase(it);
    Drop(named_, club.name, club.club_id);
    // League 0 was never filed by AddClub, so Drop finds no key and returns.
    Drop(in_league_, club.league_id, club.club_id);
    searchable_.erase(club.club_id);
    official_.erase(club.club_id);
}

const ClubIndex::ClubIds& ClubIndex::ClubsOf(int mid) const { return Find(clubs_of_, mid); }

int ClubIndex::CreatedBy(int mid) const {
    auto it = created_.find(mid);
    return it == created_.end() ? 0 : it->second;
}

const ClubIndex::ClubIds& ClubIndex::Named(const std::string& name) const { return Find(named_, name); }

const ClubIndex::ClubIds& ClubIndex::InLeague(int league_id) const { return Find(in_league_, league_id); }
