// The people of a club as its members see them: the paged member list, the
// member search, one player's profile, and the private notes (remark and
// play mark) one player keeps about another.
#include <glog/logging.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ClubMgr.h"
#include "ClubRoles.h"
#include "CommandRegistry.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "RecordSupport.h"
#include "UserRight.h"
#include "brenlox2/log_throttle.h"
#include "club.pb.h"
#include "helper.h"

void RegisterClubMemberCommands(CommandRegistry& r) {
    r.Add(pt_club::ReqMemberList, &ClubMgr::OnGetMemberList, kFromClients);            // 1165
    r.Add(pt_club::ReqSearchMember, &ClubMgr::OnSeachMember, kFromClients);            // 1254
    r.Add(pt_club::ReqMemberInfo, &ClubMgr::OnReqMemberInfo, kFromClients);            // 1193
    r.Add(pt_club::ReqSetMemberRemark, &ClubMgr::OnReqSetMemberRemark, kFromClients);  // 1195
}

namespace {

// Pages of the member list: 30 by default, never more than 50 (and cut
// further when the items would not fit one frame).
const int kDefaultPageCount = 30;
const int kMaxPageCount = 50;
// The search stops once its match counter passes this.
const int kSearchStopAfter = 15;

brenlox2::LogThrottle g_member_log;

// Fills the listed members' profiles as mid sees them, and with show_record
// their play records in the club: one statement for the profiles and one for
// the records, whatever the number of items. An item whose profile or record
// cannot be read keeps it empty and is logged.
void FillMemberItems(int mid, int club_id, bool show_record,
                     const std::vector<pt_club::CProtoMemberInfo*>& items) {
    DataLayer* dl = DataLayer::getInstance();
    std::vector<int> mids;
    mids.reserve(items.size());
    for (const pt_club::CProtoMemberInfo* item : items) mids.push_back(item->mid());
    std::map<int, DataLayer::MemberProfileRow> profiles;
    if (!mids.empty() && !dl->QueryMemberProfiles(mid, mids, &profiles)) profiles.clear();

    std::vector<pt_club::CProtoMemberInfo*> profiled;
    for (pt_club::CProtoMemberInfo* item : items) {
        // Lists never carry head images: the client asks for them apart.
        item->set_imgurl("");
        const auto found = profiles.find(item->mid());
        if (found == profiles.end()) {
            // Required: an unread profile stays empty.
            item->set_name("");
            item->set_linestate(false);
            item->set_logintime(0);
            LogBounded(g_member_log, "LoadUserInfoFromDb",
                       "LoadUserInfoFromDb BD IS ERROR ! mid:" + std::to_string(item->mid()));
            continue;
        }
        const DataLayer::MemberProfileRow& profile = found->second;
        item->set_name(profile.nick);
        item->set_linestate(profile.linestate != 0);
        item->set_logintime(static_cast<int32_t>(profile.logout_time));
        item->set_remark(profile.remark);
        item->set_playmark(profile.play_mark);
        item->set_personal_sign(profile.sign);
        profiled.push_back(item);
    }
    if (!show_record || profiled.empty()) return;

    mids.clear();
    for (const pt_club::CProtoMemberInfo* item : profiled) mids.push_back(item->mid());
    std::map<int, DataLayer::MemberRecordRow> records;
    if (!dl->QueryMemberRecords(club_id, mids, &records)) records.clear();
    for (pt_club::CProtoMemberInfo* item : profiled) {
        const auto found = records.find(item->mid());
        if (found == records.end()) {
            LogBounded(g_member_log, "LoadUserInfoFromDb",
                       "LoadUserInfoFromDb BD IS ERROR ! club_id:" + std::to_string(club_id) +
                           " mid:" + std::to_string(item->mid()));
            continue;
        }
        const DataLayer::MemberRecordRow& record = found->second;
        item->set_win_score(fund_type(record.score).str(1));
        item->set_game_count(ClampInt32(record.game_count));
        item->set_fuwu_cost(fund_type(record.fuwu_cost).str(1));
        item->set_club_found(fund_type(record.club_fund).str(1));
    }
}

}  // namespace

