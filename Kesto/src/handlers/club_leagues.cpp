// Leagues of clubs: creation, applications and their audit, information, the
// permission flag, dismissal, exit and removal of clubs.
#include <glog/logging.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "ClubMgr.h"
#include "ClubRoles.h"
#include "CommandRegistry.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "RoomNotices.h"
#include "club.pb.h"

void RegisterClubLeagueCommands(CommandRegistry& r) {
    r.Add(pt_club::ReqJoinLeague, &ClubMgr::OnReqJoinLeague, kFromClients);                    // 1230
    r.Add(pt_club::ReqCreateLeague, &ClubMgr::OnReqCreateLeague, kFromClients);                // 1232
    r.Add(pt_club::ReqAuditLeagueJoin, &ClubMgr::OnReqAuditLeagueJoin, kFromClients);          // 1234
    r.Add(pt_club::ReqLeagueJoinApplyList, &ClubMgr::OnReqLeagueJoinApplyList, kFromClients);  // 1236
    r.Add(pt_club::ReqDismissLeague, &ClubMgr::OnReqDismissLeague, kFromClients);              // 1238
    r.Add(pt_club::ReqExitLeague, &ClubMgr::OnReqExitLeague, kFromClients);                    // 1240
    r.Add(pt_club::ReqLeagueClubInfo, &ClubMgr::OnReqLeagueClubInfo, kFromClients);            // 1244
    r.Add(pt_club::ReqRemoveLeagueClub, &ClubMgr::OnReqRemoveLeagueClub, kFromClients);        // 1246
    // The handler is told the source of the request, since the gateway may set the flag of any
    // league and a player only that of a league he created.
    r.AddWithSource(pt_club::ReqLeaguePermission, &ClubMgr::OnReqLeaguePermission,             // 1248
                    kFromClientsAndGateway);
}

namespace {

// new_type of league events.
const int kNewsCreated = 1;
// One event has two codes, depending on who reads it. When a club enters, it gets 2 and the other
// clubs get 3; when a club leaves, it gets 5 and those that remain get 4.
const int kNewsAccepted = 2;
const int kNewsOtherAccepted = 3;
const int kNewsOtherLeft = 4;
const int kNewsLeft = 5;
const int kNewsDismissed = 6;

// The verdicts as UpdateApplyState stores them.
const int kApplyAgreed = 1;
const int kApplyRefused = 2;

// The applications of a league read once; false when they could not be.
bool LoadedApplys(ClubLeague& league) {
    // The loading itself returns nothing here, so the flag is what tells a failed read from a
    // league without applications. Callers must stop on false, or they would take a failed read
    // for an empty list.
    league.LoadApplys();
    return league.ApplysLoaded();
}

// The club that mid, its creator, brings into a league: it must be in none.
int32_t FreeClubOf(ClubMgr& mgr, int mid, int club_id, Club** out) {
    // The out pointer is written only on success, so callers may use it only after ERROR_OK. The
    // creator himself is required, as no other position in the club passes, and a league id of 0
    // means the club is free.
    Club* club = mgr.GetClubByID(club_id);
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    if (club->GetCreater() != mid) return proto::ERROR_CLUB_NO_AUTHORITY;
    if (club->GetLeagueID() > 0) return proto::ERROR_CLUB_ALREADY_HAS_LEAGUE;
    *out = club;
    return proto::ERROR_OK;
}

// Takes a member club other than the founding one out of the league.
int32_t TakeOut(ClubLeague& league, Club& club) {
    // The founding club ends its league by dismissing it.
    if (club.GetClubId() == league.GetCreaterClubID()) return proto::ERROR_CLUB_NEED_DISMISS_LEAGUE;
    // The id has to be read before the club is detached, since the club no longer names the league
    // afterwards and the room notice still needs it.
    const int league_id = club.GetLeagueID();
    // When this fails nothing else has been touched: the league still lists the club and no notice
    // goes out.
    const int32_t detached = club.SetLeagueID(0);
    if (detached != proto::ERROR_OK) return detached;
    league.RemoveClubID(club.GetClubId());
    // The game servers hear of it only once the club is out.
    RoomNotices::ResetLeagueRoom(league_id);
    return proto::ERROR_OK;
}

// The stored levels of the clubs, in one statement; none when it failed (each
// club then keeps its held level, logged).
std::map<int, int> ClubLevels(const std::vector<Club*>& clubs) {
    std::vector<int> ids;
    ids.reserve(clubs.size());
    for (const Club* club : clubs) ids.push_back(club->GetClubId());
    std::map<int, int> levels;
    // An empty list sends no statement. After a failure the map is emptied, so that no partly
    // filled result is used.
    if (!ids.empty() && !DataLayer::getInstance()->QueryClubLevels(ids, &levels)) levels.clear();
    return levels;
}

// Sends a worker's answer with its result.
template <class Rsp>
void Answer(int mid, int cmd, int32_t err, Rsp& rsp) {
    // The handlers call their worker inside the argument list, so it has filled rsp before this
    // body runs. As rsp is passed by reference, the order in which the arguments are evaluated
    // does not matter.
    rsp.set_err(err);
    GwConnector::getInstance()->SendToClient(mid, cmd, &rsp);
}

}  // namespace

