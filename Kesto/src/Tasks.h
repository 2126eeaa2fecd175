#pragma once
// One player's daily tasks: per task type the current target of the type's
// chain and the progress. Progress comes from the game servers; a reached
// target is claimed for its reward and the chain moves on; every local
// calendar day the whole set starts again. The lottery task (PlayCount)
// pays a drawn prize instead of a fixed reward.
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "DataLayer.h"
#include "game_client.pb.h"

class Lottery;
struct LotteryCfg;

enum class TaskType : int32_t {
    None = 0,
    GameTime = 1,
    GameCount = 2,
    WinCount = 3,
    RechargeCount = 4,
    PlayCount = 5,
};

// One target of a chain (a row of task_info).
struct TaskCfg {
    int32_t ID = 0;
    int32_t Value = 0;   // the progress the target requires
    int32_t Reward = 0;  // diamonds; not used by the lottery task
    TaskType Type = TaskType::None;
    std::string Name;
};

// The chains, one per type, each by ascending target id.
struct TaskConfigs {
    std::map<int32_t, TaskCfg> GameTimes;
    std::map<int32_t, TaskCfg> GameCounts;
    std::map<int32_t, TaskCfg> WinCounts;
    std::map<int32_t, TaskCfg> RechargeCounts;
    std::map<int32_t, TaskCfg> PlayCounts;

    // The chain of a type; null for a type outside 1 to 5.
    const std::map<int32_t, TaskCfg>* Chain(int type) const;
    std::map<int32_t, TaskCfg>* Chain(int type);
};

// A claimed prize on its way: what its journal row carries, so that a prize
// paid moves its task on even when the hall learns of it only later.
struct TaskPrize {
    int64_t set_time = 0;  // when the claimed set started: its day
    int32_t id = 0;        // the claimed target
    int32_t type = 0;
    int32_t amount = 0;
    int32_t reward_type = 0;  // 0 diamonds, 1 official-club fund
    int32_t log_type = 0;     // card_log type of a diamond prize

    std::string Note() const;
    // False for a note of another shape (a row journalled before prizes
    // carried their claim).
    static bool FromNote(const std::string& note, TaskPrize* prize);
};

// One slot of a player's set.
struct Task {
    int32_t ID = 0;  // the current target; 0 once the chain is done for today
    int32_t Value = 0;
    TaskType Type = TaskType::None;
};

class Tasks {
public:
    Tasks() = default;
    Tasks(const TaskConfigs* cfgs, Lottery* lottery, int32_t playerid);

    // Takes the player's row as read (QueryTaskRow's found and row), or
    // starts (and writes) a new set without one; false when the row could
    // not be read (nothing is written then).
    bool Load(DataLayer::Found found, const DataLayer::TaskRow& row);
    // Writes the row; false when it was not written.
    bool Save();
    // The row as it is held was written by the caller (Row()'s, just now).
    void RowWritten() { stored_ = true; }
    // Nothing held that the row does not hold: the last write succeeded, no
    // drawn prize waits to be paid, no claim is being looked up, and the set
    // is today's. Such tasks may be dropped and read again.
    bool Releasable() const;
    // The row Save writes.
    DataLayer::TaskRow Row() const;
    // A new set: each chain on its first target.
    void init();
    // Starts (and writes) a new set when the last reset was on an earlier
    // local day; true when it did.
    bool update();

    void StepTaskProgress(int32_t playerid, TaskType type, int32_t value);
    void OnTasks(const proto::CProtoReqTasks& req);
    void OnTakeTask(const proto::CProtoReqTakeTaskReward& req);
    // A prize paid, from its journal row: the slot moved on while it still
    // holds the claimed target of that day's set, and the row written (a set
    // of an earlier day is replaced by today's instead). False when the row
    // was not written: the slot stays moved in memory (the tasks are held)
    // and a later call writes it.
    bool PrizePaid(const TaskPrize& paid);
    // Sends the task_log row of a paid claim to the logger.
    void log(int32_t task_id, int32_t type, int32_t reward, int32_t reward_type);
    // The target of a chain by id; id 0 gives the chain's last target.
    const TaskCfg* findTaskCfg(int32_t id, int type) const;

    int32_t WinsCount = 0;  // lottery prizes paid into the club fund since the reset

private:
    // The draws the lottery slot allows now.
    int32_t DrawCount(const Task& slot, const TaskCfg& target) const;
    // One item of the task list for a slot and its target.
    void FillItem(const Task& slot, const TaskCfg& target, bool lottery_rules,
                  proto::CProtoRspTasks::CProtoItem* item) const;
    // Pushes the slot with its state (1263, then 1267 for the lottery slot).
    void PushSlot(const Task& slot, const TaskCfg& target, int32_t state);
    // Pays the claim; its answer (1265, then the push) is sent once the
    // outcome is known, at once or after a look-up.
    void Pay(const TaskPrize& claim, const LotteryCfg* prize);
    // The answer to a claim: row is the journal row of the move, null when
    // nothing was applied.
    void AnswerClaim(const TaskPrize& claim, const LotteryCfg* prize, const DataLayer::MoneyRow* row);
    std::time_t Now() const;

    const TaskConfigs* cfgs_ = nullptr;
    Lottery* lottery_ = nullptr;
    int32_t playerid_ = 0;
    int64_t update_time_ = 0;
    std::vector<Task> tasks_;
    // Prizes drawn for a lottery target whose payment failed, by target id:
    // the next claim pays the same prize instead of drawing again.
    std::map<int32_t, LotteryCfg> unpaid_prizes_;
    // The event of a claim whose outcome is being looked up: no other claim
    // starts before it is answered, so that nothing is paid twice.
    std::string claim_event_;
    // Whether the last read or write of the row succeeded.
    bool stored_ = false;
};