// ---- member list

void ClubMgr::OnGetMemberList(int mid, pt_club::CProtoReqMemberList* msg) {
    pt_club::CProtoRspMemberList rsp;
    rsp.set_err(GetMemberList(mid, msg->position(), msg->club_id(), msg->show_record(), rsp, msg->cur_page(),
                              msg->page_count()));
    Replies::CutToFit(&rsp, "items", "OnGetMemberList", mid);
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspMemberList, &rsp);
}

int32_t ClubMgr::GetMemberList(int mid, int pos, int club_id, bool show_record,
                               pt_club::CProtoRspMemberList& rsp, int cur_page, int page_count) {
    const Club* club = GetClubByID(club_id);
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    if (club->GetMemberByMid(mid) == nullptr) return proto::ERROR_CLUB_SELF_NOT_MEMBER;

    // An agent looking at the records of the official club sees only the
    // players bound to him.
    bool bound_only = false;
    std::set<int> bound;
    if (show_record && club->GetClubType() == kOfficialClub && mid != club->GetCreater()) {
        int user_type = 0;
        if (DataLayer::getInstance()->QueryUserType(mid, &user_type) == DataLayer::Found::kFailed)
            return proto::ERROR_SERVER_ERROR;
        if (user_type == UserRight::emUser_Agency) {
            if (!DataLayer::getInstance()->QueryAgentMids(mid, &bound)) return proto::ERROR_SERVER_ERROR;
            bound_only = true;
        }
    }

    std::vector<const Club::MemberRow*> send_members = club->MembersWhere([&](const Club::MemberRow& row) {
        // A list asked with the president's position holds the vice presidents.
        if (pos == kPresident && row.second.GetPosition() != kVicePresident) return false;
        return !bound_only || bound.count(row.first) != 0;
    });
    const int total_count = static_cast<int>(send_members.size());

    if (page_count < 1) page_count = kDefaultPageCount;
    page_count = std::min(page_count, kMaxPageCount);
    if (total_count > 0 && total_count < page_count) page_count = total_count;
    const int total_pages = total_count / page_count + (total_count % page_count != 0 ? 1 : 0);
    int begin_count = 0;
    if (cur_page > total_pages) {
        cur_page = total_pages;
        begin_count = std::max(0, (total_pages - 1) * page_count);
    } else if (cur_page < 1) {
        cur_page = 1;
    } else {
        begin_count = (cur_page - 1) * page_count;
    }
    const int end_count = std::min(total_count, begin_count + page_count);
    // Only as far as the page: the official club's list is thousands long.
    Club::ListOrder(send_members, static_cast<std::size_t>(end_count));

    rsp.set_club_id(club_id);
    rsp.set_show_record(show_record);
    rsp.set_cur_page(cur_page);
    rsp.set_page_count(page_count);
    rsp.set_total_pages(total_pages);
    std::vector<pt_club::CProtoMemberInfo*> items;
    for (int i = begin_count; i < end_count; ++i) {
        pt_club::CProtoMemberInfo* item = rsp.add_items();
        item->set_mid(send_members[i]->first);
        item->set_position(send_members[i]->second.GetPosition());
        items.push_back(item);
    }
    FillMemberItems(mid, club_id, show_record, items);
    return proto::ERROR_OK;
}

void ClubMgr::LoadUserInfoFromDb(int mid, int uid, int club_id, pt_club::CProtoMemberInfo& item,
                                 bool show_record) {
    item.set_mid(uid);
    FillMemberItems(mid, club_id, show_record, {&item});
}

// ---- member search

void ClubMgr::OnSeachMember(int mid, pt_club::CProtoReqSearchMember* msg) {
    pt_club::CProtoRspSearchMember rsp;
    rsp.set_err(SeachMember(mid, msg->club_id(), msg->seach_info(), rsp));
    Replies::CutToFit(&rsp, "items", "OnSeachMember", mid);
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspSearchMember, &rsp);
}