void ClubMgr::OnReqCreateLeague(int mid, pt_club::CProtoReqCreateLeague* msg) {
    pt_club::CProtoRspCreateLeague rsp;
    Answer(mid, pt_club::RspCreateLeague, ReqCreateLeague(mid, *msg, rsp), rsp);
}

// Creates a league in steps that can each be taken back: the league row first, then the club's
// link to it, and only then the held league. The league's id comes from the insert, so the club
// cannot be linked any earlier.
int32_t ClubMgr::ReqCreateLeague(int mid, const pt_club::CProtoReqCreateLeague& req,
                                 pt_club::CProtoRspCreateLeague& rsp) {
    // Held to its column like the club texts: refused whole, never cut.
    if (!TextFits(req.league_name(), DataLayer::kLeagueNameChars)) return kTextRefused;
    Club* club = nullptr;
    const int32_t checked = FreeClubOf(*this, mid, req.club_id(), &club);
    if (checked != proto::ERROR_OK) return checked;
    ClubLeague league;
    // The league begins with id 0 and is a local object until both the row and the link are
    // stored, so the early returns below leave nothing behind in memory.
    league.Init(0, req.league_name(), mid, club->GetClubId(), false);
    const int32_t inserted = league.Insert_DB();
    if (inserted != proto::ERROR_OK) return inserted;
    const int league_id = league.GetLeagueID();
    if (club->SetLeagueID(league_id) != 0) {
        // A league without its founding club is taken back whole.
        if (league.Delete_DB() != 0) {
            // Held as the next start would load it: without member clubs.
            LOG(ERROR) << "(ERROR) ReqCreateLeague|league:" << league_id << " of club:" << club->GetClubId()
                       << " not linked and not deleted";
            leagues_[league_id] = league;
        }
        // The player is told of a failure whether or not the league row could be taken back.
        return proto::ERROR_SERVER_ERROR;
    }
    // The founding club has to be added before the league is put into the map. The map keeps a
    // copy, so a club added to the local object afterwards would be lost.
    league.AddClubID(club->GetClubId());
    leagues_[league_id] = league;
    rsp.set_league_name(req.league_name());
    rsp.set_league_id(league_id);
    // The last parameter is the number of clubs in the league, as in the news of entries and
    // exits; a new league has just its founder.
    Club::InsertClubNewToDb({club->GetName(), req.league_name(), "1"}, club->GetClubId(), kLeagueNews,
                            kNewsCreated);
    return proto::ERROR_OK;
}

void ClubMgr::OnReqJoinLeague(int mid, pt_club::CProtoReqJoinLeague* msg) {
    pt_club::CProtoRspJoinLeague rsp;
    Answer(mid, pt_club::RspJoinLeague, ReqJoinLeague(mid, *msg, rsp), rsp);
}

