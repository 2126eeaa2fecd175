#pragma once
// The clubs held by the club manager found by their members, creator, name,
// league, visibility and type. Each held club reports here whatever of these
// it gains or loses, so that a question about one player, one name or one
// league never walks every club held.
#include <boost/container/flat_set.hpp>
#include <cstddef>
#include <set>
#include <string>
#include <unordered_map>

class ClubIndex {
public:
    // Most players are in a club or two: a sorted vector, not a tree.
    using ClubIds = boost::container::flat_set<int>;

    // What a club is found by, besides its members.
    struct ClubKeys {
        int club_id = 0;
        int creater = 0;
        std::string name;
        int league_id = 0;
        bool searchable = false;  // shown to players who are not members
        bool official = false;
    };

    void AddMember(int mid, int club_id);
    void RemoveMember(int mid, int club_id);
    void AddClub(const ClubKeys& club);
    void RemoveClub(const ClubKeys& club);

    // The player's clubs in ascending id; empty for a player in none.
    const ClubIds& ClubsOf(int mid) const;
    // How many clubs held the player created.
    int CreatedBy(int mid) const;
    // The clubs held of that name (compared byte for byte), in ascending id.
    const ClubIds& Named(const std::string& name) const;
    // The clubs held that name the league, in ascending id (none for 0).
    const ClubIds& InLeague(int league_id) const;
    // Every club held that anyone may find, and every official club, in
    // ascending id: sets that can hold every club, so trees.
    const std::set<int>& Searchable() const { return searchable_; }
    const std::set<int>& Official() const { return official_; }

private:
    std::unordered_map<int, ClubIds> clubs_of_;
    std::unordered_map<int, int> created_;
    std::unordered_map<std::string, ClubIds> named_;
    std::unordered_map<int, ClubIds> in_league_;
    std::set<int> searchable_;
    std::set<int> official_;
};
