// What happens in a club: its statistics of today and yesterday for its
// officers, the news of all the clubs of a player, and the club chat (a post
// pushed to the members and stored through the logger, and the stored
// messages of the last seven days).
#include <glog/logging.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ClubMgr.h"
#include "ClubRoles.h"
#include "CommandRegistry.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallEngine.h"
#include "HallMessage.h"
#include "HallTopics.h"
#include "RecordSupport.h"
#include "ShieldSets.h"
#include "brenlox2/log_throttle.h"
#include "club.pb.h"
#include "game_client.pb.h"

void RegisterClubNewsCommands(CommandRegistry& r) {
    r.Add(pt_club::ReqStatData, &ClubMgr::OnReqStatData, kFromClients);                // 1183
    r.Add(pt_club::ReqDynamicNews, &ClubMgr::OnReqDynamicNews, kFromClients);          // 1197
    r.Add(pt_club::ReqAddChatMessage, &ClubMgr::OnReqAddChatMessage, kFromClients);    // 1199
    r.Add(pt_club::ReqChatMessageList, &ClubMgr::OnReqChatMessageList, kFromClients);  // 1201
}

namespace {

const int kMaxNewsItems = 50;
// News rows read by the first statement.
const int kNewsPage = 200;
const int kChatPerPage = 50;
// A chat message whose row would not fit one statement to the logger.
const int32_t kChatTooLarge = proto::ERROR_OPTION_INVALID;

brenlox2::LogThrottle g_news_log;

bool IsRoomNews(int new_id, int new_type) { return new_type == 1 && new_id == kRoomNews; }
bool IsOfficersNews(int new_id, int new_type) { return new_type == 7 && new_id == kClubNews; }

void FillStatItem(const DataLayer::ClubStatRow& row, int64_t members,
                  pt_club::CProtoRspStatData::CProtoItem* item) {
    item->set_owner_pay_rooms(ClampInt32(row.owner_pay_rooms));
    item->set_president_pay_rooms(ClampInt32(row.president_pay_rooms));
    item->set_cfo_rooms(ClampInt32(row.cfo_rooms));
    item->set_total_rooms(ClampInt32(row.owner_pay_rooms + row.president_pay_rooms + row.cfo_rooms));
    item->set_owner_pay_cards(ClampInt32(row.owner_pay_cards));
    item->set_president_pay_cards(ClampInt32(row.president_pay_cards));
    item->set_cfo_cards(ClampInt32(row.cfo_cards));
    item->set_total_cards(ClampInt32(row.owner_pay_cards + row.president_pay_cards + row.cfo_cards));
    item->set_total_members_count(ClampInt32(members));
    item->set_new_members_count(ClampInt32(row.new_members_count));
    item->set_exit_members_count(ClampInt32(row.exit_members_count));
    item->set_active_members_count(ClampInt32(row.active_members_count));
}

// Whether the statement goes to the logger in one frame.
bool FitsLoggerFrame(const std::string& sql) {
    if (sql.empty()) return false;
    proto::CProtoReqWriteLog request;
    request.set_sql(sql);
    return request.ByteSizeLong() + HallMessage::LoggerHead().ByteSizeLong() <= HallMessage::kMaxHeadAndBody;
}

// The number drawn into each chat answer's mark; a generator of its own, so
// that the process's one is never reseeded.
uint32_t ChatSignNumber() {
    static std::mt19937 generator{std::random_device{}()};
    return static_cast<uint32_t>(generator() & 0x7fffffff);
}

}  // namespace

// ---- statistics

void ClubMgr::OnReqStatData(int mid, pt_club::CProtoReqStatData* msg) {
    pt_club::CProtoRspStatData rsp;
    rsp.set_err(GetStatData(mid, msg->club_id(), rsp));
    rsp.set_club_id(msg->club_id());
    // Required: a day without a row, or a refusal, counts zeros.
    if (!rsp.has_today_data()) FillStatItem(DataLayer::ClubStatRow(), 0, rsp.mutable_today_data());
    if (!rsp.has_yesterday_data()) FillStatItem(DataLayer::ClubStatRow(), 0, rsp.mutable_yesterday_data());
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspStatData, &rsp);
}