int32_t ClubMgr::SeachMember(int mid, int club_id, const std::string& seach_info,
                             pt_club::CProtoRspSearchMember& rsp) {
    const Club* club = GetClubByID(club_id);
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    if (club->GetMemberByMid(mid) == nullptr) return proto::ERROR_CLUB_SELF_NOT_MEMBER;

    // Matched in memory only: the text never reaches SQL. A member found by
    // both his id and his name counts twice.
    std::map<int, const ClubMember*> found;
    int total_count = 0;
    for (const auto& entry : club->GetAllMembers()) {
        if (std::to_string(entry.first).find(seach_info) != std::string::npos) {
            found[entry.first] = &entry.second;
            ++total_count;
        }
        if (entry.second.GetName().find(seach_info) != std::string::npos) {
            found[entry.first] = &entry.second;
            ++total_count;
        }
        if (total_count > kSearchStopAfter) break;
    }

    rsp.set_club_id(club_id);
    std::vector<pt_club::CProtoMemberInfo*> items;
    for (const auto& entry : found) {
        pt_club::CProtoMemberInfo* item = rsp.add_items();
        item->set_mid(entry.first);
        item->set_position(entry.second->GetPosition());
        items.push_back(item);
    }
    FillMemberItems(mid, club_id, true, items);
    return proto::ERROR_OK;
}

// ---- profiles

void ClubMgr::OnReqMemberInfo(int mid, pt_club::CProtoReqMemberInfo* msg) {
    pt_club::CProtoRspMemberInfo rsp;
    // Required: empty unless the profile is read.
    rsp.set_mid(0);
    rsp.set_imgurl("");
    rsp.set_nick("");
    rsp.set_gender(0);
    rsp.set_curgold(0);
    rsp.set_remarks("");
    rsp.set_playmark("");
    rsp.set_err(ReqMemberInfo(mid, msg->mid(), rsp));
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspMemberInfo, &rsp);
}

int32_t ClubMgr::ReqMemberInfo(int mid, int dst_mid, pt_club::CProtoRspMemberInfo& rsp) {
    DataLayer* dl = DataLayer::getInstance();
    // Another player's diamonds are shown only to the staff who handle them.
    bool show_cards = mid == dst_mid;
    if (!show_cards) {
        int user_type = 0;
        if (dl->QueryUserType(mid, &user_type) == DataLayer::Found::kFailed) {
            LogBounded(g_member_log, "ReqMemberInfo", " BD IS ERROR ! reader:" + std::to_string(mid));
            return proto::ERROR_SERVER_ERROR;
        }
        show_cards = UserRight::HasRight(user_type, UserRight::emRight_Card);
    }
    DataLayer::PlayerProfileRow row;
    if (dl->QueryPlayerProfile(mid, dst_mid, &row) != DataLayer::Found::kRow) {
        LogBounded(g_member_log, "ReqMemberInfo", " BD IS ERROR ! mid:" + std::to_string(dst_mid));
        return proto::ERROR_SERVER_ERROR;
    }
    rsp.set_mid(static_cast<int32_t>(row.id));
    rsp.set_imgurl(row.head_img);
    rsp.set_nick(row.nick);
    rsp.set_gender(static_cast<int32_t>(row.sex));
    rsp.set_curgold(show_cards ? ClampInt32(row.cards) : 0);
    rsp.set_remarks(row.remark);
    rsp.set_playmark(row.play_mark);
    rsp.set_personal_sign(row.sign);
    return proto::ERROR_OK;
}

// ---- notes

void ClubMgr::OnReqSetMemberRemark(int mid, pt_club::CProtoReqSetMemberRemark* msg) {
    // A text the column cannot hold whole is refused rather than cut.
    int32_t err = proto::ERROR_SERVER_ERROR;
    if (TextFits(msg->remarks(), DataLayer::kRemarkChars) &&
        TextFits(msg->playmark(), DataLayer::kRemarkChars) &&
        DataLayer::getInstance()->UpsertMemberRemark(mid, msg->mid(), msg->remarks(), msg->playmark()) >= 0) {
        err = proto::ERROR_OK;
    }
    pt_club::CProtoRspSetMemberRemark rsp;
    rsp.set_err(err);
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspSetMemberRemark, &rsp);
}
