// Share codes and collections. A hand's share code is its game_log id; a
// player's collection pairs him with the ids of the hands he keeps, in the
// log database of a play type.
#include <glog/logging.h>

#include "CommandRegistry.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "RecordSupport.h"
#include "StoredRecords.h"
#include "trans.h"

// Answers four client requests about sharing and collecting hands. A share code is the requested
// hand id handed straight back without a lookup; whether the hand exists shows later, when the
// replay request reads its row and parses the stored brief. Collecting and dropping change a
// player's entries in the log database chosen by the request's game id, and the list request reads
// them back from there, while share codes are searched in log_db_.
void RegisterSharingCommands(CommandRegistry& r) {
    r.Add(proto::ReqShareBtn, &HallEngine::OnGetShareCode, kFromClients);                         // 1107
    r.AddReadOnly(proto::ReqShareReplay, &HallEngine::OnGetVideoByShareCode, kFromClients);       // 1105
    r.Add(proto::ReqCollection, &HallEngine::OnReqCollection, kFromClients);                      // 1379
    r.AddReadOnly(proto::ReqMyCollectionList, &HallEngine::OnReqMyCollectionList, kFromClients);  // 1381
}

namespace {

// Clients send these values in m_type, so renumbering them would change what their requests do.
enum CollectionChange { kCollect = 1, kDrop = 2 };

// Names the row in the line ParseStored logs when a brief does not parse, for instance
// game_log.brief,id:42.
std::string BriefName(int64_t id) { return "game_log.brief,id:" + std::to_string(id); }

}  // namespace

void HallEngine::OnGetShareCode(int src_seesion, proto::CProtoReqShareBtn* msg) {
    proto::CProtoRspShareBtn rsp;
    rsp.set_m_errorid(proto::ERROR_OK);
    rsp.set_m_shareid(msg->m_videoid());
    // The id is the client's own text, so the finished reply is measured before it goes out, and
    // the log line gets the id's size instead of the id.
    if (!Replies::FitsClientFrame(rsp)) {
        // No hand has an id that long.
        static brenlox2::LogThrottle throttle;
        LogBounded(throttle, "OnGetShareCode",
                   "video id too long,bytes:" + std::to_string(msg->m_videoid().size()));
        // The id has to go before the send, since it is what made the reply too big.
        rsp.clear_m_shareid();
        rsp.set_m_errorid(proto::ERROR_VIDEOID_NOT_EXIST);
    }
    SendToClient(proto::RspShareBtn, src_seesion, &rsp);
}

void HallEngine::OnGetVideoByShareCode(int src_seesion, proto::CProtoReqShareReplay* msg) {
    const char* op = "OnGetVideoByShareCode";
    // Leading digits are enough: "123abc" looks up hand 123. Text that starts with no number, or
    // with one too large for 64 bits, gives 0.
    const int64_t id = LeadingId(msg->m_shareid());
    proto::CProtoRspShareReplay rsp;
    // m_errorId is a found flag: 0 until the hand is found and readable.
    rsp.set_m_errorid(0);
    DataLayer::HandRow hand;
    proto::CProtoGameBreif brief;
    // Each test guards the next, so a brief is parsed only from a row that was found. An empty
    // database name, a missing row, a failed read and an unreadable brief all leave the flag at 0
    // and look alike to the client.
    if (!log_db_.empty() &&
        DataLayer::getInstance()->QuerySharedHand(log_db_, id, &hand) == DataLayer::Found::kRow &&
        ParseStored(hand.brief, &brief, op, BriefName(id))) {
        rsp.set_m_errorid(1);
        proto::CProtoRspShareReplay::CProtoReplayItem* item = rsp.add_m_data();
        item->set_m_time(static_cast<int32_t>(hand.log_time));
        item->set_m_videoid(msg->m_shareid());
        // Required: empty when the sender did not play the hand.
        item->set_m_score("");
        // Creates the submessage even when the loop below finds no entry for the sender, so the
        // field is present either way.
        item->mutable_m_pkinfo();
        for (const proto::CProtoGameBreif::CProtoItem& player : brief.items()) {
            if (player.mid() != src_seesion) continue;
            item->set_m_score(player.score());
            item->mutable_m_pkinfo()->CopyFrom(player.m_pkinfo());
            item->mutable_m_roadinfo()->CopyFrom(player.m_roadinfo());
        }
        // Flag and data are taken back together: a hand too big to send is answered like one not
        // found.
        if (!Replies::FitsClientFrame(rsp)) {
            Replies::LogCutReply(op, src_seesion, 0, 1);
            rsp.clear_m_data();
            rsp.set_m_errorid(0);
        }
    }
    SendToClient(proto::RspShareReplay, src_seesion, &rsp);
}

