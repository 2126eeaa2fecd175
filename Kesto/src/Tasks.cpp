/*
 * Holds one player's task set for the day: slots by task type, each with its current target and
 * progress. Events add to the progress, and a claim pays the target's reward, or a drawn prize for
 * the lottery chain, through MoneyMoves. The slot moves to the next target only in PrizePaid, once
 * the payment went through; AnswerClaim then replies to the player. Player operations call
 * update() first, because it swaps in a new set when the local day has changed. Changes are
 * written to the row as they are made, and stored_ remembers whether the last write worked.
 */
#include "Tasks.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "ClubMgr.h"
#include "DataLayer.h"
#include "DayClock.h"
#include "Lottery.h"
#include "MoneyMoves.h"
#include "RedisWrapper.h"
#include "Replies.h"
#include "TaskMgr.h"
#include "Tracer.h"
#include "brenlox2/log_throttle.h"

// Types 1 to 5 always give a map, even an empty one; null means an unknown type. Load depends on
// this when it uses the pointer untested.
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
    // Summed in 64 bits, then clamped: 2147483000 + 1000 gives 2147483647 and not a negative
    // number.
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

// Starts each configured chain at its lowest id with no progress. A type without targets gets no
// slot here, while Load makes one for every type. Prizes drawn but not paid go with the old set,
// so the next day's claim draws anew.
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

// Returns false only for a failed read. With no row, the new set counts as loaded even if its
// write fails; stored_ is then false and keeps it from being released.
bool Tasks::Load(DataLayer::Found found, const DataLayer::TaskRow& row) {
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
        // Target 0 marks a finished chain. A stored id that its chain does not have is read as 0
        // too.
        slot.ID = chain->count(row.target[type - 1]) != 0 ? row.target[type - 1] : 0;
        tasks_.push_back(slot);
    }
    update_time_ = row.update_time;
    WinsCount = row.win_play_count;
    stored_ = true;
    // Comes last, as it judges the day by the stamp just read and, for an earlier day, replaces
    // the slots and sets stored_ from its own write.
    update();
    return true;
}

// Unpaid prizes and a pending claim live only in memory: dropping the set with them would let the
// player draw again, or forget the payment under way.
bool Tasks::Releasable() const {
    // The row is stamped when it is written and a load takes the stamp for
    // the day its set began: a set of an earlier day written later would
    // come back as today's.
    return stored_ && unpaid_prizes_.empty() && claim_event_.empty() && update_time_ != 0 &&
           SameLocalDay(Now(), static_cast<std::time_t>(update_time_));
}

bool Tasks::Save() {
    stored_ = DataLayer::getInstance()->ReplaceTaskRow(playerid_, Row()) >= 0;
    if (!stored_) LOG(ERROR) << "(ERROR) SavePlayerTask|player:" << playerid_ << " task row not written";
    return stored_;
}

// Puts each type at index type - 1, the layout Load reads back. Should two slots share a type, the
// first counts, as with find_if elsewhere.
DataLayer::TaskRow Tasks::Row() const {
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
    return row;
}

// True means that a new set replaced the old one, so references to slots taken earlier are
// invalid. A stamp of 0 always counts as another day.
bool Tasks::update() {
    if (update_time_ != 0 && SameLocalDay(Now(), static_cast<std::time_t>(update_time_))) return false;
    init();
    Save();
    return true;
}

const TaskCfg* Tasks::findTaskCfg(int32_t id, int type) const {
    const std::map<int32_t, TaskCfg>* chain = cfgs_->Chain(type);
    if (chain == nullptr) return nullptr;
    // A finished chain is shown with its last target, the one with the highest id. A caller that
    // must not accept 0 has to sort it out before.
    if (id == 0) return chain->empty() ? nullptr : &chain->rbegin()->second;
    auto it = chain->find(id);
    return it != chain->end() ? &it->second : nullptr;
}

// Counts the lottery targets reached from this one on, taking them as evenly spaced by the first
// target's value. With targets 10, 20 and 30 and 25 plays, a slot on 10 has (25 - 10) / 10 + 1 = 2
// draws and one on 20 has 1. Plays beyond the last target add nothing: 50 plays on target 10 give
// 3.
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

// Lottery items carry the last target's value as their condition and the number of draws as their
// reward; others carry their target's own. The caller sets the state.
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

