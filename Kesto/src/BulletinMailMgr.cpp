/*
 * Lists the notices meant for a player's country, opens a single one and marks it read, and pushes
 * a new one to the players online. Whether a notice was read is kept in Redis, in one hash per
 * notice with a field per player. The list last built for a player is kept in memory, and a notice
 * can be opened by its id only from there, so the list request has to come first. The set of
 * online players exists both in memory and in Redis; the one in memory decides who gets a push.
 */
#include "BulletinMailMgr.h"

#include <glog/logging.h>
#include <google/protobuf/io/coded_stream.h>

#include "GwConnector.h"
#include "RecordSupport.h"
#include "RedisWrapper.h"
#include "Replies.h"
#include "brenlox2/log_throttle.h"
#include "helper.h"

BulletinMailMgr g_BulletinMailMgr;

namespace {

// Room left in a page for its mid, cur_page and total_pages at their widest.
const std::size_t kPageHeadBytes = 3 * 11;

brenlox2::LogThrottle g_bulletin_log;

}  // namespace

// Names the hash of one notice. Its fields are player ids in decimal; "1" stands for read, "0" or
// no field for unread.
std::string BulletinMailMgr::ReadFlagKey(int32_t bulletin_id) {
    return Sprintf("%s:%d", CRedisWrapper::kKey_Bulletin_.c_str(), bulletin_id);
}

// Adds the members of the Redis set to those in memory and removes none. The result is 0 in either
// case, so a caller cannot tell a failed read from an empty set.
int BulletinMailMgr::GetOnlinePlayid() {
    // A missing set reads as empty; a failure is logged by the wrapper.
    std::vector<std::string> members;
    if (CRedisWrapper::getInstance()->smembers(CRedisWrapper::kKey_Online_, members) != kRedisOk) return 0;
    for (const std::string& m : members) player_ids_.insert(STOI(m));
    return 0;
}

void BulletinMailMgr::AddPlayerIds(int32_t playerid) {
    CRedisWrapper::Batch redis(*CRedisWrapper::getInstance());
    AddPlayerIds(playerid, &redis);
    redis.Run();
}

// The set in memory changes at once, the one in Redis only when the caller runs the batch. This
// form lets a caller send the change together with other commands.
void BulletinMailMgr::AddPlayerIds(int32_t playerid, CRedisWrapper::Batch* redis) {
    player_ids_.insert(playerid);
    redis->sadd(CRedisWrapper::kKey_Online_, {std::to_string(playerid)});
}

void BulletinMailMgr::DeletePlayerIds(int32_t playerid) { DeletePlayerIds(std::vector<int>{playerid}); }

void BulletinMailMgr::DeletePlayerIds(int32_t playerid, CRedisWrapper::Batch* redis) {
    DeletePlayerIds(std::vector<int>{playerid}, redis);
}

void BulletinMailMgr::DeletePlayerIds(const std::vector<int>& players) {
    CRedisWrapper::Batch redis(*CRedisWrapper::getInstance());
    DeletePlayerIds(players, &redis);
    redis.Run();
}

// Forgets the players' lists as well, so they must ask for the list again before opening a notice
// by id.
void BulletinMailMgr::DeletePlayerIds(const std::vector<int>& players, CRedisWrapper::Batch* redis) {
    std::vector<std::string> members;
    for (int mid : players) {
        bulletin_info_list_.erase(mid);
        // Only a player who was in the set is sent to Redis, and a repeated id counts once: for
        // {7, 7} the second erase returns 0.
        if (player_ids_.erase(mid) != 0) members.push_back(std::to_string(mid));
    }
    // SREM without a member is an error in Redis, so nothing is queued when none of the players
    // was in the set.
    if (!members.empty()) redis->srem(CRedisWrapper::kKey_Online_, members);
}

// Asks for all flags in one exchange instead of one per notice. The result has one entry per id in
// the order given, which callers rely on when they pair the two by index.
std::vector<BulletinMailMgr::ReadFlag> BulletinMailMgr::ReadFlags(int32_t playerid,
                                                                  const std::vector<int32_t>& bulletin_ids) {
    std::vector<ReadFlag> flags(bulletin_ids.size());
    if (bulletin_ids.empty()) return flags;
    // The raw commands tell a missing flag (nil) from a failure.
    const std::string field = std::to_string(playerid);
    std::vector<std::vector<std::string> > commands;
    commands.reserve(bulletin_ids.size());
    for (int32_t id : bulletin_ids) commands.push_back({"HGET", ReadFlagKey(id), field});
    std::vector<RedisReply> replies;
    std::string why;
    const bool exchanged =
        CRedisWrapper::getInstance()->GetRedisClient()->Pipeline(commands, replies, &why) == kRedisOk;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        // When the exchange itself failed, replies is not looked at and every flag is marked
        // failed with the same reason. An error reply to a single command fails only its own flag.
        if (!exchanged || replies[i].is_error()) {
            flags[i].failed = true;
            flags[i].why = exchanged ? replies[i].as_string() : why;
            continue;
        }
        // A nil reply is not a string and so counts as unread, not as a failure; so does "0",
        // which NewBulletinBroadcast writes.
        flags[i].read = replies[i].is_string() && STOI(replies[i].as_string()) != 0;
    }
    return flags;
}