void HallEngine::OnReqCollection(int src_seesion, proto::CProtoReqCollection* msg) {
    const char* op = "OnReqCollection";
    proto::CProtoRspCollection rsp;
    rsp.set_err(proto::ERROR_OK);
    const int type = msg->m_type();
    // Any other type changes nothing and is answered with ERROR_OK.
    if (type == kCollect || type == kDrop) {
        const std::string db = PlayLogDbOf(msg->m_gameid(), op);
        DataLayer* dl = DataLayer::getInstance();
        // Without a log database this stays -1 and fails both tests below. A count of 0 passes for
        // a collect but fails for a drop.
        int changed = -1;
        if (!db.empty()) {
            changed = type == kCollect ? dl->InsertCollection(db, src_seesion, msg->m_videoid())
                                       : dl->DeleteCollection(db, src_seesion, msg->m_videoid());
        }
        // A hand collected already stays collected; a drop must remove one.
        const bool done = type == kCollect ? changed >= 0 : changed >= 1;
        if (!done) {
            static brenlox2::LogThrottle throttle;
            LogBounded(throttle, op,
                       "collection unchanged,type:" + std::to_string(type) + ",db:" + db + ",mid:" +
                           std::to_string(src_seesion) + ",videoId:" + std::to_string(msg->m_videoid()));
            rsp.set_err(proto::ERROR_VIDEOID_NOT_EXIST);
        }
    }
    GwConnector::getInstance()->SendToClient(src_seesion, proto::RspCollection, &rsp);
}

void HallEngine::OnReqMyCollectionList(int src_seesion, proto::CProtoReqMyCollectionList* msg) {
    const char* op = "OnReqMyCollectionList";
    const std::string db = PlayLogDbOf(msg->m_gameid(), op);
    std::vector<DataLayer::HandRow> hands;
    // A failed read is answered with the same empty list as a player without collected hands;
    // clear() drops rows the query may have left.
    if (db.empty() || !DataLayer::getInstance()->QueryCollectionHands(db, src_seesion, &hands)) hands.clear();

    proto::CProtoRspMyCollectionList rsp;
    for (const DataLayer::HandRow& hand : hands) {
        // A brief that does not parse gives nothing: the entry keeps what its
        // row tells, so the hand can still be found and dropped.
        proto::CProtoGameBreif brief;
        // The result can be ignored because ParseStored clears the brief on failure: the fields
        // copied below are then defaults and the player loop has nothing to visit.
        ParseStored(hand.brief, &brief, op, BriefName(hand.id));
        // Big-pineapple entries differ twice below: the small-blind field carries the base score,
        // and road info is sent in place of pk info.
        const bool roads = hand.game_type == proto::emPlayType_BigPinea;
        proto::CProtoRspMyCollectionList::CProtoItem* item = rsp.add_items();
        item->set_mid(src_seesion);
        item->set_score(0);
        item->set_time(static_cast<int32_t>(hand.log_time));
        item->set_create_name(brief.create_name());
        item->set_pot(brief.pot());
        item->set_club_name(brief.club_name());
        item->set_player_count(brief.player_count());
        item->set_max_player(brief.max_player());
        item->set_videoid(static_cast<int32_t>(hand.id));
        item->set_room_name(brief.room_name());
        item->set_small_blind(roads ? brief.base_score() : brief.small_blind());
        item->set_cur_game_count(static_cast<int32_t>(hand.game_id));
        item->set_desk_guid(std::to_string(hand.desk_guid));
        item->set_m_game_id(hand.game_type);
        for (const proto::CProtoGameBreif::CProtoItem& player : brief.items()) {
            if (player.mid() != src_seesion) continue;
            // The whole part of the player's result: the entry's score is a
            // required whole number.
            item->set_score(Trans::STOI(player.score()));
            if (roads) {
                item->mutable_m_roadinfo()->CopyFrom(player.m_roadinfo());
            } else {
                item->mutable_m_pkinfo()->CopyFrom(player.m_pkinfo());
            }
        }
    }
    // Comes after the last entry, since the fit depends on the whole list.
    Replies::CutToFit(&rsp, "items", op, src_seesion);
    GwConnector::getInstance()->SendToClient(src_seesion, proto::RspMyCollectionList, &rsp);
}