// States are 0 for not reached, 1 for ready to claim and 2 for finished. A finished slot has
// nothing to give, so its reward is cleared after FillItem set it.
void Tasks::PushSlot(const Task& slot, const TaskCfg& target, int32_t state) {
    const bool lottery = target.Type == TaskType::PlayCount;
    proto::CProtoRspTasks push;
    push.set_type(lottery ? 1 : 0);
    proto::CProtoRspTasks::CProtoItem* item = push.add_tasks();
    FillItem(slot, target, lottery, item);
    item->set_state(state);
    if (state == 2) item->set_reward(0);
    Replies::SendToClient(proto::RspTasks, playerid_, &push);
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
        // List 0 leaves the lottery slot out and list 1 shows nothing else; another number gives
        // both kinds, under the ordinary rules.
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
    Replies::SendToClient(proto::RspTasks, playerid_, &rsp);
    if (list == 1) TaskMgr::SendLotteryCfg(playerid_, *lottery_);
}

void Tasks::log(int32_t task_id, int32_t type, int32_t reward, int32_t reward_type) {
    Tracer::getInstance()->WriteLog(
        DataLayer::getInstance()->TaskLogSql(playerid_, task_id, type, reward, reward_type));
}

// The order of the six numbers is the format that FromNote reads back; a change must be made in
// both, and notes written before it keep the old order.
std::string TaskPrize::Note() const {
    return MoneyMoves::Note({std::to_string(set_time), std::to_string(id), std::to_string(type),
                             std::to_string(amount), std::to_string(reward_type), std::to_string(log_type)});
}

// Rebuilds a prize from its note, all or nothing: the numbers are parsed into a local array first,
// so *prize is untouched on failure. An empty field would parse as 0 and "12x" as 12, so both are
// refused.
bool TaskPrize::FromNote(const std::string& note, TaskPrize* prize) {
    const std::vector<std::string> fields = MoneyMoves::NoteFields(note);
    if (fields.size() != 6) return false;
    int64_t values[6];
    for (std::size_t i = 0; i < fields.size(); ++i) {
        char* end = nullptr;
        values[i] = std::strtoll(fields[i].c_str(), &end, 10);
        if (fields[i].empty() || *end != '\0') return false;
    }
    prize->set_time = values[0];
    prize->id = static_cast<int32_t>(values[1]);
    prize->type = static_cast<int32_t>(values[2]);
    prize->amount = static_cast<int32_t>(values[3]);
    prize->reward_type = static_cast<int32_t>(values[4]);
    prize->log_type = static_cast<int32_t>(values[5]);
    return true;
}

// Starts the payment and hands it to MoneyMoves to settle. The note carries what PrizePaid needs
// to move the slot, so that this does not depend on the claim still being in memory.
void Tasks::Pay(const TaskPrize& claim, const LotteryCfg* prize) {
    DataLayer* dl = DataLayer::getInstance();
    DataLayer::MoneyRow move = MoneyMoves::NewMove(
        claim.reward_type == 1 ? MoneyMoves::kTaskFund : MoneyMoves::kTaskCards, claim.Note());
    int err = 0;
    DataLayer::Found found;
    if (claim.reward_type == 1) {
        fund_type src_fund;
        fund_type dst_fund;
        found = dl->CallTransferClubFund(&move, ClubMgr::GetOfficialClubId(), 0, playerid_,
                                         fund_type(claim.amount), &err, &src_fund, &dst_fund);
    } else {
        int card_count = 0;
        found = dl->CallChangeCard(&move, playerid_, claim.amount, &err, &card_count);
    }
    // Set before Settle, since AnswerClaim clears it: set afterwards, an answer given within that
    // call would leave the claim marked as pending.
    claim_event_ = move.event_id;
    // The answer may come after a look-up: it finds the player's tasks again
    // and keeps its own copy of the prize.
    const int32_t mid = playerid_;
    const bool drawn = prize != nullptr;
    // The pointer may lead into unpaid_prizes_, whose entry PrizePaid erases before AnswerClaim
    // needs the prize.
    const LotteryCfg drawn_prize = drawn ? *prize : LotteryCfg();
    MoneyMoves::getInstance()->Settle(move, found,
                                      [mid, claim, drawn, drawn_prize](const DataLayer::MoneyRow* row) {
                                          Tasks* tasks = g_TaskMgr.Find(mid);
                                          if (tasks != nullptr)
                                              tasks->AnswerClaim(claim, drawn ? &drawn_prize : nullptr, row);
                                      });
}

