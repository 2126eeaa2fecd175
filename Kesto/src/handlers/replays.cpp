// The hands of a desk with the requester's part in each, the replays of
// single hands (hold'em and Omaha, big pineapple, Korean flower cards), the
// rounds of a thirteen-card desk and the text guide of a hold'em hand, all
// read from the game servers' game_log rows.
#include <glog/logging.h>

#include <algorithm>

#include "CommandRegistry.h"
#include "DataLayer.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "RecordSupport.h"
#include "StoredRecords.h"
#include "bigpinea.pb.h"
#include "dezhou.pb.h"
#include "koreahuapai.pb.h"

void RegisterReplayCommands(CommandRegistry& r) {
    r.AddReadOnly(proto::ReqHistoryRound, &HallEngine::OnReqGameList, kFromClients);           // 1110
    r.AddReadOnly(proto::ReqReplaySSS, &HallEngine::OnReqReplaySSS, kFromClients);             // 1150
    r.AddReadOnly(proto_korea::ReqReplayKHP, &HallEngine::OnReqReplay_KHP, kFromClients);      // 1160
    r.AddReadOnly(proto_dezhou::ReqReplayDZ, &HallEngine::OnReqReplay_DZ, kFromClients);       // 1170
    r.AddReadOnly(proto_dezhou::ReqTextGuideDZ, &HallEngine::OnReqTextGuideDZ, kFromClients);  // 1172
    r.AddReadOnly(proto::ReqReplay, &HallEngine::OnReqReplay, kFromClients);                   // 1092
}

namespace {

// The tournament tables' room name in a brief.
const char kTournamentRoom[] = "mtt_room";

void LogNotFound(const char* op, int64_t id) {
    static brenlox2::LogThrottle throttle;
    LogBounded(throttle, op, "video not find,id:" + std::to_string(id));
}

void LogNotAnId(const char* op, const std::string& text) {
    static brenlox2::LogThrottle throttle;
    LogBounded(throttle, op, "not an id:" + text.substr(0, 64));
}

std::string HandName(const char* column, int64_t id) {
    return std::string("game_log.") + column + ",id:" + std::to_string(id);
}

// A stored replay made ready to send: parsed and, when it must, its steps cut
// to fit a frame. False (logged) when it is not fit to send.
template <class Replay>
bool StoredReplay(const std::string& data, int64_t id, Replay* replay, const char* op, int mid) {
    return ParseStored(data, replay, op, HandName("data", id)) &&
           Replies::CutToFit(replay, "m_oper", op, mid);
}

// A hold'em replay answered as missing: its required fields empty.
void SetReplayMissing(proto_dezhou::CProtoRspReplayDZ* rsp) {
    rsp->Clear();
    rsp->set_err(proto::ERROR_VIDEOID_NOT_EXIST);
    rsp->set_m_state(0);
    rsp->set_m_zhuang(0);
    rsp->set_m_time(0);
    rsp->set_m_curcircle(0);
    rsp->set_m_maxcircle(0);
}

}  // namespace

