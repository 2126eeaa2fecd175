#pragma once
// The daily tasks of the players online (and of those whose tasks hold
// more than their rows), their targets and the task lottery. One global
// object, g_TaskMgr; everything runs on the I/O thread.
#include <cstdint>
#include <map>

#include "Lottery.h"
#include "Tasks.h"
#include "game_client.pb.h"

class TaskMgr {
public:
    TaskMgr() = default;
    virtual ~TaskMgr() = default;

    // Reads the targets once at start-up. A lottery chain whose first target
    // is not above 0 (it divides the draw count) is left out, logged.
    void Init();
    // Reads the prizes once at start-up.
    void InitLottery();

    // Loads the player's row at login unless he is held already (what is held
    // is at least as new as the row).
    void LoadPlayerTask(int mid);
    // The same from a read of the row made with the login's other reads.
    void LoadPlayerTask(int mid, DataLayer::Found found, const DataLayer::TaskRow& row);
    bool Holds(int mid) const { return tasks_.count(mid) != 0; }
    // Pushes the prizes (1267).
    void SendLotteryCfg(int mid);
    static void SendLotteryCfg(int mid, const Lottery& lottery);
    // Runs the daily check and writes the player's row at logout.
    void SavePlayerTask(int mid);
    // SavePlayerTask in two steps, for a logout that writes the row with its
    // other writes: runs the daily check and gives the row still to write;
    // false when there is none (the check wrote it, or no tasks are held).
    bool RowToSave(int mid, DataLayer::TaskRow* row);
    // The row RowToSave gave was written.
    void RowWritten(int mid);
    // After a logout: drops the player's tasks when the row holds all of
    // them (Tasks::Releasable), so that what is held follows the players
    // online, not every player seen; his next login reads the row.
    void Release(int mid);
    void StepTaskProgress(int mid, TaskType type, int32_t value);
    // A game server's progress event (1266) for the player in its body.
    void OnAddTaskValue(int sender, const proto::CProtoReqAddTaskValue* msg);
    void OnTasks(int mid, const proto::CProtoReqTasks* msg);
    void OnTakeTask(int mid, const proto::CProtoReqTakeTaskReward* msg);
    // The player's tasks, loaded when not held; null when they could not be
    // read.
    Tasks* Find(int mid);

private:
    std::map<int, Tasks> tasks_;
    TaskConfigs cfgs_;
    Lottery lottery_;
};

extern TaskMgr g_TaskMgr;