// Files an application and tells the league's creator about it. The club stays outside the league
// until ReqAuditLeagueJoin agrees, so the same club may have applications pending with several
// leagues at once.
int32_t ClubMgr::ReqJoinLeague(int mid, const pt_club::CProtoReqJoinLeague& req,
                               pt_club::CProtoRspJoinLeague& rsp) {
    Club* club = nullptr;
    const int32_t checked = FreeClubOf(*this, mid, req.club_id(), &club);
    if (checked != proto::ERROR_OK) return checked;
    ClubLeague* league = GetLeagueByID(req.league_id());
    if (league == nullptr) return proto::ERROR_CLUB_LEAGUE_NOT_EXSIT;
    // A pending application stored before the start counts too.
    if (!LoadedApplys(*league)) return proto::ERROR_SERVER_ERROR;
    // A club has at most one pending application per league. A second request is refused and
    // leaves the first with its time.
    if (league->GetApplyByClubID(club->GetClubId()) != nullptr) return proto::ERROR_CLUB_APPLY_STILL_IN_AUDIT;
    const int32_t added = league->AddApply(club->GetClubId(), mid, static_cast<int64_t>(std::time(nullptr)));
    if (added != proto::ERROR_OK) return added;

    pt_club::CProtoNotifyHasApply notify;
    notify.set_league_id(req.league_id());
    notify.set_club_id(league->GetCreaterClubID());
    // Counted after the application was added, so the creator sees the number now waiting for him.
    notify.set_apply_num(static_cast<int32_t>(league->GetApplys().size()));
    // The notice goes to the league's creator, while the answer goes to the player who applied.
    GwConnector::getInstance()->SendToClient(league->GetCreaterMid(), pt_club::NotifyHasApply, &notify);
    rsp.set_league_id(req.league_id());
    rsp.set_league_name(league->GetName());
    return proto::ERROR_OK;
}

void ClubMgr::OnReqAuditLeagueJoin(int mid, pt_club::CProtoReqAuditLeagueJoin* msg) {
    pt_club::CProtoRspAuditLeagueJoin rsp;
    Answer(mid, pt_club::RspAuditLeagueJoin, ReqAuditLeagueJoin(mid, *msg, rsp), rsp);
}