void BulletinMailMgr::LogReadFlagFailed(int32_t bulletin_id, const std::string& why) {
    LogBounded(g_bulletin_log, "CheckReadBulletin",
               "hget failed,bulletin_id:" + std::to_string(bulletin_id) + "," + why);
}

// Returns false for a failure as well as for an unread notice: only a caller that passes failed
// can tell them apart.
bool BulletinMailMgr::CheckReadBulletin(int32_t playerid, int32_t bulletin_id, bool* failed) {
    const ReadFlag flag = ReadFlags(playerid, {bulletin_id})[0];
    if (failed != nullptr) *failed = flag.failed;
    if (flag.failed) LogReadFlagFailed(bulletin_id, flag.why);
    return flag.read;
}

bool BulletinMailMgr::CheckReadAllBulletin(int32_t mid, bool* failed) {
    if (failed != nullptr) *failed = false;
    auto list = bulletin_info_list_.find(mid);
    // A player without a list has nothing that could be unread.
    if (list == bulletin_info_list_.end()) return true;
    std::vector<int32_t> ids;
    for (const auto& entry : list->second) ids.push_back(entry.first);
    const std::vector<ReadFlag> flags = ReadFlags(mid, ids);
    // As asked one by one: the first failure or unread notice answers.
    for (std::size_t i = 0; i < flags.size(); ++i) {
        // A failure behind an unread notice is not reported. If the first flag is read, the second
        // unread and the third failed, the answer is false and failed stays false.
        if (flags[i].failed) {
            LogReadFlagFailed(ids[i], flags[i].why);
            if (failed != nullptr) *failed = true;
            return false;
        }
        if (!flags[i].read) return false;
    }
    return true;
}

bool BulletinMailMgr::SetBulletinRead(int32_t playerid, int32_t bulletin_id) {
    CRedisWrapper* redis = CRedisWrapper::getInstance();
    const std::string key = ReadFlagKey(bulletin_id);
    // Has to be asked before HSET, which creates the hash. The time to live is set only when the
    // hash was new, so later readers do not prolong it.
    bool existed = false;
    if (redis->exists({key}, existed) != kRedisOk) return false;
    if (redis->hset(key, std::to_string(playerid), "1") != kRedisOk) return false;
    if (!existed && redis->Expire(key, kReadFlagTtl) != kRedisOk) return false;
    return true;
}

// A list that splits into no pieces is for everyone. Otherwise one whole piece must equal the
// country or "World": "US,SG" reaches a player of "SG" but not one of "S".
bool BulletinMailMgr::MeantFor(const std::string& notice_country, const std::string& country) {
    std::vector<std::string> pieces;
    SPLITSTR(notice_country, pieces, ',');
    if (pieces.empty()) return true;
    for (const std::string& piece : pieces) {
        if (piece == "World" || piece == country) return true;
    }
    return false;
}

// Fills pages in order and starts a new one when the next notice would not fit. With a limit of
// 1000 and sizes 400, 500 and 300 the first page grows from 33 to 433 and 933; 300 more would make
// 1233, so the result is {2, 1}, provided kPageSize allows two to a page.
std::vector<int> BulletinMailMgr::Pages(const std::vector<std::size_t>& sizes, std::size_t frame_limit) {
    std::vector<int> pages;
    std::size_t bytes = kPageHeadBytes;
    int count = 0;
    for (std::size_t size : sizes) {
        // The check for count > 0 keeps a notice larger than a page from producing an empty page
        // before it; it gets a page of its own.
        if (count == kPageSize || (count > 0 && bytes + size > frame_limit)) {
            pages.push_back(count);
            bytes = kPageHeadBytes;
            count = 0;
        }
        bytes += size;
        ++count;
    }
    if (count > 0) pages.push_back(count);
    return pages;
}

void BulletinMailMgr::Fill(const BulletinInfo& info, bool read, proto::SubBulletinInfo* out) {
    out->set_bulletin_id(info.bulletin_id);
    out->set_bulletin_title(info.bulletin_title);
    out->set_bulletin_message(info.bulletin_message);
    out->set_bulletin_title_tc(info.bulletin_title_hk);
    out->set_bulletin_message_tc(info.bulletin_message_hk);
    out->set_bulletin_title_en(info.bulletin_title_en);
    out->set_bulletin_message_en(info.bulletin_message_en);
    out->set_read_flag(read);
}

