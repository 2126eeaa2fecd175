// Club funds moved by agents and by the web back end, a club's transfer log,
// agent registration, signed agent-fund changes and fund notices.
#include <glog/logging.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ClubMgr.h"
#include "ClubRoles.h"
#include "CommandRegistry.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "MoneyMoves.h"
#include "Players.h"
#include "RecordSupport.h"
#include "Tracer.h"
#include "UserRight.h"
#include "Wallet.h"
#include "brenlox2/log_throttle.h"
#include "club.pb.h"
#include "helper.h"

namespace {
// Moves club funds between members, agents and diamonds, and writes the records and pushes that go
// with them. A transfer is checked for roles and balances, given a MoneyRow by NewMove, applied by
// a DataLayer call and handed to MoneyMoves::Settle. The reply then comes from the answer function
// passed to Settle, the logs and balance pushes from the follow-up registered for the move's kind.
// Follow-ups work from the journal row and its note, not from the request. The transfer log, agent
// registration and fund notices are served without a move.
bool ClubTransferFollowUp(const DataLayer::MoneyRow& move);
bool AgentFundChangeFollowUp(const DataLayer::MoneyRow& move);
}  // namespace

void RegisterClubAgentCommands(CommandRegistry& r) {
    // Both transfer kinds share one follow-up, which picks its branch by the operation in the
    // note. Registering here, along with the commands, puts the follow-ups in place before a
    // request can settle a move.
    MoneyMoves::getInstance()->SetFollowUp(MoneyMoves::kClubTransfer, &ClubTransferFollowUp);
    MoneyMoves::getInstance()->SetFollowUp(MoneyMoves::kFundToCards, &ClubTransferFollowUp);
    MoneyMoves::getInstance()->SetFollowUp(MoneyMoves::kAgentFundChange, &AgentFundChangeFollowUp);
    // The source type is passed on because clients and the gateway both send 1207, and the handler
    // has to tell them apart before it accepts from_where.
    r.AddWithSource(pt_club::ReqTransferGold, &ClubMgr::OnReqTransferGold, kFromClientsAndGateway);  // 1207
    r.Add(pt_club::ReqTransferGoldLog, &ClubMgr::OnReqTransferGoldLog, kFromClients);                // 1209
    r.Add(pt_club::NotifyRegisAgent, &ClubMgr::OnNotifyRegisAgent, kFromGateway);                    // 1226
    r.Add(pt_club::NotifyChangeAgencyFound, &ClubMgr::OnNotifyChangeAgencyFound, kFromGateway);      // 1227
    r.Add(proto::NotifyFundChange, &ClubMgr::OnNotifyFundChange, kFromServers);                      // 1392
}

namespace {

const int kBackEnd = 2;  // from_where of the web back end's requests

// Operations (type) of a transfer request.
const int kAgentTransfer = 1;
const int kMemberToMember = 2;
const int kRecordOnly = 3;
const int kFundToCards = 4;

// Kinds of a transfer row (opt_type).
const int kKindRecorded = 0;
// Not the operation's own number: operation 1 is stored as kind 2, 2 as 3, 3 as 0 and 4 as 5.
const int kKindAgent = 2;
const int kKindMember = 3;
const int kKindCards = 5;

// Origins of a gold_log row.
const int kOriginMember = 1;
const int kOriginBackEnd = 2;

const int kLogPage = 30;
// The most diamonds one turn of club fund gives; never more than the fund
// taken.
const int kMaxCardsPerTurn = 1000000;
// Play types an agent of the official club serves.
const int kAgentGames[] = {23, 24};

// The diamonds a turn of club fund asks for: decimal digits alone (leading
// blanks allowed), at least 1 and at most the fund taken.
bool ReadCards(const std::string& remark, int change, int* cards) {
    std::size_t at = 0;
    while (at < remark.size() && std::isspace(static_cast<unsigned char>(remark[at]))) ++at;
    // At most nine characters may follow the blanks, leading zeros included, so value stays within
    // 999999999 and the loop cannot overflow an int.
    if (at == remark.size() || remark.size() - at > 9) return false;
    int value = 0;
    for (; at < remark.size(); ++at) {
        if (!std::isdigit(static_cast<unsigned char>(remark[at]))) return false;
        value = value * 10 + (remark[at] - '0');
    }
    // With a change of 500, "500" passes and "501" does not. A change of 0 or less refuses every
    // count, since value is at least 1 by then.
    if (value < 1 || value > kMaxCardsPerTurn || value > change) return false;
    *cards = value;
    return true;
}

// The result of a fund procedure as the answer's code.
int32_t MoveResult(DataLayer::Found found, int err) {
    // err means something only when a row came back, so a failed call is answered before the
    // switch looks at it.
    if (found != DataLayer::Found::kRow) return proto::ERROR_SERVER_ERROR;
    switch (err) {
        case 0:
            return proto::ERROR_OK;
        case 1:
        case 2:
            return proto::ERROR_CLUB_SELF_NOT_MEMBER;
        case 3:
        case 4:
            return proto::ERROR_CARD_LACK;
        default:
            return proto::ERROR_SERVER_ERROR;
    }
}

// ReqTransferGold's result when the move answered (or will answer) itself.
const int32_t kAnswered = 1;

// Immediate refusals and settled moves both reply through here, so the required field is filled in
// one place.
void SendTransferGold(int mid, int32_t err, pt_club::CProtoRspTransferGold& rsp) {
    // Required: empty unless the move filled it.
    if (!rsp.has_remian()) rsp.set_remian("");
    rsp.set_err(err);
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspTransferGold, &rsp);
}

