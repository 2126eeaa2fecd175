// A member's fund and the logs of a player's outgoing transfers (the
// transfers themselves are the wallet's).
#include <glog/logging.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ClubMgr.h"
#include "CommandRegistry.h"
#include "DataLayer.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "Players.h"
#include "UserRight.h"
#include "brenlox2/string_wrapper.h"
#include "helper.h"

void RegisterClubFundCommands(CommandRegistry& r) {
    r.AddReadOnly(proto::ReqTransferLog, &HallEngine::OnGetTransferLog, kFromClients);              // 1112
    r.AddReadOnly(proto::ReqTransferLogByTime, &HallEngine::OnReqTransferLogByTime, kFromClients);  // 1114
    r.AddReadOnly(proto::ReqTransferLogByMid, &HallEngine::OnReqTransferLogByMid, kFromClients);    // 1116
    r.Add(proto::ReqPlayerClubFund, &HallEngine::OnReqPlayerClubFund, kFromClients);                // 1500
}

namespace {

// Rows a transfer log reads at most: more than one frame can carry, so the
// frame, not this bound, is what cuts a long log.
const int kTransferLogRows = 1000;

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Turns the digits YYYYMMDD into "YYYY-MM-DD", or with end into the day
// after, so that a bound of the end takes in the whole last day. False,
// with time unchanged, for anything but a calendar day of the years 1000 to
// 9998.
bool CheckTime(std::string& time, bool end) {
    if (time.size() != 8 || time.find_first_not_of("0123456789") != std::string::npos) return false;
    const int value = brenlox2::atoi_s(time, 0);
    int year = value / 10000;
    int month = value / 100 % 100;
    int day = value % 100;
    if (year < 1000 || year > 9998 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    if (end && ++day > DaysInMonth(year, month)) {
        day = 1;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    time = Sprintf("%04d-%02d-%02d", year, month, day);
    return true;
}

// Whether the sender may read what belongs to player: his own, anybody's
// for the staff, and a member's of a club he is an officer of (club given).
// 0, EROOR_NO_PERMISSION, or ERROR_PHP_DB_ERROR when his type could not be read.
int MayRead(int sender, int player, const Club* club) {
    if (sender == player) return proto::ERROR_OK;
    int type = 0;
    if (!Players::ReadUserType(sender, &type)) return proto::ERROR_PHP_DB_ERROR;
    if (UserRight::HasRight(type, UserRight::emRight_Manager)) return proto::ERROR_OK;
    const ClubMember* member = club != nullptr ? club->GetMemberByMid(sender) : nullptr;
    if (member != nullptr && member->HasRightToAuditApply()) return proto::ERROR_OK;
    return proto::EROOR_NO_PERMISSION;
}

// The rows of a log of player's transfers, read by query when the sender
// may; none, after the refusal or the failure was sent as the error notice.
std::shared_ptr<brenlox2::IQueryResult> LogRows(
    HallEngine& engine, int sender, int player, const char* request,
    const std::function<std::shared_ptr<brenlox2::IQueryResult>()>& query) {
    int err = MayRead(sender, player, nullptr);
    std::shared_ptr<brenlox2::IQueryResult> rows;
    if (err == proto::ERROR_OK) {
        rows = query();
        if (!rows) err = proto::ERROR_PHP_DB_ERROR;
    }
    if (err != proto::ERROR_OK) engine.SendErrorToClient(sender, err, request);
    return rows;
}

}  // namespace

void HallEngine::OnReqPlayerClubFund(int mid, proto::CProtoReqPlayerClubFund* msg) {
    const Club* club = club_mgr_ ? club_mgr_->GetClubByID(msg->club_id()) : nullptr;
    int err = MayRead(mid, msg->mid(), club);
    fund_type fund;
    if (err == proto::ERROR_OK) {
        switch (DataLayer::getInstance()->QueryClubFund(msg->club_id(), msg->mid(), &fund)) {
            case DataLayer::Found::kFailed:
                err = proto::ERROR_PHP_DB_ERROR;
                break;
            case DataLayer::Found::kNoRow: {
                std::string tail;
                if (MayLogBadFrame(kBadRequest, &tail))
                    LOG(ERROR) << "(ERROR) OnReqPlayerClubFund|PlayerClubFund is null" << tail;
                break;
            }
            case DataLayer::Found::kRow:
                break;
        }
    }
    if (err != proto::ERROR_OK) {
        SendErrorToClient(mid, err, "ReqPlayerClubFund");
        return;
    }
    proto::CProtoRspPlayerClubFund rsp;
    rsp.set_mid(msg->mid());
    rsp.set_cur_fund(fund.str(1));
    rsp.set_club_id(msg->club_id());
    SendToClient(proto::RspPlayerClubFund, mid, &rsp);
}

void HallEngine::OnGetTransferLog(int mid, proto::CProtoReqTransferLog* msg) {
    std::shared_ptr<brenlox2::IQueryResult> rows = LogRows(*this, mid, msg->mid(), "ReqTransferLog", [&]() {
        return DataLayer::getInstance()->QueryTransferLog(msg->mid(), kTransferLogRows);
    });
    if (!rows) return;
    proto::CProtoRspTransferLog rsp;
    Replies::AddRowsThatFit(
        rsp, rsp.mutable_items(), rows->RowCount(), "OnGetTransferLog", mid,
        [&](proto::CProtoRspTransferLog::CProtoItem* item, std::size_t i) {
            item->set_name(rows->GetItemString(i, "name"));
            item->set_mid(static_cast<int32_t>(rows->GetItemLong(i, "dst_mid")));
            // A whole number in this reply: the amount's whole part.
            item->set_transfer_count(static_cast<int32_t>(rows->GetItemDouble(i, "transfer_count")));
            item->set_time(rows->GetItemString(i, "log_time"));
        });
    SendToClient(proto::RspTransferLog, mid, &rsp);
}

void HallEngine::OnReqTransferLogByTime(int mid, proto::CProtoReqTransferLogByTime* msg) {
    std::string from = msg->start();
    std::string to = msg->end();
    if (!CheckTime(from, false) || !CheckTime(to, true)) {
        // Bounds that are no days match no transfer.
        from = "9998-12-31";
        to = "1000-01-01";
    }
    std::shared_ptr<brenlox2::IQueryResult> rows =
        LogRows(*this, mid, msg->mid(), "ReqTransferLogByTime", [&]() {
            return DataLayer::getInstance()->QueryTransferLogByTime(msg->mid(), from, to, kTransferLogRows);
        });
    if (!rows) return;
    proto::CProtoRspTransferLogByTime rsp;
    Replies::AddRowsThatFit(
        rsp, rsp.mutable_items(), rows->RowCount(), "OnReqTransferLogByTime", mid,
        [&](proto::CProtoRspTransferLogByTime::CProtoItem* item, std::size_t i) {
            item->set_mid(static_cast<int32_t>(rows->GetItemLong(i, "dst_mid")));
            item->set_name(rows->GetItemString(i, "Nike"));
            item->set_transfer_count(fund_type(rows->GetItemDouble(i, "transfer_count")).str(1));
            item->set_log_time(rows->GetItemString(i, "log_time"));
        });
    SendToClient(proto::RspTransferLogByTime, mid, &rsp);
}

void HallEngine::OnReqTransferLogByMid(int mid, proto::CProtoReqTransferLogByMid* msg) {
    std::shared_ptr<brenlox2::IQueryResult> rows = LogRows(
        *this, mid, msg->mid(), "ReqTransferLogByMid",
        [&]() { return DataLayer::getInstance()->QueryTransferLogByMid(msg->mid(), msg->dst_mid()); });
    if (!rows) return;
    proto::CProtoRspTransferLogByMid rsp;
    Replies::AddRowsThatFit(
        rsp, rsp.mutable_items(), rows->RowCount(), "OnReqTransferLogByMid", mid,
        [&](proto::CProtoRspTransferLogByMid::CProtoItem* item, std::size_t i) {
            item->set_transfer_count(fund_type(rows->GetItemDouble(i, "transfer_count")).str(1));
            item->set_log_time(rows->GetItemString(i, "log_time"));
        });
    SendToClient(proto::RspTransferLogByMid, mid, &rsp);
}