// Everything is read and measured before the first page is sent, because each page states the
// total number of pages and an error must not follow half a list.
void BulletinMailMgr::OnReqBulletinList(int32_t playerid, proto::CProtoReqBulletinList* /*msg*/) {
    using google::protobuf::io::CodedOutputStream;
    std::string country;
    if (CRedisWrapper::getInstance()->find_user_country(playerid, country) != kRedisOk) {
        Replies::SendErrorToClient(playerid, proto::ERROR_SERVER_REDIS_ERROR, "RspBulletinList");
        return;
    }
    std::vector<BulletinInfo> rows;
    if (!DataLayer::getInstance()->QueryBulletinList(country, &rows)) {
        Replies::SendErrorToClient(playerid, proto::ERROR_PHP_DB_ERROR, "RspBulletinList");
        return;
    }

    // The pattern only narrows the rows; the notice's own list decides.
    const std::size_t limit = Replies::ClientBodyLimit();
    std::vector<proto::SubBulletinInfo> items;
    std::vector<std::size_t> sizes;
    std::map<int32_t, BulletinInfo> listed;
    std::vector<const BulletinInfo*> meant;
    std::vector<int32_t> ids;
    for (const BulletinInfo& row : rows) {
        if (!MeantFor(row.country, country)) continue;
        // Points into rows, which must not change from here on. meant and ids grow together, so an
        // index into one fits the other and the flags.
        meant.push_back(&row);
        ids.push_back(row.bulletin_id);
    }
    const std::vector<ReadFlag> flags = ReadFlags(playerid, ids);
    for (std::size_t i = 0; i < meant.size(); ++i) {
        const BulletinInfo& row = *meant[i];
        // One failed flag fails the whole request. The player's earlier list is still in place
        // then, as it is replaced only further down.
        if (flags[i].failed) {
            LogReadFlagFailed(row.bulletin_id, flags[i].why);
            Replies::SendErrorToClient(playerid, proto::ERROR_SERVER_REDIS_ERROR, "RspBulletinList");
            return;
        }
        const bool read = flags[i].read;
        proto::SubBulletinInfo item;
        Fill(row, read, &item);
        const std::size_t bytes = item.ByteSizeLong();
        // What the notice takes up inside the page: a tag byte, the length and the body. A body of
        // 300 bytes needs two bytes for its length and counts as 303.
        const std::size_t size = 1 + CodedOutputStream::VarintSize64(bytes) + bytes;
        // Such a notice would not fit even alone on a page. It is left out of the remembered list
        // too, so it cannot be opened by its id either.
        if (size + kPageHeadBytes > limit) {
            LogBounded(
                g_bulletin_log, "OnReqBulletinList",
                "notice too large for a frame, not listed,bulletin_id:" + std::to_string(row.bulletin_id));
            continue;
        }
        listed[row.bulletin_id] = row;
        items.push_back(std::move(item));
        sizes.push_back(size);
    }
    // Replaces the earlier list as a whole, also with an empty one: a notice that is no longer
    // listed can no longer be opened by id.
    bulletin_info_list_[playerid] = std::move(listed);

    const std::vector<int> pages = Pages(sizes, limit);
    proto::CProtoRspBulletinList page;
    page.set_mid(playerid);
    page.set_total_pages(static_cast<int32_t>(pages.size()));
    // A player without notices still gets an answer, marked as page 0 of 0.
    if (pages.empty()) {
        page.set_cur_page(0);
        Replies::SendToClient(proto::RspBulletinList, playerid, &page);
        return;
    }
    // Runs on across the pages. The counts in pages add up to the number of items, so it ends
    // exactly at the last one.
    std::size_t next = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        page.clear_bulletin_list();
        for (int i = 0; i < pages[p]; ++i) *page.add_bulletin_list() = items[next++];
        page.set_cur_page(static_cast<int32_t>(p + 1));
        Replies::SendToClient(proto::RspBulletinList, playerid, &page);
    }
}