// Decides one application. An agreement links the club first and marks the application second,
// undoing the link if the mark fails; a refusal only marks it. News and notices follow once
// everything is stored, so no one hears of a verdict that did not hold.
int32_t ClubMgr::ReqAuditLeagueJoin(int mid, const pt_club::CProtoReqAuditLeagueJoin& req,
                                    pt_club::CProtoRspAuditLeagueJoin& rsp) {
    ClubLeague* league = GetLeagueByID(req.leagure_id());
    if (league == nullptr) return proto::ERROR_CLUB_LEAGUE_NOT_EXSIT;
    if (league->GetCreaterMid() != mid) return proto::ERROR_CLUB_NO_AUTHORITY;
    if (!LoadedApplys(*league)) return proto::ERROR_SERVER_ERROR;
    const ClubLeague::apply_t* found = league->GetApplyByClubID(req.club_id());
    if (found == nullptr) return proto::ERROR_CLUB_APPLY_NOT_EXSIT;
    // The pointer leads into the league's own applications, and the entry is removed before the
    // applicant is notified. The copy keeps his mid and the club id usable to the end.
    const ClubLeague::apply_t apply = *found;
    Club* club = GetClubByID(req.club_id());
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    // The club may have entered a league since it applied, perhaps through another application.
    // This one is then settled without a verdict, and a refusal gets the same answer as an
    // agreement.
    if (club->GetLeagueID() > 0) {
        // The application is dropped from memory with its rows only.
        if (league->RemoveApply(apply.club_id) != proto::ERROR_OK) return proto::ERROR_SERVER_ERROR;
        return proto::ERROR_CLUB_APPLYER_HAS_LEAGUE;
    }
    const int league_id = league->GetLeagueID();
    if (req.is_agree()) {
        // When the link fails the application has not been touched, so it stays pending and can be
        // audited again.
        const int32_t linked = club->SetLeagueID(league_id);
        if (linked != proto::ERROR_OK) return linked;
        if (league->UpdateApplyState(kApplyAgreed, apply.club_id) != proto::ERROR_OK) {
            // The audit did not happen: the club goes out again.
            if (club->SetLeagueID(0) != proto::ERROR_OK) {
                LOG(ERROR) << "(ERROR) ReqAuditLeagueJoin|club:" << apply.club_id
                           << " stays in league:" << league_id << ", its application not marked agreed";
                // Held as stored: in the league, the application still pending.
                league->AddClubID(apply.club_id);
            }
            // The failure is reported even when the club was taken out again. The application was
            // not marked and is still in the list, so the creator can repeat the audit.
            return proto::ERROR_SERVER_ERROR;
        }
        // The club is added before the count is taken, so the newcomer is included: a league of 3
        // clubs announces 4, to the new club and to the others alike.
        league->AddClubID(apply.club_id);
        const std::string count = std::to_string(league->GetClubs().size());
        Club::InsertClubNewToDb({club->GetName(), league->GetName(), count}, apply.club_id, kLeagueNews,
                                kNewsAccepted);
        for (int other : league->GetClubs()) {
            // The newcomer has already been given its own news and is skipped. The others get the
            // names in the reverse order, the league's first.
            if (other == apply.club_id) continue;
            Club::InsertClubNewToDb({league->GetName(), club->GetName(), count}, other, kLeagueNews,
                                    kNewsOtherAccepted);
        }
    } else if (league->UpdateApplyState(kApplyRefused, apply.club_id) != proto::ERROR_OK) {
        return proto::ERROR_SERVER_ERROR;
    }
    // Both verdicts arrive here after they were stored, and the application leaves the held list.
    // The found pointer must not be used from here on.
    league->RemoveApplyList(apply.club_id);
    rsp.set_club_id(req.club_id());
    rsp.set_club_name(club->GetName());
    rsp.set_is_agree(req.is_agree());

    pt_club::CProtoNotifyLeagueApplyAuditResult notify;
    notify.set_leagure_id(league_id);
    notify.set_league_name(league->GetName());
    notify.set_club_id(apply.club_id);
    notify.set_club_name(club->GetName());
    notify.set_is_agree(req.is_agree());
    // The verdict goes to the player who filed the application, while the audit's own answer goes
    // to the league's creator.
    GwConnector::getInstance()->SendToClient(apply.mid, pt_club::NotifyLeagueApplyAuditResult, &notify);
    return proto::ERROR_OK;
}

void ClubMgr::OnReqLeagueJoinApplyList(int mid, pt_club::CProtoReqLeagueJoinApplyList* msg) {
    pt_club::CProtoRspLeagueJoinApplyList rsp;
    // The result is kept aside because the filled list still has to be cut to the frame before it
    // is sent.
    const int32_t err = ReqLeagueJoinApplyList(mid, *msg, rsp);
    Replies::CutToFit(&rsp, "apply_items", "OnReqLeagueJoinApplyList", mid);
    Answer(mid, pt_club::RspLeagueJoinApplyList, err, rsp);
}

