#include "Tasks.h"

#include <glog/logging.h>

#include <algorithm>
#include <limits>

#include "ClubMgr.h"
#include "DataLayer.h"
#include "DayClock.h"
#include "HallEngine.h"
#include "Lottery.h"
#include "MoneyMoves.h"
#include "RedisWrapper.h"
#include "TaskMgr.h"
#include "Tracer.h"
#include "brenlox2/log_throttle.h"

const std::map<int32_t, TaskCfg>* TaskConfigs::Chain(int type) const {
    switch (type) {
        case 1:
            return &GameTimes;
        case 2:
            return &GameCounts;
        case 3:
            return &WinCounts;
        case 4:
            return &RechargeCounts;
        case 5:
            return &PlayCounts;
        default:
            return nullptr;
    }
}

std::map<int32_t, TaskCfg>* TaskConfigs::Chain(int type) {
    return const_cast<std::map<int32_t, TaskCfg>*>(static_cast<const TaskConfigs*>(this)->Chain(type));
}

namespace {

bool SameLocalDay(std::time_t a, std::time_t b) {
    struct tm x;
    struct tm y;
    localtime_r(&a, &x);
    localtime_r(&b, &y);
    return x.tm_year == y.tm_year && x.tm_yday == y.tm_yday;
}

// Progress stays within 32 bits however much the servers report.
int32_t AddProgress(int32_t value, int32_t step) {
    const int64_t sum = static_cast<int64_t>(value) + step;
    return static_cast<int32_t>(std::max<int64_t>(
        std::numeric_limits<int32_t>::min(), std::min<int64_t>(sum, std::numeric_limits<int32_t>::max())));
}

// Events about players without a slot of the type come from the game
// servers; a bounded number of lines tells of them.
bool MayLog(brenlox2::LogThrottle& throttle, std::string* tail) {
    int64_t suppressed = 0;
    if (!throttle.Allow(&suppressed)) return false;
    tail->clear();
    if (suppressed > 0) *tail = " (" + std::to_string(suppressed) + " more like it not logged)";
    return true;
}

}  // namespace

Tasks::Tasks(const TaskConfigs* cfgs, Lottery* lottery, int32_t playerid)
    : cfgs_(cfgs), lottery_(lottery), playerid_(playerid) {}

std::time_t Tasks::Now() const { return DayClock::to_time_t(DayClock::now()); }

void Tasks::init() {
    tasks_.clear();
    unpaid_prizes_.clear();
    static const TaskType kOrder[] = {TaskType::GameCount, TaskType::GameTime, TaskType::WinCount,
                                      TaskType::RechargeCount, TaskType::PlayCount};
    for (TaskType type : kOrder) {
        const std::map<int32_t, TaskCfg>* chain = cfgs_->Chain(static_cast<int>(type));
        if (chain == nullptr || chain->empty()) continue;
        Task slot;
        slot.ID = chain->begin()->first;
        slot.Value = 0;
        slot.Type = chain->begin()->second.Type;
        tasks_.push_back(slot);
    }
    WinsCount = 0;
    update_time_ = Now();
}

bool Tasks::Load() {
    DataLayer::TaskRow row;
    const DataLayer::Found found = DataLayer::getInstance()->QueryTaskRow(playerid_, &row);
    if (found == DataLayer::Found::kFailed) {
        // Building a new set here would overwrite the stored one.
        LOG(ERROR) << "(ERROR) LoadPlayerTask|player:" << playerid_ << " task row not read";
        return false;
    }
    if (found == DataLayer::Found::kNoRow) {
        init();
        Save();
        return true;
    }
    tasks_.clear();
    for (int type = 1; type <= 5; ++type) {
        Task slot;
        slot.Type = static_cast<TaskType>(type);
        slot.Value = row.value[type - 1];
        const std::map<int32_t, TaskCfg>* chain = cfgs_->Chain(type);
        slot.ID = chain->count(row.target[type - 1]) != 0 ? row.target[type - 1] : 0;
        tasks_.push_back(slot);
    }
    update_time_ = row.update_time;
    WinsCount = row.win_play_count;
    update();
    return true;
}