// The answer of a fund move to the requester: the source's fund afterwards
// when it applied.
MoneyMoves::Answer AnswerTransferGold(int mid) {
    // Runs when the move is settled, perhaps after the handler has returned, hence mid by value. A
    // null row becomes kFailed with -1 and is answered as ERROR_SERVER_ERROR.
    return [mid](const DataLayer::MoneyRow* row) {
        pt_club::CProtoRspTransferGold rsp;
        const int32_t err = MoveResult(row != nullptr ? DataLayer::Found::kRow : DataLayer::Found::kFailed,
                                       row ? row->err : -1);
        if (err == proto::ERROR_OK) rsp.set_remian(row->after_b.str(1));
        SendTransferGold(mid, err, rsp);
    };
}

// A club transfer's gold_log rows, pushes and transfer row (note: the
// operation, the origin, the acting member, the remark).
bool ClubTransferFollowUp(const DataLayer::MoneyRow& move) {
    std::vector<std::string> note;
    if (!MoneyMoves::ReadNote(move, 4, "ClubTransferFollowUp", &note)) return true;
    const int op = std::atoi(note[0].c_str());
    const int origin = std::atoi(note[1].c_str());
    const int acting = std::atoi(note[2].c_str());
    const std::string& remark = note[3];
    const int club_id = move.club_id;
    const int dst_mid = move.mid;
    const fund_type amount = move.amount;
    // A transfer of 0 skips the balance changes but still gets its transfer row at the end. The
    // diamond branch does not ask, because ReadCards has already required a change of at least 1.
    const bool moves = amount != fund_type(0.0);
    // In a transfer the b side of the row is the source and the a side the target. The diamond
    // branch reads them differently.
    fund_type src_remain = move.after_b;
    fund_type dst_remain = move.after_a;
    int kind = kKindAgent;
    if (op == kMemberToMember) {
        kind = kKindMember;
        if (moves) {
            // Two entries under one event id, with opposite signs, each naming the other player as
            // counterpart.
            ClubMember::FundChanged(club_id, acting, true, -amount, src_remain, Tracer::emSrcPriTran,
                                    move.event_id, dst_mid, origin);
            ClubMember::FundChanged(club_id, dst_mid, true, amount, dst_remain, Tracer::emDstPriTran,
                                    move.event_id, acting, origin);
        }
    } else if (op == kFundToCards) {
        kind = kKindCards;
        // One player gives and receives: after_a is his fund, after_b his diamonds. If he holds
        // 200 fund and 10 diamonds and turns 50 fund into 40 diamonds, after_a is 150 and after_b
        // 50; the fund entry says -50, the card log 40 with 50 held.
        src_remain = move.after_a;
        const int card_count = static_cast<int>(move.after_b.GetValue());
        dst_remain = move.after_b;
        ClubMember::FundChanged(club_id, dst_mid, true, -amount, src_remain, Tracer::emFundToGold,
                                move.event_id, dst_mid, origin);
        Tracer::getInstance()->WriteLog(DataLayer::getInstance()->CardLogSql(
            dst_mid, move.cards, card_count, Tracer::emFundToGold, move.event_id));
        Wallet::SyncCardCount(dst_mid, card_count);
    } else if (moves) {
        // The acting side is an agent fund, hence false where a member's club fund has true. A
        // negative amount takes fund back: with -30 the agent is entered with +30 and the member
        // with -30.
        ClubMember::FundChanged(club_id, acting, false, -amount, src_remain, Tracer::emProxyTran,
                                move.event_id, dst_mid, origin);
        ClubMember::FundChanged(club_id, dst_mid, true, amount, dst_remain, Tracer::emProxyTran,
                                move.event_id, dst_mid, origin);
    }
    // Kept outside the branches so that each operation leaves one row, a transfer of 0 included.
    // The event id ties it to the entries written above.
    Tracer::getInstance()->WriteLog(DataLayer::getInstance()->ClubTransferSql(
        club_id, acting, amount, src_remain, dst_mid, dst_remain, kind, move.event_id, remark));
    return true;
}