void HallEngine::OnReqGameList(int src_seesion, proto::CProtoReqHistoryRound* msg) {
    const char* op = "OnReqGameList";
    const std::string db = PlayLogDbOf(msg->m_gameid(), op);
    std::vector<DataLayer::HandRow> hands;
    if (!IsDecimalId(msg->m_id())) {
        LogNotAnId(op, msg->m_id());
    } else if (!db.empty() && !DataLayer::getInstance()->QueryDeskHands(db, msg->m_id(), &hands)) {
        hands.clear();
    }

    const std::string player_key = std::to_string(src_seesion);
    proto::CProtoRspHistoryRound rsp;
    std::vector<int64_t> video_ids;
    for (const DataLayer::HandRow& hand : hands) {
        proto::CProtoGameBreif brief;
        // Without its brief a hand cannot be told apart from a tournament's.
        if (!ParseStored(hand.brief, &brief, op, HandName("brief", hand.id))) continue;
        const bool tournament = brief.room_name() == kTournamentRoom;
        if (tournament) {
            const std::vector<std::string> mids = split(hand.mids, '|');
            if (std::find(mids.begin(), mids.end(), player_key) == mids.end()) continue;
        }
        const bool roads = !tournament && hand.game_type == proto::emPlayType_BigPinea;
        proto::CProtoRspHistoryRound::CProtoMatchData* item = rsp.add_m_match();
        item->set_m_time(static_cast<int32_t>(hand.log_time));
        item->set_m_videoid(std::to_string(hand.id));
        item->set_pot(brief.pot());
        item->set_player_count(brief.player_count());
        item->set_max_player(brief.max_player());
        // Looked up once the list is cut to what is sent.
        item->set_collection(false);
        item->set_room_name(brief.room_name());
        item->set_small_blind(roads ? brief.base_score() : brief.small_blind());
        item->set_m_game_id(hand.game_type);
        // Required: empty when the sender did not play the hand, and the
        // cards empty on a hand that has roads instead.
        item->set_m_score("");
        item->mutable_m_pkinfo();
        for (const proto::CProtoGameBreif::CProtoItem& player : brief.items()) {
            if (player.mid() != src_seesion) continue;
            item->set_m_score(player.score());
            if (roads) {
                item->mutable_m_roadinfo()->CopyFrom(player.m_roadinfo());
            } else {
                item->mutable_m_pkinfo()->CopyFrom(player.m_pkinfo());
            }
        }
        video_ids.push_back(hand.id);
    }
    Replies::CutToFit(&rsp, "m_match", op, src_seesion);
    video_ids.resize(static_cast<std::size_t>(rsp.m_match_size()));
    const std::vector<bool> collected = StoredRecords::collected_texts(src_seesion, video_ids, db);
    for (int i = 0; i < rsp.m_match_size(); ++i)
        rsp.mutable_m_match(i)->set_collection(collected[static_cast<std::size_t>(i)]);
    SendToClient(proto::RspHistoryRound, src_seesion, &rsp);
}

void HallEngine::OnReqReplaySSS(int src_seesion, proto::CProtoReqReplaySSS* msg) {
    const char* op = "OnReqReplaySSS";
    std::vector<DataLayer::HandRow> rounds;
    if (!IsDecimalId(msg->m_videoid())) {
        LogNotAnId(op, msg->m_videoid());
    } else if (log_db_.empty() ||
               !DataLayer::getInstance()->QueryDeskRounds(log_db_, msg->m_videoid(), &rounds)) {
        rounds.clear();
    }
    proto::CProtoRspReplaySSS rsp;
    if (rounds.empty()) {
        LogNotFound(op, LeadingId(msg->m_videoid()));
        rsp.mutable_m_users();
        SendToClient(proto::RspReplaySSS, src_seesion, &rsp);
        return;
    }
    LOG(INFO) << "(INFO) " << op << "| ";
    rsp.mutable_m_users();
    // The players' totals are those of the round numbered like the count of
    // rounds, the last such row when several are.
    const int64_t round_count = static_cast<int64_t>(rounds.size());
    for (const DataLayer::HandRow& round : rounds) {
        proto::CProtoRspReplaySSS::CProtoReplayInfo* item = rsp.add_m_items();
        if (!ParseStored(round.data, item, op, HandName("data", round.id))) {
            rsp.mutable_m_items()->RemoveLast();
            continue;
        }
        item->set_m_time(static_cast<int32_t>(round.log_time));
        if (item->m_round_id() != round_count) continue;
        proto::CProtoRspReplaySSS::CProtoUsers users;
        if (ParseStored(round.brief, &users, op, HandName("brief", round.id)))
            rsp.mutable_m_users()->Swap(&users);
    }
    // The players alone too large for a frame: answered as no round found.
    if (!Replies::CutToFit(&rsp, "m_items", op, src_seesion)) {
        rsp.Clear();
        rsp.mutable_m_users();
    }
    LOG(INFO) << "(INFO) " << op << "|" << rsp.ShortDebugString();
    SendToClient(proto::RspReplaySSS, src_seesion, &rsp);
}