void Tasks::Save() {
    DataLayer::TaskRow row;
    bool seen[5] = {false, false, false, false, false};
    for (const Task& slot : tasks_) {
        const int i = static_cast<int>(slot.Type) - 1;
        if (i < 0 || i >= 5 || seen[i]) continue;
        seen[i] = true;
        row.value[i] = slot.Value;
        row.target[i] = slot.ID;
    }
    row.win_play_count = WinsCount;
    if (DataLayer::getInstance()->ReplaceTaskRow(playerid_, row) < 0) {
        LOG(ERROR) << "(ERROR) SavePlayerTask|player:" << playerid_ << " task row not written";
    }
}

bool Tasks::update() {
    if (update_time_ != 0 && SameLocalDay(Now(), static_cast<std::time_t>(update_time_))) return false;
    init();
    Save();
    return true;
}

const TaskCfg* Tasks::findTaskCfg(int32_t id, int type) const {
    const std::map<int32_t, TaskCfg>* chain = cfgs_->Chain(type);
    if (chain == nullptr) return nullptr;
    if (id == 0) return chain->empty() ? nullptr : &chain->rbegin()->second;
    auto it = chain->find(id);
    return it != chain->end() ? &it->second : nullptr;
}

int32_t Tasks::DrawCount(const Task& slot, const TaskCfg& target) const {
    const std::map<int32_t, TaskCfg>& chain = cfgs_->PlayCounts;
    if (chain.empty()) return 0;
    const int64_t first = chain.begin()->second.Value;
    const int64_t last = chain.rbegin()->second.Value;
    // The configuration refuses a lottery chain whose first target is not
    // above 0; this keeps the division safe whatever happens.
    if (first <= 0) return 0;
    const int64_t v = slot.Value;
    if (v < target.Value) return 0;
    const int64_t draws = (std::min(v, last) - target.Value) / first + 1;
    return static_cast<int32_t>(std::max<int64_t>(0, std::min(draws, last / first)));
}

void Tasks::FillItem(const Task& slot, const TaskCfg& target, bool lottery_rules,
                     proto::CProtoRspTasks::CProtoItem* item) const {
    item->set_id(slot.ID);
    item->set_name(target.Name);
    item->set_type(static_cast<int32_t>(target.Type));
    item->set_value(slot.Value);
    if (lottery_rules) {
        item->set_condtion(cfgs_->PlayCounts.empty() ? 0 : cfgs_->PlayCounts.rbegin()->second.Value);
        item->set_reward(DrawCount(slot, target));
    } else {
        item->set_condtion(target.Value);
        item->set_reward(target.Reward);
    }
}

void Tasks::PushSlot(const Task& slot, const TaskCfg& target, int32_t state) {
    const bool lottery = target.Type == TaskType::PlayCount;
    proto::CProtoRspTasks push;
    push.set_type(lottery ? 1 : 0);
    proto::CProtoRspTasks::CProtoItem* item = push.add_tasks();
    FillItem(slot, target, lottery, item);
    item->set_state(state);
    if (state == 2) item->set_reward(0);
    HallEngine::SendToClient(proto::RspTasks, playerid_, &push);
    if (lottery) TaskMgr::SendLotteryCfg(playerid_, *lottery_);
}

void Tasks::StepTaskProgress(int32_t playerid, TaskType type, int32_t value) {
    update();
    static brenlox2::LogThrottle throttle;
    std::string tail;
    auto it = std::find_if(tasks_.begin(), tasks_.end(), [type](const Task& t) { return t.Type == type; });
    if (it == tasks_.end()) {
        if (MayLog(throttle, &tail)) {
            LOG(ERROR) << "(ERROR) StepTaskProgress|player:" << playerid << " type:" << static_cast<int>(type)
                       << " not exist" << tail;
        }
        return;
    }
    Task& slot = *it;
    if (slot.ID == 0) {
        // A finished lottery chain still counts, for the draws shown.
        if (type == TaskType::PlayCount) {
            slot.Value = AddProgress(slot.Value, value);
            Save();
        }
        return;
    }
    slot.Value = AddProgress(slot.Value, value);
    Save();
    const TaskCfg* target = findTaskCfg(slot.ID, static_cast<int>(type));
    if (target == nullptr) {
        if (MayLog(throttle, &tail)) {
            LOG(ERROR) << "(ERROR) StepTaskProgress|player:" << playerid << " task:" << slot.ID
                       << " type:" << static_cast<int>(type) << " cfg not exist" << tail;
        }
        return;
    }
    // Told once, when the progress lands on the target.
    if (slot.Value == target->Value) PushSlot(slot, *target, 1);
}