int32_t ClubMgr::GetStatData(int mid, int club_id, pt_club::CProtoRspStatData& rsp) {
    const Club* club = GetClubByID(club_id);
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    const ClubMember* member = club->GetMemberByMid(mid);
    if (member == nullptr) return proto::ERROR_CLUB_SELF_NOT_MEMBER;
    if (member->GetPosition() < kVicePresident) return proto::ERROR_CLUB_NO_AUTHORITY;
    std::vector<DataLayer::ClubStatRow> rows;
    if (!DataLayer::getInstance()->QueryClubStats(club_id, &rows)) return proto::ERROR_SERVER_ERROR;
    for (const DataLayer::ClubStatRow& row : rows) {
        // Today counts the members held now; yesterday what the row kept.
        if (row.day_shift == 0)
            FillStatItem(row, static_cast<int64_t>(club->GetAllMembers().size()), rsp.mutable_today_data());
        else
            FillStatItem(row, row.total_members_count, rsp.mutable_yesterday_data());
    }
    return proto::ERROR_OK;
}

// ---- news

void ClubMgr::OnReqDynamicNews(int mid, pt_club::CProtoReqDynamicNews* /*msg*/) {
    pt_club::CProtoRspDynamicNews rsp;
    rsp.set_err(proto::ERROR_OK);
    std::set<int> my_club_id;
    GetMyAllClubId(my_club_id, mid);
    if (!my_club_id.empty()) rsp.set_err(DynamicNews(mid, my_club_id, rsp));
    Replies::CutToFit(&rsp, "item", "OnReqDynamicNews", mid);
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspDynamicNews, &rsp);
}

void ClubMgr::GetMyAllClubId(std::set<int>& my_club_id, int mid) const {
    const ClubIndex::ClubIds& clubs = ClubsOf(mid);
    my_club_id.insert(clubs.begin(), clubs.end());
}

int32_t ClubMgr::DynamicNews(int mid, const std::set<int>& my_club_id, pt_club::CProtoRspDynamicNews& rsp) {
    // Templates by (new_id, new_type): parameter count, title; a count of 0
    // marks one that is missing.
    std::map<std::pair<int, int>, std::pair<int, std::string>> templates;
    int counted = 0;
    // The rows newest first, a page at a time, each page twice the last: the
    // rows left out may push the items past the first page, and a long
    // history of them costs a few reads.
    std::vector<DataLayer::ClubNewsRow> rows;
    std::size_t at = 0;
    int page = kNewsPage;
    bool last_page = false;
    bool failed = false;
    auto next_row = [&]() -> const DataLayer::ClubNewsRow* {
        if (at == rows.size()) {
            if (last_page) return nullptr;
            const bool more = !rows.empty();
            DataLayer::ClubNewsRow after;
            if (more) after = rows.back();
            rows.clear();
            at = 0;
            failed =
                !DataLayer::getInstance()->QueryClubNews(my_club_id, more ? &after : nullptr, page, &rows);
            last_page = failed || rows.size() < static_cast<std::size_t>(page);
            page *= 2;
            if (failed || rows.empty()) return nullptr;
        }
        return &rows[at++];
    };
    for (const DataLayer::ClubNewsRow* next = nullptr;
         counted < kMaxNewsItems && (next = next_row()) != nullptr;) {
        const DataLayer::ClubNewsRow& row = *next;
        const bool room_news = IsRoomNews(row.new_id, row.new_type) && !row.room_info.empty();
        if (room_news && row.room_end == 1) continue;
        if (IsOfficersNews(row.new_id, row.new_type)) {
            const Club* club = GetClubByID(row.club_id);
            const ClubMember* member = club == nullptr ? nullptr : club->GetMemberByMid(mid);
            if (member == nullptr || member->GetPosition() == kMember) continue;
        }
        const std::pair<int, int> template_key(row.new_id, row.new_type);
        auto found = templates.find(template_key);
        if (found == templates.end()) {
            std::vector<std::string> texts;
            int param_count = 0;
            // A template that could not be read is no missing one: the news are not known.
            if (DataLayer::getInstance()->QueryNewsTemplate(row.new_id, row.new_type, &texts, &param_count) ==
                DataLayer::Found::kFailed) {
                rsp.clear_item();
                return proto::ERROR_SERVER_ERROR;
            }
            if (texts.size() != 2) param_count = 0;
            found = templates
                        .emplace(template_key,
                                 std::make_pair(param_count, texts.empty() ? std::string() : texts[0]))
                        .first;
        }
        const int param_count = found->second.first;
        if (param_count == 0) {
            LogBounded(g_news_log, "DynamicNews",
                       "club new template error! new_id:" + std::to_string(row.new_id) +
                           " new_type:" + std::to_string(row.new_type));
            continue;
        }
        proto::CProtoRoomInfo room;
        if (room_news && !room.ParseFromString(row.room_info)) {
            LogBounded(g_news_log, "DynamicNews",
                       "probuf parse failed! club_id:" + std::to_string(row.club_id));
            continue;
        }
        pt_club::CProtoRspDynamicNews::CProtoNew* item = rsp.add_item();
        item->set_new_title(found->second.second);
        item->set_time(row.new_time);
        item->set_new_id(row.new_id);
        item->set_new_type(row.new_type);
        item->set_param_count(param_count);
        if (room_news) item->mutable_info()->Swap(&room);
        switch (param_count) {
            case 2:
                item->set_param1(row.param1);
                item->set_param2(row.param2);
                break;
            case 3:
                item->set_param1(row.param1);
                item->set_param2(row.param2);
                item->set_param3(row.param3);
                break;
            case 4: {
                const Club* club = GetClubByID(row.club_id);
                if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
                item->set_param1(club->GetName());
                item->set_param2(row.param1);
                item->set_param3(row.param2);
                item->set_param4(row.param3);
                break;
            }
            default:
                break;
        }
        ++counted;
    }
    if (failed) {
        LOG(ERROR) << "(ERROR) DynamicNews|query failed, mid:" << mid;
        rsp.clear_item();
        return proto::ERROR_SERVER_ERROR;
    }
    return proto::ERROR_OK;
}