// A non-zero id opens a notice of the player's list, 0 the newest notice there is. An id not in
// the list gets no answer, nor does 0 when there is no notice or the newest is not meant for the
// player's country.
void BulletinMailMgr::OnReqBullentin(int32_t playerid, proto::CProtoReqBulletin* msg) {
    int32_t id = msg->bulletin_id();
    BulletinInfo info;
    if (id != 0) {
        // Only a notice of this player's own latest list.
        const BulletinInfo* cached = nullptr;
        auto list = bulletin_info_list_.find(playerid);
        if (list != bulletin_info_list_.end()) {
            auto it = list->second.find(id);
            if (it != list->second.end()) cached = &it->second;
        }
        if (cached == nullptr) {
            LogBounded(g_bulletin_log, "OnReqBullentin", " not find bulletin_id:" + std::to_string(id));
            return;
        }
        info = *cached;
    } else {
        const DataLayer::Found found = DataLayer::getInstance()->QueryNewestBulletin(&info);
        if (found == DataLayer::Found::kFailed) {
            Replies::SendErrorToClient(playerid, proto::ERROR_PHP_DB_ERROR, "RspBulletin");
            return;
        }
        if (found == DataLayer::Found::kNoRow) return;
        std::string country;
        if (CRedisWrapper::getInstance()->find_user_country(playerid, country) != kRedisOk) {
            Replies::SendErrorToClient(playerid, proto::ERROR_SERVER_REDIS_ERROR, "RspBulletin");
            return;
        }
        if (!MeantFor(info.country, country)) return;
        // The request carried 0; the flag calls and the log below need the id of the notice found.
        id = info.bulletin_id;
    }

    bool failed = false;
    const bool read = CheckReadBulletin(playerid, id, &failed);
    // The flag is written only if the notice was still unread. This must precede the check of all
    // notices, which would otherwise find the one being opened unread.
    if (failed || (!read && !SetBulletinRead(playerid, id))) {
        Replies::SendErrorToClient(playerid, proto::ERROR_SERVER_REDIS_ERROR, "RspBulletin");
        return;
    }
    const bool all_read = CheckReadAllBulletin(playerid, &failed);
    if (failed) {
        Replies::SendErrorToClient(playerid, proto::ERROR_SERVER_REDIS_ERROR, "RspBulletin");
        return;
    }

    proto::CProtoRspBulletin rsp;
    rsp.set_mid(playerid);
    // The read flag is true whatever it was before, since the notice has been marked by now.
    Fill(info, true, rsp.mutable_bulletin());
    rsp.set_all_read(all_read);
    if (!Replies::FitsClientFrame(rsp)) {
        // The texts cannot go in one frame: the notice goes without them.
        LogBounded(g_bulletin_log, "OnReqBullentin",
                   "notice too large for a frame,bulletin_id:" + std::to_string(id));
        // Only the notice is cut down to its id and read flag. The player and all_read stay in the
        // answer, so the client can still update its marks.
        proto::SubBulletinInfo* bulletin = rsp.mutable_bulletin();
        bulletin->Clear();
        bulletin->set_bulletin_id(id);
        bulletin->set_read_flag(true);
    }
    Replies::SendToClient(proto::RspBulletin, playerid, &rsp);
}

void BulletinMailMgr::NewBulletinBroadcast(proto::CProtoNotifyBulletinInfo* msg) {
    CRedisWrapper* redis = CRedisWrapper::getInstance();
    const std::string key = ReadFlagKey(msg->bulletin_id());
    // Asked before the hash is written, as in SetBulletinRead: a hash that already exists keeps
    // the time it has left.
    bool existed = false;
    if (redis->exists({key}, existed) != kRedisOk) {
        LogBounded(g_bulletin_log, "NewBulletinBroadcast",
                   "redis failed, notice not pushed,bulletin_id:" + std::to_string(msg->bulletin_id()));
        return;
    }
    std::vector<std::pair<std::string, std::string> > flags;
    msg->set_read_flag(false);
    msg->set_all_read(false);
    bool fits = true;
    for (int32_t id : player_ids_) {
        // The flag is noted before the size is checked, so a player the notice could not be pushed
        // to still has it as unread.
        flags.emplace_back(std::to_string(id), "0");
        msg->set_mid(id);
        // Checked for each player, as the width of the encoded mid changes the size of the
        // message.
        if (!Replies::FitsClientFrame(*msg)) {
            fits = false;
            continue;
        }
        Replies::SendToClient(proto::NotifyBulletinInfo, id, msg);
    }
    if (!fits)
        LogBounded(
            g_bulletin_log, "NewBulletinBroadcast",
            "notice too large for a frame, not pushed,bulletin_id:" + std::to_string(msg->bulletin_id()));
    // HMSET needs at least one field. With nobody online this entry makes the hash exist, so that
    // it gets its time to live here.
    if (flags.empty()) flags.emplace_back("0", "1");
    bool ok = false;
    // One write for all players. For a notice that already has flags, those of the players online
    // go back to "0" and the others stay.
    redis->hmset(key, flags, ok);
    if (!existed) redis->Expire(key, kReadFlagTtl);
}
