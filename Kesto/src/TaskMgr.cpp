/*
 * Keeps the task set of each held player in a map and passes requests, progress events, logins and
 * logouts on to it. Find is the common entry: it reads the row of a player who is not held, and
 * gives null when that read fails. The sets point to the targets and prizes in this object, so
 * those should be read before the first player is loaded. At logout the set is saved, and Release
 * then drops it if the row holds everything.
 */
#include "TaskMgr.h"

#include <glog/logging.h>

#include <exception>
#include <memory>
#include <string>

#include "DataLayer.h"
#include "GwConnector.h"
#include "RecordSupport.h"
#include "Replies.h"

TaskMgr g_TaskMgr;

void TaskMgr::Init() {
    // Emptied in place, since the sets hold a pointer to this object; a failed query leaves no
    // targets at all.
    cfgs_ = TaskConfigs();
    std::shared_ptr<brenlox2::IQueryResult> rows = DataLayer::getInstance()->QueryTaskTargets();
    if (!rows) {
        LOG(ERROR) << "(ERROR) Init|task_info not have any value";
        return;
    }
    try {
        for (std::size_t i = 0; i < rows->RowCount(); ++i) {
            TaskCfg cfg;
            cfg.ID = static_cast<int32_t>(rows->GetItemLong(i, "id"));
            const int type = static_cast<int>(rows->GetItemLong(i, "type"));
            cfg.Value = static_cast<int32_t>(rows->GetItemLong(i, "value"));
            cfg.Reward = static_cast<int32_t>(rows->GetItemLong(i, "reward"));
            cfg.Name = rows->GetItemString(i, "name");
            // A type outside 1 to 5 has no chain, and its row is skipped without a log line.
            std::map<int32_t, TaskCfg>* chain = cfgs_.Chain(type);
            if (chain == nullptr) continue;
            if (cfg.Reward < 0) {
                // A claim would take diamonds.
                LOG(ERROR) << "(ERROR) Init|task " << cfg.ID << " has a negative reward, left out";
                continue;
            }
            cfg.Type = static_cast<TaskType>(type);
            (*chain)[cfg.ID] = cfg;
        }
    } catch (const std::exception& e) {
        LOG(ERROR) << "(ERROR) Init|task_info unreadable: " << e.what();
        // Half a chain would make an early target look like the last one, so a broken read drops
        // them all.
        cfgs_ = TaskConfigs();
        return;
    }
    // The chain is ordered by id, so the target tested here is the one with the lowest id, not the
    // lowest value.
    if (!cfgs_.PlayCounts.empty() && cfgs_.PlayCounts.begin()->second.Value <= 0) {
        LOG(ERROR) << "(ERROR) Init|lottery task " << cfgs_.PlayCounts.begin()->first
                   << " has a first target of " << cfgs_.PlayCounts.begin()->second.Value
                   << ", not above 0: the lottery task is left out";
        cfgs_.PlayCounts.clear();
    }
}

void TaskMgr::InitLottery() {
    lottery_.ClearPrizes();
    std::shared_ptr<brenlox2::IQueryResult> rows = DataLayer::getInstance()->QueryLotteryPrizes();
    if (!rows) {
        LOG(ERROR) << "(ERROR) InitLottery|lottery_info not have any value";
        return;
    }
    try {
        for (std::size_t i = 0; i < rows->RowCount(); ++i) {
            const int32_t id = static_cast<int32_t>(rows->GetItemLong(i, "ID"));
            const int32_t reward = static_cast<int32_t>(rows->GetItemLong(i, "Reward"));
            const int32_t actual = static_cast<int32_t>(rows->GetItemLong(i, "ActualProbability"));
            const int32_t publicity = static_cast<int32_t>(rows->GetItemLong(i, "PublicityProbability"));
            if (reward < 0) {
                LOG(ERROR) << "(ERROR) InitLottery|prize " << id << " has a negative reward, left out";
                continue;
            }
            lottery_.AddPrize(id, reward, actual, publicity, rows->GetItemString(i, "Name"));
        }
    } catch (const std::exception& e) {
        LOG(ERROR) << "(ERROR) InitLottery|lottery_info unreadable: " << e.what();
        // Prizes read before the error are dropped too, so that draws do not come from part of the
        // table.
        lottery_.ClearPrizes();
    }
}

void TaskMgr::LoadPlayerTask(int mid) {
    // What is held is newer than the row when a write failed: a paid claim
    // must not come back with the old row at the next login.
    if (Holds(mid)) return;
    DataLayer::TaskRow row;
    LoadPlayerTask(mid, DataLayer::getInstance()->QueryTaskRow(mid, &row), row);
}

