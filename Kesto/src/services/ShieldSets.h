#pragma once
#include <vector>

#include "RedisWrapper.h"

// A player's shields are rows of MySQL and, while he is online, members of a
// Redis set (CRedisWrapper::player_black_key) that answers every test.
class ShieldSets {
public:
    ShieldSets() = delete;

    // Loads the rows into the player's set at login: 0, or -1 when the query
    // failed or Redis did not add every row (members already there count).
    static int InitPlayerBlackLlist(int mid);
    // The same with the rows already read (the login reads them with its
    // other statements).
    static int InitPlayerBlackLlist(int mid, const std::vector<int>& shielded);
    // Drops the player's set at logout; always 0.
    static int DelPlayerBlackList(int mid);
    // The same, its command sent with the batch's others.
    static void DelPlayerBlackList(int mid, CRedisWrapper::Batch* redis);
    // The same for many players, in a few commands of one exchange.
    static void DelPlayerBlackLists(const std::vector<int>& mids);
    static void DelPlayerBlackLists(const std::vector<int>& mids, CRedisWrapper::Batch* redis);
    // Whether mid has shielded targter_mid; false while mid is offline, and
    // when Redis fails.
    static bool CheckPlayerinBlackList(int mid, int targter_mid);
    // The players of mids, in order, who have not shielded targter_mid, each
    // answered as CheckPlayerinBlackList answers, in a few Redis exchanges
    // instead of one per player.
    static std::vector<int> PlayersNotShielding(const std::vector<int>& mids, int targter_mid);
    // Shields or lifts in Redis and MySQL alike: 0; -257 (already shielded)
    // or -256 (not shielded); -1 when either failed, both then left as they
    // were.
    static int AddBlackList(int mid, int targter_mid);
    static int UnBlackLIist(int mid, int targter_mid);
};