// ---- chat

void ClubMgr::OnReqAddChatMessage(int mid, pt_club::CProtoReqAddChatMessage* msg) {
    const int club_id = msg->club_id();
    Club* club = GetClubByID(club_id);
    int32_t err = proto::ERROR_OK;
    if (club == nullptr)
        err = proto::ERROR_CLUB_NOT_EXSIT;
    else if (club->GetMemberByMid(mid) == nullptr)
        err = proto::ERROR_CLUB_SELF_NOT_MEMBER;

    // A player without a row counts as muted.
    bool muted = false;
    if (err == proto::ERROR_OK) {
        int64_t flag = 0;
        const DataLayer::Found found = DataLayer::getInstance()->QueryMutedFlag(mid, &flag);
        if (found == DataLayer::Found::kFailed) err = proto::ERROR_SERVER_ERROR;
        muted = found != DataLayer::Found::kRow || flag != 0;
    }

    pt_club::CProtoChatMessage* info = msg->mutable_info();
    info->set_mid(mid);
    info->set_imgurl("");
    info->set_nickname("");
    info->set_message_time(static_cast<int32_t>(std::time(nullptr)));

    pt_club::CProtoNotifyAddChatMessage notify;
    notify.set_err(err);
    notify.set_club_id(club_id);
    *notify.mutable_info() = *info;
    // Never pushed when it could not be stored, nor pushed half.
    if (err == proto::ERROR_OK &&
        (!Replies::FitsClientFrame(notify) ||
         !FitsLoggerFrame(DataLayer::getInstance()->ClubChatSql(club_id, *info, info->message_time())))) {
        LogBounded(g_news_log, "OnReqAddChatMessage",
                   "message too large to store, refused,mid:" + std::to_string(mid) + " club_id:" +
                       std::to_string(club_id) + " bytes:" + std::to_string(info->ByteSizeLong()));
        err = kChatTooLarge;
        notify.set_err(err);
        notify.mutable_info()->clear_text();
        notify.mutable_info()->clear_message_url();
        notify.mutable_info()->clear_info();
    }
    if (err != proto::ERROR_OK || muted) {
        GwConnector::getInstance()->SendToClient(mid, pt_club::NotifyAddChatMessage, &notify);
        return;
    }
    // The shields of the members asked at once, not one round trip each.
    std::vector<int> listeners = ShieldSets::PlayersNotShielding(ReachableMembers(*club), mid);
    // The poster's own copy first: it is his answer, and pushes to the
    // others have no order among them.
    auto own = std::find(listeners.begin(), listeners.end(), mid);
    if (own != listeners.end()) std::rotate(listeners.begin(), own, own + 1);
    GwConnector::getInstance()->SendToClients(listeners, pt_club::NotifyAddChatMessage, notify);
    club->InsertChatMessageToDb(*info);
}