// A signed agent-fund change's gold_log row.
bool AgentFundChangeFollowUp(const DataLayer::MoneyRow& move) {
    if (move.amount == fund_type(0.0)) return true;
    // No other player is involved, so the counterpart is 0. False marks the agent fund, as in a
    // transfer by an agent.
    ClubMember::FundChanged(move.club_id, move.mid, false, move.amount, move.after_a,
                            Tracer::emOffiPriConFund, "", 0, kOriginBackEnd);
    return true;
}

// Sends the balance it is given and reads nothing itself, so the caller must have a fresh one.
void PushFund(int mid, int club_id, fund_type fund) {
    proto::CProtoNotifyFundChange notify;
    notify.set_mid(mid);
    notify.set_cur_fund(fund.str(1));
    notify.set_club_id(club_id);
    GwConnector::getInstance()->SendToClient(mid, proto::NotifyFundChange, &notify);
}

}  // namespace

void ClubMgr::OnReqTransferGold(int mid, int src_type, pt_club::CProtoReqTransferGold* msg) {
    pt_club::CProtoRspTransferGold rsp;
    const int32_t err = ReqTransferGold(mid, src_type, *msg, rsp);
    // Once a move is with Settle, the reply belongs to its answer function, and sending here as
    // well would answer twice. Other results, success included, go out now with what was put into
    // rsp.
    if (err != kAnswered) SendTransferGold(mid, err, rsp);
}