void Tasks::OnTasks(const proto::CProtoReqTasks& req) {
    update();
    const int32_t list = req.type();
    proto::CProtoRspTasks rsp;
    rsp.set_type(list);
    for (const Task& slot : tasks_) {
        const TaskCfg* target = findTaskCfg(slot.ID, static_cast<int>(slot.Type));
        if (target == nullptr) {
            static brenlox2::LogThrottle throttle;
            std::string tail;
            if (MayLog(throttle, &tail))
                LOG(ERROR) << "(ERROR) OnTasks|Task:" << slot.ID << " Type:" << static_cast<int>(slot.Type)
                           << tail;
            continue;
        }
        const bool lottery_slot = slot.Type == TaskType::PlayCount;
        if (list == 0 && lottery_slot) continue;
        if (list == 1 && !lottery_slot) continue;
        const bool lottery_rules = list == 1;
        proto::CProtoRspTasks::CProtoItem* item = rsp.add_tasks();
        FillItem(slot, *target, lottery_rules, item);
        if (slot.ID == 0) {
            item->set_state(2);
            if (lottery_rules) item->set_reward(0);
        } else if (lottery_rules) {
            item->set_state(item->reward() > 0 ? 1 : 0);
        } else {
            item->set_state(slot.Value >= target->Value ? 1 : 0);
        }
    }
    HallEngine::SendToClient(proto::RspTasks, playerid_, &rsp);
    if (list == 1) TaskMgr::SendLotteryCfg(playerid_, *lottery_);
}

void Tasks::log(int32_t task_id, int32_t type, int32_t reward, int32_t reward_type) {
    Tracer::getInstance()->WriteLog(
        DataLayer::getInstance()->TaskLogSql(playerid_, task_id, type, reward, reward_type));
}

int Tasks::Pay(const LotteryCfg* prize, int32_t amount, int32_t* reward_type) {
    DataLayer* dl = DataLayer::getInstance();
    // A refused claim may be made again and again.
    static brenlox2::LogThrottle throttle;
    std::string tail;
    if (prize != nullptr && prize->Reward > 0 && prize->ID != 1) {
        const int club_id = ClubMgr::GetOfficialClubId();
        int err = 0;
        fund_type src_fund;
        fund_type dst_fund;
        DataLayer::MoneyRow move = MoneyMoves::NewMove(MoneyMoves::kTaskFund, "");
        const DataLayer::Found found = dl->CallTransferClubFund(
            &move, club_id, 0, playerid_, fund_type(amount), &err, &src_fund, &dst_fund);
        // The gold_log row is the move's follow-up; one whose outcome is not
        // known yet is completed once it is, and is no prize paid here.
        MoneyMoves::getInstance()->Settle(move, found, nullptr);
        if (found != DataLayer::Found::kRow || move.state == DataLayer::MoneyRow::kVoid) {
            if (MayLog(throttle, &tail)) {
                LOG(ERROR) << "(ERROR) OnTakeTask|player:" << playerid_ << " club fund of club " << club_id
                           << " not paid" << tail;
            }
            return proto::ERROR_PHP_DB_ERROR;
        }
        if (err != 0) {
            if (MayLog(throttle, &tail)) {
                LOG(ERROR) << "(ERROR) OnTakeTask|player:" << playerid_ << " no member of the official club "
                           << club_id << ", err:" << err << tail;
            }
            return proto::ERROR_CLUB_SELF_NOT_MEMBER;
        }
        // Only a prize that was paid counts against the day's forced draw.
        ++WinsCount;
        *reward_type = 1;
        return 0;
    }
    const int log_type = prize != nullptr ? Tracer::emTaskAddFund : Tracer::emTaskAddGold;
    int card_count = 0;
    if (!HallEngine::ChangeCardCount_(playerid_, amount, card_count, log_type, "0")) {
        if (MayLog(throttle, &tail)) {
            LOG(ERROR) << "(ERROR) OnTakeTask|player:" << playerid_ << " diamonds not paid, amount:" << amount
                       << tail;
        }
        return proto::ERROR_PHP_DB_ERROR;
    }
    *reward_type = 0;
    return 0;
}