// Loading can also write: a player without a row, or with one of an earlier day, gets a new set
// that is saved at once. The set can be copied into the map because its pointers lead to this
// object's members, not to its own.
void TaskMgr::LoadPlayerTask(int mid, DataLayer::Found found, const DataLayer::TaskRow& row) {
    if (Holds(mid)) return;
    Tasks loaded(&cfgs_, &lottery_, mid);
    // A read that failed keeps what is held (every change was written as it
    // was made); a player not held is read again at his next operation.
    if (loaded.Load(found, row)) tasks_[mid] = loaded;
}

void TaskMgr::RowWritten(int mid) {
    auto it = tasks_.find(mid);
    if (it != tasks_.end()) it->second.RowWritten();
}

void TaskMgr::Release(int mid) {
    auto it = tasks_.find(mid);
    if (it != tasks_.end() && it->second.Releasable()) tasks_.erase(it);
}

// The pointer stays good while other players come and go, as a map does not move its entries, but
// not past this player's Release.
Tasks* TaskMgr::Find(int mid) {
    auto it = tasks_.find(mid);
    if (it != tasks_.end()) return &it->second;
    LoadPlayerTask(mid);
    it = tasks_.find(mid);
    return it != tasks_.end() ? &it->second : nullptr;
}

void TaskMgr::SendLotteryCfg(int mid) { SendLotteryCfg(mid, lottery_); }

void TaskMgr::SendLotteryCfg(int mid, const Lottery& lottery) {
    proto::CProtoNotifyLotteryCfg notify;
    for (const auto& entry : lottery.Prizes()) {
        proto::CProtoNotifyLotteryCfg::CProtoItem* item = notify.add_lotteryinfo();
        item->set_id(entry.second.ID);
        item->set_reward(entry.second.Reward);
        // Players are shown the published probability, not the actual one read beside it.
        item->set_probability(entry.second.PublicityProbability);
        item->set_name(entry.second.Name);
    }
    Replies::CutToFit(&notify, "lotteryinfo", "SendLotteryCfg", mid);
    Replies::SendToClient(proto::NotifyLotteryCfg, mid, &notify);
}

void TaskMgr::SavePlayerTask(int mid) {
    DataLayer::TaskRow row;
    // Find cannot give null here: RowToSave returned true only after finding the set.
    if (RowToSave(mid, &row)) Find(mid)->Save();
}

// Writes nothing itself unless the day has changed. The caller writes the row and reports it
// through RowWritten, or saves the set as SavePlayerTask does.
bool TaskMgr::RowToSave(int mid, DataLayer::TaskRow* row) {
    Tasks* tasks = Find(mid);
    if (tasks == nullptr) return false;
    // A new day's set is written by update() already.
    if (tasks->update()) return false;
    *row = tasks->Row();
    return true;
}

void TaskMgr::StepTaskProgress(int mid, TaskType type, int32_t value) {
    Tasks* tasks = Find(mid);
    if (tasks == nullptr) {
        LOG(ERROR) << "(ERROR) StepTaskProgress|player:" << mid << " type:" << static_cast<int>(type)
                   << " value:" << value << " lost: tasks not read";
        return;
    }
    tasks->StepTaskProgress(mid, type, value);
}

void TaskMgr::OnAddTaskValue(int /*sender*/, const proto::CProtoReqAddTaskValue* msg) {
    // No task row is made for a player that cannot exist.
    if (msg->m_mid() <= 0) {
        static brenlox2::LogThrottle throttle;
        LogBounded(throttle, "OnAddTaskValue", "refused, player id:" + std::to_string(msg->m_mid()));
        return;
    }
    const int mid = msg->m_mid();
    // The type comes unchecked from the message; one that matches no slot is logged and dropped by
    // Tasks::StepTaskProgress.
    StepTaskProgress(mid, static_cast<TaskType>(msg->m_tasktype()), msg->m_taskvalue());
    // The progress of a player who is not logged in here is written, not kept.
    if (!GwConnector::getInstance()->Routes().MayBeOnline(mid, false)) Release(mid);
}

void TaskMgr::OnTasks(int mid, const proto::CProtoReqTasks* msg) {
    Tasks* tasks = Find(mid);
    if (tasks == nullptr) {
        Replies::SendErrorToClient(mid, proto::ERROR_PHP_DB_ERROR, "ReqTasks");
        return;
    }
    tasks->OnTasks(*msg);
}

void TaskMgr::OnTakeTask(int mid, const proto::CProtoReqTakeTaskReward* msg) {
    Tasks* tasks = Find(mid);
    if (tasks == nullptr) {
        proto::CProtoRspTakeTaskReward rsp;
        rsp.set_id(msg->id());
        rsp.set_err(proto::ERROR_PHP_DB_ERROR);
        Replies::SendToClient(proto::RspTakeTaskReward, mid, &rsp);
        return;
    }
    tasks->OnTakeTask(*msg);
}