int32_t ClubMgr::ReqLeagueJoinApplyList(int mid, const pt_club::CProtoReqLeagueJoinApplyList& req,
                                        pt_club::CProtoRspLeagueJoinApplyList& rsp) {
    ClubLeague* league = GetLeagueByID(req.leagure_id());
    if (league == nullptr) return proto::ERROR_CLUB_LEAGUE_NOT_EXSIT;
    if (league->GetCreaterMid() != mid) return proto::ERROR_CLUB_NO_AUTHORITY;
    if (!LoadedApplys(*league)) return proto::ERROR_SERVER_ERROR;
    std::vector<Club*> clubs;
    // Runs in step with clubs, so that index i means the same application in both. Whatever skips
    // a club must skip its time too.
    std::vector<int64_t> apply_times;
    for (const auto& entry : league->GetApplys()) {
        Club* club = GetClubByID(entry.first);
        // An application whose club is no longer held is left out of the answer, but it is not
        // removed from the league.
        if (club == nullptr) continue;
        clubs.push_back(club);
        apply_times.push_back(entry.second.apply_time);
    }
    const std::map<int, int> levels = ClubLevels(clubs);
    for (std::size_t i = 0; i < clubs.size(); ++i) {
        Club* club = clubs[i];
        pt_club::CProtoRspLeagueJoinApplyList::CProtoApplyItem* item = rsp.add_apply_items();
        item->set_club_id(club->GetClubId());
        item->set_club_img(club->GetIMG());
        item->set_name(club->GetName());
        const ClubMember* creater = club->GetMemberByMid(club->GetCreater());
        // The name is taken from the club's member list, so no query is needed. A creator who is
        // not among the members is shown with an empty name.
        item->set_creater_name(creater != nullptr ? creater->GetName() : std::string());
        item->set_creater_mid(club->GetCreater());
        item->set_curr_members_count(static_cast<int32_t>(club->GetAllMembers().size()));
        // The level has to be brought up to date before the limit is read, or the answer could
        // show the limit of an old level.
        club->ReloadClubCfg(levels);
        item->set_max_members_count(club->GetClubMemberLimit());
        item->set_apply_time(static_cast<int32_t>(apply_times[i]));
    }
    return proto::ERROR_OK;
}

void ClubMgr::OnReqLeagueClubInfo(int mid, pt_club::CProtoReqLeagueClubInfo* msg) {
    pt_club::CProtoRspLeagueClubInfo rsp;
    // Required: empty unless the request fills them.
    rsp.set_last_apply_time(0);
    pt_club::CProtoRspLeagueClubInfo::CProtoLeaguer* owner = rsp.mutable_owner();
    owner->set_name("");
    owner->set_creater_mid(0);
    owner->set_creater_name("");
    owner->set_cur_member(0);
    owner->set_max_member(0);
    const int32_t err = ReqLeagueClubInfo(mid, *msg, rsp);
    Replies::CutToFit(&rsp, "item", "OnReqLeagueClubInfo", mid);
    Answer(mid, pt_club::RspLeagueClubInfo, err, rsp);
}