// Moves the slot on after a payment and tells whether the row holds the result. A second run for
// the same prize does not move it twice: the slot no longer stands on paid.id, so only a missing
// write is made up.
bool Tasks::PrizePaid(const TaskPrize& paid) {
    // Written now, a set of an earlier day would be stamped today and read
    // back as today's: today's new set replaces it instead.
    if (update()) return stored_;
    auto it = std::find_if(tasks_.begin(), tasks_.end(),
                           [&paid](const Task& t) { return static_cast<int32_t>(t.Type) == paid.type; });
    const std::map<int32_t, TaskCfg>* chain = cfgs_->Chain(paid.type);
    // A set of another day was reset since; a slot on another target has
    // moved on already.
    if (!SameLocalDay(static_cast<std::time_t>(paid.set_time), static_cast<std::time_t>(update_time_)) ||
        it == tasks_.end() || it->ID != paid.id || chain == nullptr) {
        LOG(INFO) << "(INFO) PrizePaid|player:" << playerid_ << " task:" << paid.id << " type:" << paid.type
                  << " paid, its slot has moved on already";
        // Moved here by an earlier try whose row was not written.
        return stored_ || Save();
    }
    unpaid_prizes_.erase(paid.id);
    // Only a prize that was paid counts against the day's forced draw.
    if (paid.reward_type == 1) ++WinsCount;
    // With targets 11, 12 and 15, paying 12 moves the slot to 15, and paying 15 finds no later id
    // and gives 0, finished.
    auto next = chain->upper_bound(paid.id);
    it->ID = next != chain->end() ? next->first : 0;
    // The lottery's progress is one growing count; its targets are thresholds on it.
    if (it->Type != TaskType::PlayCount) it->Value = 0;
    return Save();
}

// For a payment that went through, this expects PrizePaid to have run, so that the slot read below
// is already the next one. A null row is handled like a refusal and logged with err -1.
void Tasks::AnswerClaim(const TaskPrize& claim, const LotteryCfg* prize, const DataLayer::MoneyRow* row) {
    claim_event_.clear();
    proto::CProtoRspTakeTaskReward rsp;
    rsp.set_id(claim.id);
    if (row == nullptr || row->state != DataLayer::MoneyRow::kApplied) {
        // A refused claim may be made again and again.
        static brenlox2::LogThrottle throttle;
        std::string tail;
        const bool no_member = row != nullptr && claim.reward_type == 1 && row->err == 2;
        if (MayLog(throttle, &tail)) {
            LOG(ERROR) << "(ERROR) OnTakeTask|player:" << playerid_ << " task:" << claim.id << " "
                       << (claim.reward_type == 1 ? "club fund" : "diamonds")
                       << " not paid, amount:" << claim.amount
                       << (no_member ? ", no member of the official club" : "")
                       << ", err:" << (row != nullptr ? row->err : -1) << tail;
        }
        // A refused payment must not buy a new draw.
        if (prize != nullptr && unpaid_prizes_.count(claim.id) == 0) unpaid_prizes_[claim.id] = *prize;
        rsp.set_err(no_member ? proto::ERROR_CLUB_SELF_NOT_MEMBER : proto::ERROR_PHP_DB_ERROR);
        Replies::SendToClient(proto::RspTakeTaskReward, playerid_, &rsp);
        return;
    }
    rsp.set_reaward(claim.amount);
    rsp.set_type(claim.type);
    if (prize != nullptr) {
        proto::CProtoRspTakeTaskReward::CProtoItem* info = rsp.mutable_lotteryinfo();
        info->set_id(prize->ID);
        info->set_reward(prize->Reward);
        info->set_name(prize->Name);
    }
    Replies::SendToClient(proto::RspTakeTaskReward, playerid_, &rsp);

    // The slot as the paid prize left it: on the next target, or finished
    // and shown with the target just claimed.
    auto it = std::find_if(tasks_.begin(), tasks_.end(),
                           [&claim](const Task& t) { return static_cast<int32_t>(t.Type) == claim.type; });
    if (it == tasks_.end()) return;
    const TaskCfg* shown = findTaskCfg(it->ID != 0 ? it->ID : claim.id, claim.type);
    if (shown == nullptr) return;
    int32_t state = 2;
    // An ordinary slot restarts at 0, but the lottery count stays: with 25 plays, a claim on 10
    // moves to 20, which is ready at once.
    if (it->ID != 0) state = it->Value >= shown->Value ? 1 : 0;
    PushSlot(*it, *shown, state);
}