// Checks the speaker first, then the club, the target and the target's balance. The back end's own
// operations follow, and last the agent transfer that both sources may use. The type selects an
// operation for the back end alone: a client's request ends up as an agent transfer whatever type
// it names.
int32_t ClubMgr::ReqTransferGold(int mid, int src_type, const pt_club::CProtoReqTransferGold& req,
                                 pt_club::CProtoRspTransferGold& rsp) {
    // The sender fills in from_where, so it counts only together with the gateway as source. A
    // client that claims it is refused, since creater_id would otherwise let him act as someone
    // else.
    const bool back_end = req.from_where() == kBackEnd;
    // Speaking for another player is the back end's alone.
    if (back_end && src_type != common::emEpType_GateWay) return proto::ERROR_CLUB_NO_AUTHORITY;
    const int acting = back_end ? req.creater_id() : mid;
    // A record-only entry touches nobody's fund and may come without an acting player; the other
    // operations need a positive id.
    if (acting <= 0 && req.type() != kRecordOnly) {
        static brenlox2::LogThrottle throttle;
        LogBounded(throttle, "ReqTransferGold", "mid is not exist! mid:" + std::to_string(acting));
        return proto::ERROR_MSG_PARSE_FAILED;
    }
    Club* club = GetClubByID(req.club_id());
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    const ClubMember* target = club->GetMemberByMid(req.dst_mid());
    if (target == nullptr) return proto::ERROR_CLUB_SELF_NOT_MEMBER;

    DataLayer* dl = DataLayer::getInstance();
    const int club_id = club->GetClubId();
    const int dst_mid = req.dst_mid();
    fund_type target_fund;
    // Needed by several paths: as the target's balance in a recorded row, as the figure of a push,
    // and to check what an agent takes back. A failed read therefore stops all of them before
    // anything is written.
    if (dl->ReadMemberFund("ReqTransferGold", "club_fund", club_id, dst_mid, &target_fund) !=
        DataLayer::Found::kRow)
        return proto::ERROR_SERVER_ERROR;
    const fund_type amount(static_cast<double>(req.change()));
    MoneyMoves* moves = MoneyMoves::getInstance();
    // The follow-ups of a move run from its journal row: what they need of
    // the request goes with it.
    auto note = [&](int op, int origin) {
        // ClubTransferFollowUp reads these four parts back by position, so the order must change
        // in both places together. Rows already in the journal would still have the old order.
        return MoneyMoves::Note(
            {std::to_string(op), std::to_string(origin), std::to_string(acting), req.remark()});
    };

    // An agent transfer from the back end passes by the switch and meets the same role and balance
    // checks as a client's.
    if (back_end && req.type() != kAgentTransfer) {
        switch (req.type()) {
            case kMemberToMember: {
                // Membership of the source is tested here, his balance is not: a shortage comes
                // back in the call's err and is answered as ERROR_CARD_LACK.
                if (club->GetMemberByMid(acting) == nullptr) return proto::ERROR_CLUB_SELF_NOT_MEMBER;
                DataLayer::MoneyRow move =
                    MoneyMoves::NewMove(MoneyMoves::kClubTransfer, note(kMemberToMember, kOriginBackEnd));
                int err = 0;
                fund_type src_remain;
                fund_type dst_remain;
                // False makes the source pay from his club fund; the agent transfer further down
                // passes true for the agent fund.
                const DataLayer::Found found = dl->CallMoveMemberFund(&move, club_id, acting, false, dst_mid,
                                                                      amount, &err, &src_remain, &dst_remain);
                // The reply goes to mid, under which the request came in, and not to the acting
                // player. A failed call is handed over as well, so that Settle decides what became
                // of the move.
                moves->Settle(move, found, AnswerTransferGold(mid));
                return kAnswered;
            }
            case kRecordOnly: {
                // Nothing moves: the target keeps what he holds.
                rsp.set_remian((-amount).str(1));
                // No move and no journal row, so the event id is made here. A change of 50 is
                // recorded with -50 as the source's remainder and with the target's balance as it
                // was read.
                Tracer::getInstance()->WriteLog(dl->ClubTransferSql(club_id, acting, amount, -amount, dst_mid,
                                                                    target_fund, kKindRecorded, GenGuid(),
                                                                    req.remark()));
                return proto::ERROR_OK;
            }
            case kFundToCards: {
                int cards = 0;
                // In this operation the remark carries the number of diamonds and change the fund
                // to give up. Both are checked before a move is created.
                if (!ReadCards(req.remark(), req.change(), &cards)) {
                    // A throttle of its own, so that a flood of other refusals does not use up the
                    // lines for this one.
                    static brenlox2::LogThrottle throttle;
                    LogBounded(
                        throttle, "ReqTransferGold",
                        "diamonds not within 1 and the fund taken, change:" + std::to_string(req.change()) +
                            ",club_id:" + std::to_string(club_id) + ",mid:" + std::to_string(dst_mid));
                    return proto::ERROR_MSG_PARSE_FAILED;
                }
                DataLayer::MoneyRow move =
                    MoneyMoves::NewMove(MoneyMoves::kFundToCards, note(kFundToCards, kOriginBackEnd));
                int err = 0;
                int card_count = 0;
                fund_type src_remain;
                // The target gives the fund and gets the diamonds; the acting player is merely
                // noted for the transfer row.
                const DataLayer::Found found = dl->CallFundToCards(&move, club_id, dst_mid, amount, cards,
                                                                   &err, &src_remain, &card_count);
                moves->Settle(move, found, [mid](const DataLayer::MoneyRow* row) {
                    pt_club::CProtoRspTransferGold answer;
                    int32_t result = proto::ERROR_SERVER_ERROR;
                    // For this call err 2 is kept away from MoveResult, which would report a
                    // missing member; it is answered as ERROR_SERVER_ERROR.
                    if (row != nullptr && row->err != 2)
                        result = MoveResult(DataLayer::Found::kRow, row->err);
                    // The fund left is on the a side here, unlike in a transfer: after_b would
                    // show the diamonds.
                    if (result == proto::ERROR_OK) answer.set_remian(row->after_a.str(1));
                    SendTransferGold(mid, result, answer);
                });
                return kAnswered;
            }
            // A type outside the list moves nothing: the target is sent his present balance and
            // the request is answered as done.
            default:
                PushFund(dst_mid, club_id, target_fund);
                return proto::ERROR_OK;
        }
    }
    const ClubMember* agent = club->GetMemberByMid(acting);
    if (agent == nullptr) return proto::ERROR_CLUB_SELF_NOT_MEMBER;
    // In the official club the vice presidents act as agents, a position that OnNotifyRegisAgent
    // gives; in other clubs it is the creator alone. The official club's president does not pass,
    // because the position is compared for equality.
    const bool may = club->GetClubType() == kOfficialClub ? agent->GetPosition() == kVicePresident
                                                          : acting == club->GetCreater();
    if (!may) return proto::ERROR_CLUB_NO_AUTHORITY;
    fund_type agent_fund;
    if (dl->ReadMemberFund("ReqTransferGold", "agent_fund", club_id, acting, &agent_fund) !=
        DataLayer::Found::kRow)
        return proto::ERROR_SERVER_ERROR;
    // A positive change is limited by the agent's fund, a negative one by the target's. An agent
    // holding 100 cannot give 120; from a target holding 30, -30 leaves 0 and passes while -50 is
    // refused. Balances can change after these reads, so the call's own err still has the last
    // word.
    if (req.change() > 0 && amount > agent_fund) return proto::ERROR_CARD_LACK;
    if (req.change() < 0 && target_fund + amount < fund_type(0.0)) return proto::ERROR_CARD_LACK;
    DataLayer::MoneyRow move = MoneyMoves::NewMove(
        MoneyMoves::kClubTransfer, note(kAgentTransfer, back_end ? kOriginBackEnd : kOriginMember));
    int err = 0;
    fund_type src_remain;
    fund_type dst_remain;
    const DataLayer::Found found =
        dl->CallMoveMemberFund(&move, club_id, acting, true, dst_mid, amount, &err, &src_remain, &dst_remain);
    moves->Settle(move, found, AnswerTransferGold(mid));
    return kAnswered;
}