void Tasks::OnTakeTask(const proto::CProtoReqTakeTaskReward& req) {
    update();
    proto::CProtoRspTakeTaskReward rsp;
    rsp.set_id(req.id());
    auto it = std::find_if(tasks_.begin(), tasks_.end(), [&req](const Task& t) { return t.ID == req.id(); });
    const TaskCfg* target = req.id() != 0 ? findTaskCfg(req.id(), req.type()) : nullptr;
    // The target must be of the slot's own chain.
    // Claims come from clients: their failures are logged at a bounded rate.
    static brenlox2::LogThrottle throttle;
    std::string tail;
    if (it == tasks_.end() || it->ID == 0 || target == nullptr || target->Type != it->Type) {
        if (MayLog(throttle, &tail)) {
            LOG(ERROR) << "(ERROR) OnTakeTask|player:" << playerid_ << " type:" << req.type()
                       << " task:" << req.id() << " not exist" << tail;
        }
        rsp.set_err(2);
        HallEngine::SendToClient(proto::RspTakeTaskReward, playerid_, &rsp);
        return;
    }
    Task& slot = *it;
    if (slot.Value < target->Value) {
        rsp.set_err(1);
        HallEngine::SendToClient(proto::RspTakeTaskReward, playerid_, &rsp);
        return;
    }

    int32_t amount = target->Reward;
    const LotteryCfg* prize = nullptr;
    auto unpaid = unpaid_prizes_.find(req.id());
    if (target->Type == TaskType::PlayCount && unpaid != unpaid_prizes_.end()) {
        prize = &unpaid->second;
        amount = prize->Reward;
    } else if (target->Type == TaskType::PlayCount) {
        prize = lottery_->GetLotteryReward();
        const bool last_target = req.id() == cfgs_->PlayCounts.rbegin()->first;
        if (prize != nullptr && prize->Reward == 0 && WinsCount == 0 && last_target) {
            LOG(INFO) << "(INFO) OnTakeTask|player:" << playerid_ << " pcfg->ID:" << req.id()
                      << " ecfg.ID:" << req.id() << " WinsCount:" << 0 << " reward" << 0;
            prize = lottery_->GetLotteryRewardMustWin();
        }
        if (prize == nullptr) {
            if (MayLog(throttle, &tail)) {
                LOG(ERROR) << "(ERROR) OnTakeTask|player:" << playerid_ << " type:" << req.type()
                           << " task:" << req.id() << " lcfg == nullpt" << tail;
            }
            rsp.set_err(3);
            HallEngine::SendToClient(proto::RspTakeTaskReward, playerid_, &rsp);
            return;
        }
        amount = prize->Reward;
    }

    // Paid first: a claim whose payment failed changes nothing and may be
    // made again.
    int32_t reward_type = 0;
    const int err = Pay(prize, amount, &reward_type);
    if (err != 0) {
        // A refused payment must not buy a new draw.
        if (prize != nullptr && unpaid == unpaid_prizes_.end()) unpaid_prizes_[req.id()] = *prize;
        rsp.set_err(err);
        HallEngine::SendToClient(proto::RspTakeTaskReward, playerid_, &rsp);
        return;
    }
    rsp.set_reaward(amount);
    rsp.set_type(static_cast<int32_t>(target->Type));
    if (prize != nullptr) {
        proto::CProtoRspTakeTaskReward::CProtoItem* info = rsp.mutable_lotteryinfo();
        info->set_id(prize->ID);
        info->set_reward(prize->Reward);
        info->set_name(prize->Name);
    }
    HallEngine::SendToClient(proto::RspTakeTaskReward, playerid_, &rsp);
    log(req.id(), static_cast<int32_t>(target->Type), amount, reward_type);
    if (unpaid != unpaid_prizes_.end()) unpaid_prizes_.erase(unpaid);

    const std::map<int32_t, TaskCfg>& chain = *cfgs_->Chain(static_cast<int>(target->Type));
    auto next = chain.upper_bound(req.id());
    const TaskCfg* shown = next != chain.end() ? &next->second : target;
    slot.ID = next != chain.end() ? next->first : 0;
    // The lottery's progress is one growing count; its targets are thresholds on it.
    if (target->Type != TaskType::PlayCount) slot.Value = 0;
    Save();

    int32_t state = 2;
    if (slot.ID != 0) state = slot.Value >= shown->Value ? 1 : 0;
    PushSlot(slot, *shown, state);
}