// Checks a claim, settles the amount and starts the payment; AnswerClaim sends the final reply.
// Here err 1 means a target not reached, 2 no such task and 3 no prize, while the database error
// also covers claims that must wait.
void Tasks::OnTakeTask(const proto::CProtoReqTakeTaskReward& req) {
    update();
    proto::CProtoRspTakeTaskReward rsp;
    rsp.set_id(req.id());
    // One claim at a time: the one being looked up may yet have paid. A prize
    // paid before a restart (or without an answer) moves its slot when the
    // journal is scanned, which a claim waits for, and begins when it is due;
    // one whose follow-up could not be done yet is tried again first.
    MoneyMoves* moves = MoneyMoves::getInstance();
    if (!claim_event_.empty() && moves->Keeps(claim_event_)) {
        rsp.set_err(proto::ERROR_PHP_DB_ERROR);
        Replies::SendToClient(proto::RspTakeTaskReward, playerid_, &rsp);
        return;
    }
    if (moves->ScanDue() || moves->Defers(playerid_)) moves->Housekeeping();
    // Asked again after Housekeeping: if work is still open, the slot may stand on a target
    // already paid, and a claim would pay it twice.
    if (moves->ScanDue() || moves->Defers(playerid_)) {
        rsp.set_err(proto::ERROR_PHP_DB_ERROR);
        Replies::SendToClient(proto::RspTakeTaskReward, playerid_, &rsp);
        return;
    }
    // Searched only now, because follow-ups done in Housekeeping can move or replace slots.
    auto it = std::find_if(tasks_.begin(), tasks_.end(), [&req](const Task& t) { return t.ID == req.id(); });
    // An id of 0 is kept from findTaskCfg, which would take it for the chain's last target.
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
        Replies::SendToClient(proto::RspTakeTaskReward, playerid_, &rsp);
        return;
    }
    Task& slot = *it;
    if (slot.Value < target->Value) {
        rsp.set_err(1);
        Replies::SendToClient(proto::RspTakeTaskReward, playerid_, &rsp);
        return;
    }

    int32_t amount = target->Reward;
    const LotteryCfg* prize = nullptr;
    auto unpaid = unpaid_prizes_.find(req.id());
    // A prize kept from a refused payment is used again, so repeating the claim cannot change the
    // draw.
    if (target->Type == TaskType::PlayCount && unpaid != unpaid_prizes_.end()) {
        prize = &unpaid->second;
        amount = prize->Reward;
    } else if (target->Type == TaskType::PlayCount) {
        prize = lottery_->GetLotteryReward();
        const bool last_target = req.id() == cfgs_->PlayCounts.rbegin()->first;
        // A player who claims the last target without a club fund prize that day gets a second
        // draw in place of a zero one. With targets 10, 20 and 30 this can happen only on the
        // claim of 30.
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
            Replies::SendToClient(proto::RspTakeTaskReward, playerid_, &rsp);
            return;
        }
        amount = prize->Reward;
    }

    // Paid first; answered once the payment is known: a claim whose payment
    // failed changes nothing and may be made again.
    TaskPrize claim;
    // The set's stamp lets PrizePaid tell whether the slot still belongs to the day of the claim.
    claim.set_time = update_time_;
    claim.id = req.id();
    claim.type = static_cast<int32_t>(target->Type);
    claim.amount = amount;
    // 1 pays club fund, 0 diamonds. Prize 1 and prizes without a reward go the second way: a zero
    // prize is still booked, with amount 0, because only a settled payment moves the slot.
    claim.reward_type = prize != nullptr && prize->Reward > 0 && prize->ID != 1 ? 1 : 0;
    claim.log_type = prize != nullptr ? Tracer::emTaskAddFund : Tracer::emTaskAddGold;
    // Comes last: the answer may arrive within this call and change tasks_ and unpaid_prizes_, so
    // slot and prize must not be used after it.
    Pay(claim, prize);
}