void ClubMgr::OnReqTransferGoldLog(int mid, pt_club::CProtoReqTransferGoldLog* msg) {
    pt_club::CProtoRspTransferGoldLog rsp;
    const Club* club = GetClubByID(msg->club_id());
    const ClubMember* member = club != nullptr ? club->GetMemberByMid(mid) : nullptr;
    std::shared_ptr<brenlox2::IQueryResult> rows;
    int err = proto::ERROR_OK;
    // Each test leans on the one before it: member is null without a club, and the query runs for
    // officers alone. An err still at ERROR_OK after the chain means that rows is set.
    if (club == nullptr) {
        err = proto::ERROR_CLUB_NOT_EXSIT;
    } else if (member == nullptr) {
        err = proto::ERROR_CLUB_SELF_NOT_MEMBER;
    } else if (member->GetPosition() < kVicePresident) {
        // Who moved what to whom is for the club's officers.
        err = proto::ERROR_CLUB_NO_AUTHORITY;
    } else if (!(rows = DataLayer::getInstance()->QueryClubTransferLog(club->GetClubId()))) {
        err = proto::ERROR_PHP_DB_ERROR;
    }
    if (err != proto::ERROR_OK) {
        rsp.set_err(err);
        GwConnector::getInstance()->SendToClient(mid, pt_club::RspTransferGoldLog, &rsp);
        return;
    }
    const int count = static_cast<int>(rows->RowCount());
    // Rounded up: 61 rows give (61 + 29) / 30 = 3 pages, 60 give 2, and none gives 0.
    const int total_pages = (count + kLogPage - 1) / kLogPage;
    int page = 0;
    auto send_page = [&]() {
        rsp.set_err(proto::ERROR_OK);
        rsp.set_total_pages(total_pages);
        rsp.set_cur_page(page);
        Replies::CutToFit(&rsp, "info", "OnReqTransferGoldLog", mid);
        GwConnector::getInstance()->SendToClient(mid, pt_club::RspTransferGoldLog, &rsp);
        // The same object builds the next page. Without the clearing, old items would be sent
        // again and info_size would run past the page size instead of meeting it.
        rsp.Clear();
    };
    for (int i = 0; i < count; ++i) {
        pt_club::CProtoTransferGoldMessage* item = rsp.add_info();
        const int type = static_cast<int>(rows->GetItemLong(i, "type"));
        item->set_type(type);
        item->set_src_name(rows->GetItemString(i, "src_name"));
        if (type == 2) item->set_dst_name(rows->GetItemString(i, "dst_name"));
        if (type == 1 || type == 6) item->set_club_name(club->GetName());
        item->set_change(fund_type(rows->GetItemDouble(i, "change")).str(1));
        item->set_remian(fund_type(rows->GetItemDouble(i, "after_gold")).str(1));
        item->set_time(rows->GetItemString(i, "log_time"));
        // Sent when the page is full or the rows run out, whichever comes first, so 60 rows make
        // two pages and no empty third.
        if (rsp.info_size() == kLogPage || i + 1 == count) {
            ++page;
            send_page();
        }
    }
    // An empty log never enters the loop, so its answer, page 0 of 0, is sent here.
    if (count == 0) send_page();
}