// Describes a league and its clubs in two passes. The first collects the clubs to list, the second
// fills their items after the names and levels of all of them have been read together. When the
// first pass ends early, the clubs collected so far are still sent along with the error.
int32_t ClubMgr::ReqLeagueClubInfo(int /*mid*/, const pt_club::CProtoReqLeagueClubInfo& req,
                                   pt_club::CProtoRspLeagueClubInfo& rsp) {
    ClubLeague* league = GetLeagueByID(req.leagure_id());
    if (league == nullptr) return proto::ERROR_CLUB_LEAGUE_NOT_EXSIT;
    if (!LoadedApplys(*league)) return proto::ERROR_SERVER_ERROR;
    const bool pending = !league->GetApplys().empty();
    // The last time is passed on only while an application is pending; 0 stands for none.
    rsp.set_last_apply_time(pending ? static_cast<int32_t>(league->GetLastApplyTime()) : 0);
    // The clubs listed: up to the first that is gone or elsewhere, whose
    // error ends the list.
    int32_t err = proto::ERROR_OK;
    std::vector<Club*> listed;
    // A list of clubs 4, 8 and 9 where 8 names another league yields club 4 alone, with
    // ERROR_CLUB_NOT_IN_THIS_LEAGUE as the result; club 9 is not looked at.
    for (int club_id : league->GetClubs()) {
        Club* club = GetClubByID(club_id);
        if (club == nullptr) {
            err = proto::ERROR_CLUB_NOT_EXSIT;
            break;
        }
        if (club->GetLeagueID() != req.leagure_id()) {
            err = proto::ERROR_CLUB_NOT_IN_THIS_LEAGUE;
            break;
        }
        listed.push_back(club);
    }
    // The creators' names and the clubs' levels, one statement each.
    std::vector<int> creaters{league->GetCreaterMid()};
    for (const Club* club : listed) creaters.push_back(club->GetCreater());
    std::map<int, DataLayer::NameAndImage> names;
    if (!DataLayer::getInstance()->QueryNamesAndImages(creaters, &names)) names.clear();
    // A lookup by find leaves the map as it is and gives an empty name for a player who was not
    // read. When the whole query failed, each name is empty and the list is still sent.
    auto name_of = [&names](int mid) {
        const auto found = names.find(mid);
        return found != names.end() ? found->second.nick : std::string();
    };
    const std::map<int, int> levels = ClubLevels(listed);

    // This is the same owner the handler filled with empty values, and they are now overwritten.
    // An early return above leaves them in place, so the answer is complete either way.
    pt_club::CProtoRspLeagueClubInfo::CProtoLeaguer* owner = rsp.mutable_owner();
    owner->set_name(league->GetName());
    owner->set_creater_mid(league->GetCreaterMid());
    owner->set_creater_name(name_of(league->GetCreaterMid()));
    owner->set_league_id(league->GetLeagueID());
    int32_t members = 0;
    int32_t limits = 0;
    for (Club* club : listed) {
        pt_club::CProtoMyClubItem* item = rsp.add_item();
        item->set_club_img(club->GetIMG());
        item->set_club_id(club->GetClubId());
        item->set_club_name(club->GetName());
        item->set_creater_nick(name_of(club->GetCreater()));
        // The rest of a club item is not part of this list: required, so empty.
        item->set_address("");
        item->set_club_level(0);
        item->set_creater_img("");
        item->set_create_time("");
        item->set_league_id(0);
        item->set_league_nick("");
        item->set_club_gold("");
        item->set_my_position(0);
        item->set_room_count(0);
        const int32_t count = static_cast<int32_t>(club->GetAllMembers().size());
        // Both readings of the limit below depend on this refresh, so the item and the total
        // agree.
        club->ReloadClubCfg(levels);
        item->set_curr_member_count(count);
        item->set_max_member_count(club->GetClubMemberLimit());
        // The totals run over the listed clubs: clubs with 30 of 50 and 20 of 100 members add up
        // to 50 of 150.
        members += count;
        limits += club->GetClubMemberLimit();
    }
    // A list that ended early would give totals that are too low, so the owner keeps 0 for both
    // and the error is returned.
    if (err != proto::ERROR_OK) return err;
    owner->set_cur_member(members);
    owner->set_max_member(limits);
    return proto::ERROR_OK;
}

void ClubMgr::OnReqLeaguePermission(int mid, int src_type, pt_club::CProtoReqLeaguePermission* msg) {
    pt_club::CProtoRspLeaguePermission rsp;
    // Set in advance, so a refused request is answered with zeros and not with the values asked
    // for.
    rsp.set_league_id(0);
    rsp.set_league_create(0);
    Answer(mid, pt_club::RspLeaguePermission, ReqLeaguePermission(mid, src_type, *msg, rsp), rsp);
}

int32_t ClubMgr::ReqLeaguePermission(int mid, int src_type, const pt_club::CProtoReqLeaguePermission& req,
                                     pt_club::CProtoRspLeaguePermission& rsp) {
    ClubLeague* league = GetLeagueByID(req.league_id());
    if (league == nullptr) {
        LOG(ERROR) << "(ERROR) ReqLeaguePermission|league is null league_id:" << req.league_id();
        return proto::ERROR_CLUB_LEAGUE_NOT_EXSIT;
    }
    // For the gateway the mid is not compared with the league's creator.
    if (src_type != common::emEpType_GateWay && league->GetCreaterMid() != mid)
        return proto::ERROR_CLUB_NO_AUTHORITY;
    // A result of 0 rows is treated like a failure, and the held flag is then left as it was.
    if (DataLayer::getInstance()->UpdateLeaguePermission(league->GetLeagueID(), req.league_create()) <= 0)
        return proto::ERROR_PHP_DB_ERROR;
    // The league holds the flag as a yes or no, and 1 is the only value that counts as yes. The
    // answer repeats the number that was sent.
    league->KeepLeagueRoomPerm(req.league_create() == 1);
    rsp.set_league_id(req.league_id());
    rsp.set_league_create(req.league_create());
    return proto::ERROR_OK;
}

