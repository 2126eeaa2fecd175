/*
 * Tells the game servers by broadcast which rooms of a club to close, or that a league was reset.
 * DismissClubRoom finds the matching keys in Redis, reads their records for the room ids and sends
 * those ids, split over several notices when there are many. GetRoomId stands apart and reads the
 * id under a single key.
 */
#include "RoomNotices.h"

#include <glog/logging.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ClubRoomKeys.h"
#include "GwConnector.h"
#include "RoomReader.h"
#include "club.pb.h"
#include "common.pb.h"

namespace {

// Room ids per 1220 notice: far below what one frame holds.
const int kRoomIdsPerNotice = 1000;

}  // namespace

// The key alone picks the room; the member id plays no part.
int RoomNotices::GetRoomId(int /*member_mid*/, const std::string& key) {
    proto::CProtoRoomInfo room;
    if (!ClubRoomKeys::ReadRoom("GetRoomId", key, &room)) return -1;
    return std::max(0, room.room_id());
}

void RoomNotices::DismissClubRoom(int club_id, int member_mid, bool dismiss_club) {
    if (club_id <= 0) return;
    std::set<std::string> keys;
    // The key pattern narrows the search to the club, and the test then picks its rooms: all of
    // them with dismiss_club, otherwise those of the creator. As keys is a set, a key reported
    // twice is read and sent once.
    const bool found = ClubRoomKeys::FindRoomKeys(
        "DismissClubRoom",
        [&](const ClubRoomKeys::RoomKey& room) {
            return room.club_id == club_id && (dismiss_club || room.creator == member_mid);
        },
        &keys, ClubRoomKeys::ClubRoomPattern(club_id));
    // A search cut short would close only some rooms and tell nobody.
    if (!found) {
        LOG(ERROR) << "(ERROR) DismissClubRoom|redis is error! club_id:" << club_id << " mid:" << member_mid;
        return;
    }
    pt_club::CProtoNotifyDismissClubRoom notice;
    notice.set_type(dismiss_club ? 1 : 2);
    // Rooms that cannot be read are left out of the notice, as they always were.
    ReadRoomRecords(std::vector<std::string>(keys.begin(), keys.end()), "GetRoomId",
                    [&notice](const std::string& /*key*/, bool ok, const proto::CProtoRoomInfo& record) {
                        if (ok && record.room_id() > 0) notice.add_room_id(record.room_id());
                    });
    LOG(INFO) << "(INFO) DismissClubRoom|club_id:" << club_id << " mid:" << member_mid << " "
              << notice.ShortDebugString();
    // A notice without any room id is broadcast too, as its size of 0 passes this test.
    if (notice.room_id_size() <= kRoomIdsPerNotice) {
        GwConnector::getInstance()->BroadToServerByType(common::emEpType_GameServer,
                                                        pt_club::NotifyDismissClubRoom, &notice);
        return;
    }
    // Each part repeats the type, so a receiver can act on it alone. 2500 ids go out as 1000, 1000
    // and 500.
    for (int from = 0; from < notice.room_id_size(); from += kRoomIdsPerNotice) {
        pt_club::CProtoNotifyDismissClubRoom part;
        part.set_type(notice.type());
        const int to = std::min(notice.room_id_size(), from + kRoomIdsPerNotice);
        for (int i = from; i < to; ++i) part.add_room_id(notice.room_id(i));
        GwConnector::getInstance()->BroadToServerByType(common::emEpType_GameServer,
                                                        pt_club::NotifyDismissClubRoom, &part);
    }
}

void RoomNotices::ResetLeagueRoom(int league_id) {
    // An id of 0 or less is dropped without a log line or a notice.
    if (league_id <= 0) return;
    pt_club::CProtoNotifyResetLeague notice;
    notice.set_league_id(league_id);
    LOG(INFO) << "(INFO) ResetLeagueRoom|league_id:" << league_id;
    GwConnector::getInstance()->BroadToServerByType(common::emEpType_GameServer, pt_club::NotifyResetLeague,
                                                    &notice);
}