void ClubMgr::OnNotifyRegisAgent(int /*mid*/, pt_club::CProtoNotifyRegisAgent* msg) {
    static brenlox2::LogThrottle throttle;
    // The player comes from the message; the handler's own mid parameter is left unused.
    const int mid = msg->mid();
    // No agent rows or user type for a player that cannot exist.
    if (mid <= 0) {
        LogBounded(throttle, "OnNotifyRegisAgent", "refused, player id:" + std::to_string(mid));
        return;
    }
    Club* club = GetClubByID(msg->club_id());
    if (club == nullptr) {
        LogBounded(throttle, "OnNotifyRegisAgent",
                   "club id nullptr club_id:" + std::to_string(msg->club_id()));
        return;
    }
    DataLayer* dl = DataLayer::getInstance();
    // Outside the official club, registration sets this user type and nothing else. In the
    // official club the player must be a member, becomes vice president, gets a row per game and
    // ends with the other type.
    int type = UserRight::emUser_pAgency;
    if (club->GetClubType() == kOfficialClub) {
        const ClubMember* member = club->GetMemberByMid(mid);
        if (member == nullptr) {
            LogBounded(
                throttle, "OnNotifyRegisAgent",
                std::to_string(mid) + " is not " + std::to_string(club->GetClubId()) + " club member!");
            return;
        }
        // Done before the agent rows and the user type, so a refused position leaves neither
        // behind. It is also what lets him pass the role check of ReqTransferGold.
        if (!club->SetMemberPosition(mid, kVicePresident)) {
            LogBounded(throttle, "OnNotifyRegisAgent",
                       "set position error  mid:" + std::to_string(mid) +
                           ", club_id:" + std::to_string(club->GetClubId()));
            return;
        }
        for (int game : kAgentGames)
            Tracer::getInstance()->WriteLog(dl->ClubAgentSql(club->GetClubId(), mid, game));
        type = UserRight::emUser_Agency;
    }
    if (dl->UpdatePlayerType(mid, type) != 0) {
        LOG(ERROR) << "(ERROR) OnNotifyRegisAgent|user type " << type << " not set, mid:" << mid
                   << ", club_id:" << club->GetClubId();
    }
}