void ClubMgr::OnReqChatMessageList(int mid, pt_club::CProtoReqChatMessageList* msg) {
    const int club_id = msg->club_id();
    pt_club::CProtoRspChatMessageList rsp;
    rsp.set_club_id(club_id);
    const Club* club = GetClubByID(club_id);
    if (club == nullptr || club->GetMemberByMid(mid) == nullptr) {
        rsp.set_err(club == nullptr ? proto::ERROR_CLUB_NOT_EXSIT : proto::ERROR_CLUB_SELF_NOT_MEMBER);
        GwConnector::getInstance()->SendToClient(mid, pt_club::RspChatMessageList, &rsp);
        return;
    }
    const int64_t last_time = msg->last_time();
    std::vector<DataLayer::ChatRow> rows;
    if (!DataLayer::getInstance()->QueryChatMessages(club_id, last_time, last_time < 1 ? kChatPerPage : 0,
                                                     &rows)) {
        rsp.set_err(proto::ERROR_PHP_DB_ERROR);
        GwConnector::getInstance()->SendToClient(mid, pt_club::RspChatMessageList, &rsp);
        return;
    }
    rsp.set_err(proto::ERROR_OK);
    if (rows.empty()) {
        GwConnector::getInstance()->SendToClient(mid, pt_club::RspChatMessageList, &rsp);
        return;
    }
    rsp.set_chat_sign(std::to_string(std::time(nullptr)) + std::to_string(ChatSignNumber()));
    rsp.set_last_time(static_cast<int32_t>(rows.front().log_time));

    std::vector<pt_club::CProtoChatMessage> messages;
    for (const DataLayer::ChatRow& row : rows) {
        pt_club::CProtoChatMessage message;
        if (!ParseStored(row.content, &message, "OnReqChatMessageList",
                         "parse failed,club_id:" + std::to_string(club_id)))
            continue;
        if (message.message_time() < last_time) continue;
        messages.push_back(std::move(message));
    }

    // Pages of at most 50 messages that each fit one frame, cut before any
    // goes out so that every page carries the real number of pages. The
    // widest page numbers are counted while cutting.
    std::vector<std::pair<std::size_t, std::size_t>> pages;  // [from, to)
    rsp.set_page(std::numeric_limits<int32_t>::max());
    rsp.set_total_page(std::numeric_limits<int32_t>::max());
    std::size_t from = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        *rsp.add_info() = messages[i];
        if (Replies::FitsClientFrame(rsp) && rsp.info_size() <= kChatPerPage) continue;
        rsp.mutable_info()->RemoveLast();
        if (rsp.info_size() == 0) {
            // One message alone never outgrows a frame: a post that could
            // not be stored was refused. Left out all the same.
            LogBounded(g_news_log, "OnReqChatMessageList",
                       "message too large for a frame, left out,club_id:" + std::to_string(club_id));
            from = i + 1;
            continue;
        }
        pages.emplace_back(from, i);
        rsp.clear_info();
        from = i;
        --i;
    }
    if (rsp.info_size() > 0) pages.emplace_back(from, messages.size());
    rsp.clear_info();
    rsp.clear_page();
    rsp.clear_total_page();
    if (pages.empty()) {
        // Every row was left out: the client still gets its answer.
        GwConnector::getInstance()->SendToClient(mid, pt_club::RspChatMessageList, &rsp);
        return;
    }
    rsp.set_total_page(static_cast<int32_t>(pages.size()));
    for (std::size_t p = 0; p < pages.size(); ++p) {
        rsp.clear_info();
        rsp.set_page(static_cast<int32_t>(p + 1));
        for (std::size_t i = pages[p].first; i < pages[p].second; ++i) *rsp.add_info() = messages[i];
        GwConnector::getInstance()->SendToClient(mid, pt_club::RspChatMessageList, &rsp);
    }
}
