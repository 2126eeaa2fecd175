#include "ShieldSets.h"

#include <glog/logging.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DataLayer.h"
#include "RedisWrapper.h"
#include "game_client.pb.h"

int ShieldSets::InitPlayerBlackLlist(int mid) {
    std::vector<int> shielded;
    if (!DataLayer::getInstance()->QueryShieldedMids(mid, &shielded)) {
        LOG(ERROR) << "(ERROR) InitPlayerBlackLlist|black_list not have any value";
        return -1;
    }
    return InitPlayerBlackLlist(mid, shielded);
}

int ShieldSets::InitPlayerBlackLlist(int mid, const std::vector<int>& shielded) {
    if (shielded.empty()) return 0;
    std::vector<std::string> members;
    members.reserve(shielded.size());
    for (int target : shielded) members.push_back(std::to_string(target));
    bool all_added = false;
    if (CRedisWrapper::getInstance()->sadd(CRedisWrapper::player_black_key(mid), members, all_added) !=
        kRedisOk) {
        return -1;
    }
    return all_added ? 0 : -1;
}

int ShieldSets::DelPlayerBlackList(int mid) {
    DelPlayerBlackLists({mid});
    return 0;
}

void ShieldSets::DelPlayerBlackList(int mid, CRedisWrapper::Batch* redis) {
    DelPlayerBlackLists({mid}, redis);
}

void ShieldSets::DelPlayerBlackLists(const std::vector<int>& mids) {
    CRedisWrapper::Batch redis(*CRedisWrapper::getInstance());
    DelPlayerBlackLists(mids, &redis);
    redis.Run();
}

void ShieldSets::DelPlayerBlackLists(const std::vector<int>& mids, CRedisWrapper::Batch* redis) {
    // The keys are named, never searched for: KEYS would walk every key of
    // the server. Most players shield nobody: a key missing is no failure.
    const std::size_t kBatch = 500;
    for (std::size_t from = 0; from < mids.size(); from += kBatch) {
        std::vector<std::string> keys;
        for (std::size_t i = from; i < mids.size() && i < from + kBatch; ++i) {
            keys.push_back(CRedisWrapper::player_black_key(mids[i]));
        }
        redis->del(keys);
    }
}

namespace {

enum class Shielded { kYes, kNo, kUnknown };

Shielded ShieldState(int mid, int target) {
    bool member = false;
    if (CRedisWrapper::getInstance()->sismember(CRedisWrapper::player_black_key(mid), std::to_string(target),
                                                member) != kRedisOk) {
        return Shielded::kUnknown;
    }
    return member ? Shielded::kYes : Shielded::kNo;
}

// Adds the member to the set (or removes it); true when Redis made exactly
// that change.
bool ChangeMember(int mid, int target, bool add) {
    CRedisWrapper* redis = CRedisWrapper::getInstance();
    const std::string key = CRedisWrapper::player_black_key(mid);
    const std::string member = std::to_string(target);
    bool changed = false;
    const int32_t rc = add ? redis->sadd(key, member, changed) : redis->srem(key, member, changed);
    return rc == kRedisOk && changed;
}

// Shields (status 1) or lifts (status 0): Redis first, then the row. A row
// that cannot be written takes the Redis change back, so the set never holds
// what MySQL does not.
int ChangeShield(int mid, int target, int status) {
    const bool shield = status == 1;
    switch (ShieldState(mid, target)) {
        case Shielded::kUnknown:
            return -1;
        case Shielded::kYes:
            if (shield) return proto::ERROR_ALREADY_IN_BLACK_LIST;
            break;
        case Shielded::kNo:
            if (!shield) return proto::ERROR_NOT_IN_BLACK_LIST;
            break;
    }
    if (!ChangeMember(mid, target, shield)) return -1;
    if (DataLayer::getInstance()->ReplaceShield(mid, target, status) >= 1) return 0;
    if (!ChangeMember(mid, target, !shield)) {
        LOG(ERROR) << "(ERROR) ChangeShield|mid:" << mid << ",target_mid:" << target << ",status:" << status
                   << ",the row was not written and Redis could not be put back: the set differs from MySQL "
                      "until the player logs out";
    }
    return -1;
}

}  // namespace

bool ShieldSets::CheckPlayerinBlackList(int mid, int targter_mid) {
    return ShieldState(mid, targter_mid) == Shielded::kYes;
}

std::vector<int> ShieldSets::PlayersNotShielding(const std::vector<int>& mids, int targter_mid) {
    // Sets asked per exchange: a bound on what one exchange holds, not on
    // the players.
    const std::size_t kBatch = 1000;
    const std::string target = std::to_string(targter_mid);
    std::vector<int> listeners;
    for (std::size_t from = 0; from < mids.size(); from += kBatch) {
        const std::size_t to = std::min(mids.size(), from + kBatch);
        std::vector<std::string> keys;
        for (std::size_t i = from; i < to; ++i) keys.push_back(CRedisWrapper::player_black_key(mids[i]));
        // A set that cannot be asked counts as no shield, as with one player.
        std::vector<bool> shielded;
        CRedisWrapper::getInstance()->sismember_each(keys, target, shielded);
        for (std::size_t i = from; i < to; ++i) {
            if (!shielded[i - from]) listeners.push_back(mids[i]);
        }
    }
    return listeners;
}

int ShieldSets::AddBlackList(int mid, int targter_mid) { return ChangeShield(mid, targter_mid, 1); }

int ShieldSets::UnBlackLIist(int mid, int targter_mid) { return ChangeShield(mid, targter_mid, 0); }
