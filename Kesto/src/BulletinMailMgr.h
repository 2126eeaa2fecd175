#pragma once
// The lobby's bulletin board: the notices meant for a player, listed in pages
// (1402 -> 1403) and read one at a time (1400 -> 1401), and the back end's new
// notices pushed to every online player (1404).
//
// Its own state: the ids of the players online at this hall (mirrored in the
// Redis set Online_Player), each player's latest list, and in Redis one
// read-flag hash per notice ("Bulletin:<id>", field = player id).
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DataLayer.h"
#include "RedisWrapper.h"
#include "game_client.pb.h"

class BulletinMailMgr {
public:
    typedef DataLayer::BulletinInfo BulletinInfo;

    // A read-flag hash lives 32 days from its creation.
    static const int32_t kReadFlagTtl = 2764800;
    // Notices on one page of the list.
    static const int kPageSize = 50;

    // Fills the online set from Redis (players online before a restart are
    // online again); always 0.
    int GetOnlinePlayid();
    void AddPlayerIds(int32_t playerid);
    // The same, its Redis command sent with the batch's others.
    void AddPlayerIds(int32_t playerid, CRedisWrapper::Batch* redis);
    void DeletePlayerIds(int32_t playerid);
    void DeletePlayerIds(int32_t playerid, CRedisWrapper::Batch* redis);
    // The same for many players, in one Redis command.
    void DeletePlayerIds(const std::vector<int>& players);
    void DeletePlayerIds(const std::vector<int>& players, CRedisWrapper::Batch* redis);

    void OnReqBulletinList(int32_t playerid, proto::CProtoReqBulletinList* msg);
    void OnReqBullentin(int32_t playerid, proto::CProtoReqBulletin* msg);
    void NewBulletinBroadcast(proto::CProtoNotifyBulletinInfo* msg);

    // The player's read flag; *failed (when given) tells a Redis failure,
    // which also gives false.
    bool CheckReadBulletin(int32_t playerid, int32_t bulletin_id, bool* failed = nullptr);
    // Whether the player has read every notice of his latest list (true for
    // none); false with *failed on a Redis failure.
    bool CheckReadAllBulletin(int32_t mid, bool* failed = nullptr);
    // The player's read flags of the notices, in one exchange, in their order.
    struct ReadFlag {
        bool read = false;
        bool failed = false;
        std::string why;  // of a failure
    };
    static std::vector<ReadFlag> ReadFlags(int32_t playerid, const std::vector<int32_t>& bulletin_ids);
    // Marks the notice read; false when Redis failed.
    bool SetBulletinRead(int32_t playerid, int32_t bulletin_id);

    // Whether a notice's country text names the player's country: no
    // pieces, a piece "World", or a piece equal to the country.
    static bool MeantFor(const std::string& notice_country, const std::string& country);
    // How a list of notices of these wire sizes goes into pages: the number
    // of notices on each page, at most kPageSize and within one frame.
    static std::vector<int> Pages(const std::vector<std::size_t>& sizes, std::size_t frame_limit);

private:
    static std::string ReadFlagKey(int32_t bulletin_id);
    static void LogReadFlagFailed(int32_t bulletin_id, const std::string& why);
    static void Fill(const BulletinInfo& info, bool read, proto::SubBulletinInfo* out);

    std::set<int32_t> player_ids_;
    // Each player's latest list, by notice id; dropped at his logout.
    std::map<int32_t, std::map<int32_t, BulletinInfo> > bulletin_info_list_;
};

extern BulletinMailMgr g_BulletinMailMgr;