void ClubMgr::OnReqDismissLeague(int mid, pt_club::CProtoReqDismissLeague* msg) {
    pt_club::CProtoRspDismissLeague rsp;
    rsp.set_leagure_id(0);
    Answer(mid, pt_club::RspDismissLeague, ReqDismissLeague(mid, *msg, rsp), rsp);
}

// Ends a league for all its clubs at once. Nothing in memory is changed until the database call
// has succeeded, so a failure leaves the league exactly as it was held.
int32_t ClubMgr::ReqDismissLeague(int mid, const pt_club::CProtoReqDismissLeague& req,
                                  pt_club::CProtoRspDismissLeague& rsp) {
    // The map is searched directly because the iterator is needed again to erase the league.
    auto it = leagues_.find(req.leagure_id());
    if (it == leagues_.end()) return proto::ERROR_CLUB_LEAGUE_NOT_EXSIT;
    // A copy, as the creator and the name are still needed for the notices after the held league
    // has been erased.
    const ClubLeague league = it->second;
    if (league.GetCreaterMid() != mid) return proto::ERROR_CLUB_NO_AUTHORITY;
    const int league_id = league.GetLeagueID();
    // Every club out and the row gone in one transaction, then memory, then
    // the game servers and the notices.
    int err = 0;
    // Two things must hold: the call returned a row, and the error it reports is 0. A row with
    // another error is a refusal too.
    if (DataLayer::getInstance()->CallDismissLeague(league_id, &err) != DataLayer::Found::kRow || err != 0)
        return proto::ERROR_SERVER_ERROR;
    RoomNotices::ResetLeagueRoom(league_id);
    // Every club that names the league, whether or not the league's own
    // set knows it; a copy, as each detached club leaves the index's set.
    const ClubIndex::ClubIds named = ClubsInLeague(league_id);
    std::vector<Club*> members;
    for (int club_id : named) {
        Club* club = GetClubByID(club_id);
        if (club == nullptr) continue;
        // The clubs are collected while they are detached, as they can no longer be found through
        // the league's id afterwards.
        club->DetachLeague();
        members.push_back(club);
    }
    // From here the iterator is no longer valid, and only the copy may be used.
    leagues_.erase(it);
    // Looked up once and used in the news of every club.
    const std::string creater_nick = DataLayer::getInstance()->QueryPlayerName(league.GetCreaterMid());
    for (Club* club : members) {
        pt_club::CProtoNotifyDismissLeague notify;
        notify.set_creater_id(league.GetCreaterMid());
        notify.set_club_name(club->GetName());
        notify.set_club_id(club->GetClubId());
        notify.set_league_name(league.GetName());
        notify.set_league_id(league_id);
        // The creator of each club is told, which includes the one who dismissed the league when
        // his founding club is among them.
        GwConnector::getInstance()->SendToClient(club->GetCreater(), pt_club::NotifyDismissLeague, &notify);
        Club::InsertClubNewToDb({creater_nick, league.GetName()}, club->GetClubId(), kLeagueNews,
                                kNewsDismissed);
    }
    rsp.set_leagure_id(req.leagure_id());
    return proto::ERROR_OK;
}

void ClubMgr::OnReqExitLeague(int mid, pt_club::CProtoReqExitLeague* msg) {
    pt_club::CProtoRspExitLeague rsp;
    Answer(mid, pt_club::RspExitLeague, ReqExitLeague(mid, *msg, rsp), rsp);
}