void HallEngine::OnReqReplay_KHP(int src_seesion, proto_korea::CProtoReqReplayKHP* msg) {
    const char* op = "OnReqReplay_KHP";
    const int64_t id = msg->m_videoid();
    DataLayer::HandRow hand;
    if (log_db_.empty() ||
        DataLayer::getInstance()->QueryHandData(log_db_, id, &hand) != DataLayer::Found::kRow) {
        LogNotFound(op, id);
        return;
    }
    // A replay that cannot be sent whole is answered like a missing one.
    proto_korea::CProtoRspReplayKHP rsp;
    if (!StoredReplay(hand.data, id, &rsp, op, src_seesion)) return;
    SendToClient(proto_korea::RspReplayKHP, src_seesion, &rsp);
}

void HallEngine::OnReqReplay_DZ(int src_seesion, proto_dezhou::CProtoReqReplayDZ* msg) {
    const char* op = "OnReqReplay_DZ";
    const std::string db = PlayLogDbOf(msg->m_gameid(), op);
    const int64_t id = msg->m_videoid();
    DataLayer::HandRow hand;
    proto_dezhou::CProtoRspReplayDZ rsp;
    if (db.empty() || DataLayer::getInstance()->QueryHandData(db, id, &hand) != DataLayer::Found::kRow) {
        LogNotFound(op, id);
        SetReplayMissing(&rsp);
    } else if (!StoredReplay(hand.data, id, &rsp, op, src_seesion)) {
        SetReplayMissing(&rsp);
    }
    SendToClient(proto_dezhou::RspReplayDZ, src_seesion, &rsp);
}

void HallEngine::OnReqTextGuideDZ(int src_seesion, proto_dezhou::CProtoReqTextGuideDZ* msg) {
    const char* op = "OnReqTextGuideDZ";
    const std::string db = PlayLogDbOf(msg->m_gameid(), op);
    const int64_t id = msg->m_videoid();
    DataLayer::HandRow hand;
    proto_dezhou::CProtoRspTextGuideDZ rsp;
    if (db.empty() || DataLayer::getInstance()->QueryHandTextGuide(db, id, &hand) != DataLayer::Found::kRow) {
        LogNotFound(op, id);
        rsp.set_err(proto::ERROR_VIDEOID_NOT_EXIST);
    } else if (ParseStored(hand.text_data, &rsp, op, "parse is error ! " + HandName("text_data", id))) {
        rsp.set_err(proto::ERROR_OK);
        rsp.set_videoid(msg->m_videoid());
        rsp.set_collection(StoredRecords::is_collection_text(src_seesion, id, db));
        rsp.set_m_time(static_cast<int32_t>(hand.log_time));
        if (!Replies::CutToFit(&rsp, "m_oper", op, src_seesion)) {
            rsp.Clear();
            rsp.set_err(proto::ERROR_VIDEOID_NOT_EXIST);
        }
    } else {
        rsp.set_err(proto::ERROR_VIDEOID_NOT_EXIST);
    }
    // Required: a missing guide carries an empty pot.
    if (!rsp.has_m_pot()) rsp.set_m_pot(0);
    SendToClient(proto_dezhou::RspTextGuideDZ, src_seesion, &rsp);
}

void HallEngine::OnReqReplay(int src_seesion, proto::CProtoReqReplay* msg) {
    const char* op = "OnReqReplay";
    LOG(INFO) << "(INFO) " << op << "| ";
    const int64_t id = LeadingId(msg->m_videoid());
    DataLayer::HandRow hand;
    if (play_log_db_.empty() ||
        DataLayer::getInstance()->QueryHandReplay(play_log_db_, id, &hand) != DataLayer::Found::kRow) {
        LogNotFound(op, id);
        return;
    }
    // A replay that cannot be sent whole is answered like a missing one.
    if (hand.game_type == proto::emPlayType_BigPinea) {
        proto_bigpinea::CProtoRspReplayBP rsp;
        if (!ParseStored(hand.data, &rsp, op, HandName("data", id))) return;
        rsp.set_m_game_type(proto::emPlayType_BigPinea);
        if (!Replies::CutToFit(&rsp, "m_oper", op, src_seesion)) return;
        SendToClient(proto_bigpinea::RspReplayBP, src_seesion, &rsp);
        return;
    }
    proto_dezhou::CProtoRspReplayDZ rsp;
    if (!StoredReplay(hand.data, id, &rsp, op, src_seesion)) return;
    SendToClient(proto_dezhou::RspReplayDZ, src_seesion, &rsp);
}
