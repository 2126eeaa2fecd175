#pragma once
// The clubs each player is a member of. The club manager's held clubs report
// every member they gain or lose here, so that a player's clubs are found
// without a walk over every club held.
#include <boost/container/flat_set.hpp>
#include <cstddef>
#include <unordered_map>

class MemberIndex {
public:
    // Most players are in a club or two: a sorted vector, not a tree.
    using ClubIds = boost::container::flat_set<int>;

    void Add(int mid, int club_id);
    void Remove(int mid, int club_id);
    // The player's clubs in ascending id; empty for a player in none.
    const ClubIds& ClubsOf(int mid) const;
    std::size_t Players() const { return clubs_of_.size(); }

private:
    std::unordered_map<int, ClubIds> clubs_of_;
};