// Lets a club's creator take it out of its league. The answer carries nothing but the result, so
// rsp is not used.
int32_t ClubMgr::ReqExitLeague(int mid, const pt_club::CProtoReqExitLeague& req,
                               pt_club::CProtoRspExitLeague& /*rsp*/) {
    ClubLeague* league = GetLeagueByID(req.leagure_id());
    if (league == nullptr) return proto::ERROR_CLUB_LEAGUE_NOT_EXSIT;
    Club* club = GetClubByID(req.club_id());
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    if (club->GetCreater() != mid) return proto::ERROR_CLUB_NO_AUTHORITY;
    // The club must be in the league that was named. Otherwise a wrong id would detach the club
    // from one league and remove it from the list of another.
    if (club->GetLeagueID() != req.leagure_id()) return proto::ERROR_CLUB_NOT_IN_THIS_LEAGUE;
    // The founding club is refused in there, so the notices below concern ordinary member clubs.
    const int32_t out = TakeOut(*league, *club);
    if (out != proto::ERROR_OK) return out;
    Club::InsertClubNewToDb({club->GetName(), league->GetName()}, club->GetClubId(), kLeagueNews, kNewsLeft);

    pt_club::CProtoNotifyExitLeague notify;
    notify.set_mid(club->GetCreater());
    notify.set_club_name(club->GetName());
    notify.set_club_id(req.club_id());
    notify.set_league_name(league->GetName());
    notify.set_league_id(league->GetLeagueID());
    GwConnector::getInstance()->SendToClient(league->GetCreaterMid(), pt_club::NotifyExitLeague, &notify);
    // Counted after the club has left: a league of 4 clubs announces 3. The club is no longer in
    // the set either, so this loop needs no test to skip it, unlike the one for an entry.
    const std::string count = std::to_string(league->GetClubs().size());
    for (int other : league->GetClubs()) {
        Club::InsertClubNewToDb({league->GetName(), club->GetName(), count}, other, kLeagueNews,
                                kNewsOtherLeft);
    }
    return proto::ERROR_OK;
}

void ClubMgr::OnReqRemoveLeagueClub(int mid, pt_club::CProtoReqRemoveLeagueClub* msg) {
    pt_club::CProtoRspRemoveLeagueClub rsp;
    Answer(mid, pt_club::RspRemoveLeagueClub, ReqRemoveLeagueClub(mid, *msg, rsp), rsp);
}

// The counterpart of ReqExitLeague, where the league's creator acts and not the club's. The right
// is checked before the club is looked up, so other players get the same answer whatever club they
// name.
int32_t ClubMgr::ReqRemoveLeagueClub(int mid, const pt_club::CProtoReqRemoveLeagueClub& req,
                                     pt_club::CProtoRspRemoveLeagueClub& rsp) {
    ClubLeague* league = GetLeagueByID(req.leagure_id());
    if (league == nullptr) return proto::ERROR_CLUB_LEAGUE_NOT_EXSIT;
    if (league->GetCreaterMid() != mid) return proto::ERROR_CLUB_NO_AUTHORITY;
    Club* club = GetClubByID(req.club_id());
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    if (club->GetLeagueID() != req.leagure_id()) return proto::ERROR_CLUB_NOT_IN_THIS_LEAGUE;
    // The creator cannot remove his founding club this way either; TakeOut sends him to the
    // dismissal.
    const int32_t out = TakeOut(*league, *club);
    if (out != proto::ERROR_OK) return out;
    rsp.set_club_id(req.club_id());
    rsp.set_club_name(club->GetName());

    pt_club::CProtoNotifyRemoveLeagueClub notify;
    notify.set_creater_id(league->GetCreaterMid());
    notify.set_club_name(club->GetName());
    notify.set_club_id(club->GetClubId());
    notify.set_league_name(league->GetName());
    notify.set_league_id(league->GetLeagueID());
    // The removed club's creator is told directly. Unlike an exit, a removal files no club news,
    // neither for this club nor for those that remain.
    GwConnector::getInstance()->SendToClient(club->GetCreater(), pt_club::NotifyRemoveLeagueClub, &notify);
    return proto::ERROR_OK;
}
