#pragma once
// The clubs held by the club manager found by their members, creator and
// name. Each held club reports here whatever of these it gains or loses, so
// that a question about one player or one name never walks every club held.
#include <boost/container/flat_set.hpp>
#include <cstddef>
#include <string>
#include <unordered_map>

class ClubIndex {
public:
    // Most players are in a club or two: a sorted vector, not a tree.
    using ClubIds = boost::container::flat_set<int>;

    void AddMember(int mid, int club_id);
    void RemoveMember(int mid, int club_id);
    void AddClub(int club_id, int creater, const std::string& name);
    void RemoveClub(int club_id, int creater, const std::string& name);

    // The player's clubs in ascending id; empty for a player in none.
    const ClubIds& ClubsOf(int mid) const;
    // How many clubs held the player created.
    int CreatedBy(int mid) const;
    // The clubs held of that name (compared byte for byte), in ascending id.
    const ClubIds& Named(const std::string& name) const;

private:
    std::unordered_map<int, ClubIds> clubs_of_;
    std::unordered_map<int, int> created_;
    std::unordered_map<std::string, ClubIds> named_;
};