void ClubMgr::OnNotifyChangeAgencyFound(int /*mid*/, pt_club::CProtoNotifyChangeAgencyFound* msg) {
    static brenlox2::LogThrottle throttle;
    const char* const kHandler = "OnNotifyChangeAgencyFound";
    // The signed text must be rebuilt character for character, trailing dash included. Club 7,
    // player 42, change -5 and remark "x" give "7-42--5-x-".
    const std::string content =
        Sprintf("%d-%d-%d-", msg->club_id(), msg->mid(), msg->change()) + msg->remark() + "-";
    if (!HallEngine::CheckApiSign(content, msg->sign())) {
        // The expected signature is never written anywhere.
        LogBounded(throttle, kHandler,
                   "sign verify failed,orig_content:" + content + ",php_sign:" + msg->sign());
        return;
    }
    Club* club = GetClubByID(msg->club_id());
    if (club == nullptr) {
        LogBounded(throttle, kHandler, "club is null,club_id:" + std::to_string(msg->club_id()));
        return;
    }
    const ClubMember* member = club->GetMemberByMid(msg->mid());
    if (member == nullptr) {
        LogBounded(throttle, kHandler,
                   "tager_member is null,club_id:" + std::to_string(msg->club_id()) +
                       ",mid:" + std::to_string(msg->mid()));
        return;
    }
    bool may = false;
    if (club->GetClubType() != kOrdinaryClub) {
        int type = 0;
        // Outside ordinary clubs the user type in the database decides, not the position. A type
        // that cannot be read counts as no permission.
        may = Players::ReadUserType(msg->mid(), &type) && type > 0;
    } else {
        may = member->GetPosition() == kPresident;
    }
    if (!may) {
        LogBounded(throttle, kHandler, "tager_member->GetPosition() != pt_club::emPos_President");
        return;
    }
    int err = 0;
    fund_type after;
    DataLayer::MoneyRow move = MoneyMoves::NewMove(MoneyMoves::kAgentFundChange, "");
    // The signature goes along with the change so that a request sent twice can be recognised: the
    // second comes back with err 1 and is logged below as a replay.
    const DataLayer::Found found = DataLayer::getInstance()->CallApplyAgentFundChange(
        &move, msg->sign(), msg->club_id(), msg->mid(), msg->change(), &err, &after);
    const std::string which = "club_id:" + std::to_string(msg->club_id()) +
                              ",mid:" + std::to_string(msg->mid()) +
                              ",change:" + std::to_string(msg->change());
    // The gold_log row is the move's follow-up; nobody waits for an answer.
    MoneyMoves::getInstance()->Settle(move, found, nullptr);
    if (found != DataLayer::Found::kRow || move.state == DataLayer::MoneyRow::kVoid) {
        // With an unknown outcome the change may have gone through after all, so the line saying
        // it was not applied is held back.
        if (!DataLayer::getInstance()->OutcomeUnknown())
            LOG(ERROR) << "(ERROR) " << kHandler << "|not applied, the statement failed," << which;
        return;
    }
    switch (err) {
        case 0:
            return;
        case 1:
            LogBounded(throttle, kHandler, "applied before, a replay: nothing applied," + which);
            return;
        case 3:
            LogBounded(throttle, kHandler, "the agent fund would fall below 0: nothing applied," + which);
            return;
        default:
            LogBounded(throttle, kHandler, "no member row: nothing applied," + which);
            return;
    }
}

void ClubMgr::OnNotifyFundChange(int /*mid*/, proto::CProtoNotifyFundChange* msg) {
    static brenlox2::LogThrottle throttle;
    const Club* club = GetClubByID(msg->club_id());
    if (club == nullptr) {
        LogBounded(throttle, "OnNotifyFundChange", "club == nullptr :" + std::to_string(msg->club_id()));
        return;
    }
    if (club->GetMemberByMid(msg->mid()) == nullptr) {
        LogBounded(throttle, "OnNotifyFundChange", "tager_member == nullptr :" + std::to_string(msg->mid()));
        return;
    }
    fund_type fund;
    if (DataLayer::getInstance()->ReadMemberFund("OnNotifyFundChange", "club_fund", club->GetClubId(),
                                                 msg->mid(), &fund) != DataLayer::Found::kRow)
        return;
    // The notice that came in is passed on to the player, but with the balance just read from the
    // database in place of the sender's figure. If that read fails, nothing is sent.
    msg->set_cur_fund(fund.str(1));
    GwConnector::getInstance()->SendToClient(msg->mid(), proto::NotifyFundChange, msg);
}
