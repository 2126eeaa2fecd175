// Daily tasks and the task lottery: the engine's rows pass the requests on
// to the task manager; the lottery history is read here.
#include <glog/logging.h>

#include <memory>
#include <string>

#include "CommandRegistry.h"
#include "DataLayer.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "MoneyMoves.h"
#include "Players.h"
#include "RecordSupport.h"
#include "RedisWrapper.h"
#include "TaskMgr.h"
#include "Tracer.h"
#include "UserRight.h"

namespace {

// A task prize paid: its task moved on and the task row written, then its
// gold_log or card_log and task_log rows. Not done while the player's tasks
// cannot be read or their row not written: settled with the row on the old
// target, the prize could be claimed and paid again after a restart.
bool TaskPrizeFollowUp(const DataLayer::MoneyRow& move) {
    DataLayer* dl = DataLayer::getInstance();
    TaskPrize paid;
    const bool claim = TaskPrize::FromNote(move.note, &paid);
    Tasks* tasks = claim ? g_TaskMgr.Find(move.mid) : nullptr;
    // Tried again at every housekeeping until done.
    static brenlox2::LogThrottle throttle;
    if (claim && tasks == nullptr) {
        LogBounded(throttle, "TaskPrizeFollowUp",
                   "tasks not read, task " + std::to_string(paid.id) +
                       " not moved on yet,event_id:" + move.event_id + ",mid:" + std::to_string(move.mid));
        return false;
    }
    if (claim && !tasks->PrizePaid(paid)) {
        LogBounded(throttle, "TaskPrizeFollowUp",
                   "task row not written, task " + std::to_string(paid.id) +
                       " moved on in memory only,event_id:" + move.event_id +
                       ",mid:" + std::to_string(move.mid));
        return false;
    }
    if (move.kind == MoneyMoves::kTaskFund) {
        Tracer::getInstance()->WriteLog(
            dl->FundGoldLogSql(move.club_id, move.mid, move.amount, move.after_a, Tracer::emTaskAddFund, 0,
                               "0", 0, CRedisWrapper::getInstance()->get_user_country(move.mid)));
    } else {
        Tracer::getInstance()->WriteLog(dl->CardLogSql(move.mid, move.cards,
                                                       static_cast<int>(move.after_a.GetValue()),
                                                       claim ? paid.log_type : Tracer::emTaskAddGold, "0"));
    }
    if (!claim) {
        LOG(ERROR) << "(ERROR) TaskPrizeFollowUp|claim unreadable, task not moved on,event_id:"
                   << move.event_id << ",mid:" << move.mid;
        return true;
    }
    tasks->log(paid.id, paid.type, paid.amount, paid.reward_type);
    return true;
}

}  // namespace

void RegisterTaskCommands(CommandRegistry& r) {
    MoneyMoves::getInstance()->SetFollowUp(MoneyMoves::kTaskFund, &TaskPrizeFollowUp);
    MoneyMoves::getInstance()->SetFollowUp(MoneyMoves::kTaskCards, &TaskPrizeFollowUp);
    r.Add(proto::ReqTasks, &HallEngine::OnTasks, kFromClients);                    // 1262
    r.Add(proto::ReqTakeTaskReward, &HallEngine::OnTakeTaskReward, kFromClients);  // 1264
    // Progress is the game servers' to report: a client cannot advance its own tasks.
    r.Add(proto::ReqAddTaskValue, &HallEngine::OnAddTaskValue, kFromAllButClients);    // 1266
    r.AddReadOnly(proto::ReqTurntableLog, &HallEngine::onTurntableLog, kFromClients);  // 1260
}

void HallEngine::OnTasks(int mid, proto::CProtoReqTasks* msg) { g_TaskMgr.OnTasks(mid, msg); }

void HallEngine::OnTakeTaskReward(int mid, proto::CProtoReqTakeTaskReward* msg) {
    g_TaskMgr.OnTakeTask(mid, msg);
}

void HallEngine::OnAddTaskValue(int mid, proto::CProtoReqAddTaskValue* msg) {
    g_TaskMgr.OnAddTaskValue(mid, msg);
}

namespace {

const int kTurntablePage = 50;

}  // namespace

void HallEngine::onTurntableLog(int mid, proto::CProtoReqTurntableLog* msg) {
    const int player = msg->m_mid();
    proto::CProtoRspTurntableLog rsp;
    rsp.set_m_mid(player);
    // Another player's draws only for staff with the lottery-record right.
    if (player != mid) {
        int type = 0;
        if (!Players::ReadUserType(mid, &type)) {
            rsp.set_err(proto::ERROR_PHP_DB_ERROR);
            SendToClient(proto::RspTurntableLog, mid, &rsp);
            return;
        }
        if (!UserRight::HasRight(type, UserRight::emRight_LotteryRecord)) {
            rsp.set_err(proto::EROOR_NO_PERMISSION);
            SendToClient(proto::RspTurntableLog, mid, &rsp);
            return;
        }
    }
    std::shared_ptr<brenlox2::IQueryResult> rows = DataLayer::getInstance()->QueryTurntableLog(player);
    if (!rows) {
        rsp.set_err(proto::ERROR_PHP_DB_ERROR);
        SendToClient(proto::RspTurntableLog, mid, &rsp);
        return;
    }
    const int count = static_cast<int>(rows->RowCount());
    const int total = count / kTurntablePage + (count % kTurntablePage != 0 ? 1 : 0);
    rsp.set_err(0);
    rsp.set_m_totalpages(total);
    int page = 0;
    for (int i = 0; i < count; ++i) {
        proto::CProtoTurntableLogItem* item = rsp.add_m_truntablelog();
        item->set_m_type(static_cast<int32_t>(rows->GetItemLong(i, "type")));
        item->set_m_reward(static_cast<int32_t>(rows->GetItemLong(i, "reward")));
        item->set_m_time(rows->GetItemString(i, "log_time"));
        item->set_m_rewardtype(static_cast<int32_t>(rows->GetItemLong(i, "reward_type")));
        if (rsp.m_truntablelog_size() == kTurntablePage) {
            rsp.set_m_curpage(++page);
            SendToClient(proto::RspTurntableLog, mid, &rsp);
            rsp.clear_m_truntablelog();
        }
    }
    // The last page when it is not full, or the one empty page of no history.
    if (rsp.m_truntablelog_size() > 0 || page == 0) {
        rsp.set_m_curpage(rsp.m_truntablelog_size() > 0 ? page + 1 : page);
        SendToClient(proto::RspTurntableLog, mid, &rsp);
    }
}
