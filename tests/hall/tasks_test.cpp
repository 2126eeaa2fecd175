// Daily tasks and the task lottery through the running hall: the tasks
// loaded at login with the prizes pushed (1267), progress events from the
// game servers (1266) and the pushes at a reached target (1263), claims
// (1264) that pay and log through the stand-in logger, the daily reset on a
// clock the test moves, a restart, and the lottery history (1260). Prizes
// whose payment the hall cannot know at once are answered once looked up.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "game_client.pb.h"
#include "hall_process.h"
#include "probe/probe_topic.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

// One shown task: id, type, value, condtion, reward, state.
struct Shown {
    int id, type, value, condtion, reward, state;
    bool operator==(const Shown& o) const {
        return id == o.id && type == o.type && value == o.value && condtion == o.condtion &&
               reward == o.reward && state == o.state;
    }
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "{" << s.id << "," << s.type << "," << s.value << "," << s.condtion << "," << s.reward
               << "," << s.state << "}";
}

std::vector<Shown> Items(const proto::CProtoRspTasks& rsp) {
    std::vector<Shown> items;
    for (const auto& t : rsp.tasks())
        items.push_back({t.id(), t.type(), t.value(), t.condtion(), t.reward(), t.state()});
    return items;
}

class HallTasks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`NumsCard2`) VALUES(7,'seven',100),"
                                "(8,'eight',0),(9,'nine',0),(10,'staff',0)"),
                  1)
            << run_.dbs.LastError();
        ASSERT_EQ(1, run_.GameExec("UPDATE `user` SET `user_type` = 2 WHERE `Id` = 10"));
        ASSERT_GE(run_.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) "
                                "VALUES(1001,'Official',999999,1)"),
                  1);
        // Two GameTime targets, one GameCount, one WinCount, none of
        // RechargeCount, and the lottery's thresholds 10, 20, 30.
        ASSERT_GE(
            run_.GameExec("INSERT INTO `task_info`(`id`,`type`,`value`,`reward`,`name`) VALUES"
                          "(101,1,10,5,'play ten'),(102,1,20,7,'play twenty'),(201,2,3,2,'three games'),"
                          "(301,3,1,1,'one win'),(501,5,10,0,'draw a'),(502,5,20,0,'draw b'),"
                          "(503,5,30,0,'draw c')"),
            1)
            << run_.dbs.LastError();
    }

    void Prizes(const std::string& values) {
        ASSERT_GE(run_.GameExec("INSERT INTO `lottery_info`(`ID`,`Reward`,`ActualProbability`,"
                                "`PublicityProbability`,`Name`) VALUES" +
                                values),
                  1)
            << run_.dbs.LastError();
    }

    void Start(const std::string& program = "Kesto/Kesto") {
        run_.StartHall(program);
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        ASSERT_TRUE(run_.WaitLoggerRegistered());
        game_ = run_.ServerLink(common::emEpType_GameServer, 11);
    }

    // A player logged in, the prizes pushed at login taken.
    std::unique_ptr<GatewayClient> Login(int mid, proto::CProtoNotifyLotteryCfg* cfg = nullptr) {
        std::unique_ptr<GatewayClient> player = run_.Player(mid);
        proto::CProtoNotifyLotteryCfg pushed;
        EXPECT_TRUE(player->ReceiveMessage(proto::NotifyLotteryCfg, &pushed));
        if (cfg != nullptr) *cfg = pushed;
        return player;
    }

    std::string Row(int mid, const std::string& columns) {
        return run_.GameCell("SELECT CONCAT_WS(','," + columns +
                             ") FROM `task` WHERE `playerid` = " + std::to_string(mid));
    }

    // A game server's progress event; waits until the row shows the progress.
    void Progress(int mid, int type, int value, const std::string& column, const std::string& after) {
        proto::CProtoReqAddTaskValue ev;
        ev.set_m_mid(mid);
        ev.set_m_tasktype(type);
        ev.set_m_taskvalue(value);
        ASSERT_TRUE(run_.SendFrom(*game_, common::emEpType_GameServer, 11, proto::ReqAddTaskValue,
                                  ev.SerializeAsString()));
        ASSERT_EQ(after, run_.WaitGameCell(
                             "SELECT `" + column + "` FROM `task` WHERE `playerid` = " + std::to_string(mid),
                             after));
    }

    std::vector<Shown> List(GatewayClient& player, int type) {
        proto::CProtoReqTasks req;
        req.set_type(type);
        EXPECT_TRUE(player.SendToHall(proto::ReqTasks, &req));
        proto::CProtoRspTasks rsp;
        EXPECT_TRUE(player.ReceiveMessage(proto::RspTasks, &rsp));
        EXPECT_EQ(type, rsp.type());
        return Items(rsp);
    }

    proto::CProtoRspTakeTaskReward Claim(GatewayClient& player, int id, int type) {
        proto::CProtoReqTakeTaskReward req;
        req.set_id(id);
        req.set_type(type);
        EXPECT_TRUE(player.SendToHall(proto::ReqTakeTaskReward, &req));
        proto::CProtoRspTakeTaskReward rsp;
        EXPECT_TRUE(player.ReceiveMessage(proto::RspTakeTaskReward, &rsp));
        EXPECT_EQ(id, rsp.id());
        return rsp;
    }

    // The push that follows a successful claim (1263 of one item).
    Shown Pushed(GatewayClient& player, int type) {
        proto::CProtoRspTasks push;
        EXPECT_TRUE(player.ReceiveMessage(proto::RspTasks, &push));
        EXPECT_EQ(type, push.type());
        EXPECT_EQ(1, push.tasks_size());
        if (type == 1) EXPECT_TRUE(player.Expect(proto::NotifyLotteryCfg, milliseconds(5000)));
        return push.tasks_size() == 1 ? Items(push)[0] : Shown{};
    }

    // The task list refused because the row could not be read.
    void ExpectTasksUnread(GatewayClient& player) {
        ASSERT_TRUE(player.SendToHall(proto::ReqTasks, std::string()));
        proto::CProtoNotifyErrorCode err;
        ASSERT_TRUE(player.ReceiveMessage(proto::NotifyErrorCode, &err));
        EXPECT_EQ(-101, err.err());
    }

    // Player 7 reaches and claims GameTime's first target (101, 5 diamonds).
    void ClaimFirstGameTime(GatewayClient& player) {
        Progress(7, 1, 10, "game_time", "10");
        Pushed(player, 0);
        EXPECT_EQ(5, Claim(player, 101, 1).reaward());
        Pushed(player, 0);
    }

    std::string TaskLog() const { return "`" + run_.dbs.play_log + "`.`task_log`"; }

    void SendClaim(GatewayClient& player, int id, int type) {
        proto::CProtoReqTakeTaskReward req;
        req.set_id(id);
        req.set_type(type);
        EXPECT_TRUE(player.SendToHall(proto::ReqTakeTaskReward, &req));
    }

    // The player's diamonds and official-club fund.
    std::string Balances(int mid) {
        const std::string id = std::to_string(mid);
        return run_.GameCell(
            "SELECT CONCAT_WS(',',(SELECT `NumsCard2` FROM `user` WHERE `Id` = " + id +
            "),(SELECT `club_fund` FROM `club_members` WHERE `club_id` = 1001 AND `mid` = " + id + "))");
    }

    // Waits until the player has that many rows in card_log, gold_log and
    // task_log ("1,0,1"); gives the counts.
    std::string WaitLogRows(int mid, const std::string& counts) {
        const std::string where = " WHERE `mid` = " + std::to_string(mid) + ")";
        return run_.WaitGameCell("SELECT CONCAT_WS(',',(SELECT COUNT(*) FROM " + run_.LogTable("card_log") +
                                     where + ",(SELECT COUNT(*) FROM " + run_.LogTable("gold_log") + where +
                                     ",(SELECT COUNT(*) FROM " + TaskLog() +
                                     " WHERE `player_id` = " + std::to_string(mid) + "))",
                                 counts);
    }

    // The player's slot of a type: its target and progress.
    std::string Slot(int mid, int type) {
        const std::string column = type == 1 ? "game_time" : "play_count";
        return Row(mid, "`" + column + "_reward`,`" + column + "`");
    }

    HallRun run_;
    std::unique_ptr<GatewayClient> game_;
};

TEST_F(HallTasks, LoginLoadsTheTasksAndPushesThePrizes) {
    Prizes("(2,4,3000,20,'four'),(1,1,7000,80,'one')");
    Start();
    proto::CProtoNotifyLotteryCfg cfg;
    std::unique_ptr<GatewayClient> player = Login(7, &cfg);
    ASSERT_EQ(2, cfg.lotteryinfo_size());
    EXPECT_EQ("1,1,80,one",
              std::to_string(cfg.lotteryinfo(0).id()) + "," + std::to_string(cfg.lotteryinfo(0).reward()) +
                  "," + std::to_string(cfg.lotteryinfo(0).probability()) + "," + cfg.lotteryinfo(0).name());
    EXPECT_EQ(2, cfg.lotteryinfo(1).id());
    EXPECT_EQ(20, cfg.lotteryinfo(1).probability());

    // A new set, written at once: each chain on its first target.
    EXPECT_EQ("0,101,0,201,0,301,0,0,0,501,0",
              Row(7,
                  "`game_time`,`game_time_reward`,`game_count`,`game_count_reward`,`win_count`,"
                  "`win_count_reward`,`recharge_count`,`recharge_count_reward`,`play_count`,"
                  "`play_count_reward`,`win_play_count`"));
    // Everything but the lottery; the lottery alone (its highest threshold,
    // its draws) and the prizes after it; every slot for another type.
    EXPECT_EQ((std::vector<Shown>{{201, 2, 0, 3, 2, 0}, {101, 1, 0, 10, 5, 0}, {301, 3, 0, 1, 1, 0}}),
              List(*player, 0));
    EXPECT_EQ((std::vector<Shown>{{501, 5, 0, 30, 0, 0}}), List(*player, 1));
    EXPECT_TRUE(player->Expect(proto::NotifyLotteryCfg, milliseconds(5000)));
    EXPECT_EQ(4u, List(*player, 7).size());

    // An empty body lists type 0.
    ASSERT_TRUE(player->SendToHall(proto::ReqTasks, std::string()));
    proto::CProtoRspTasks rsp;
    ASSERT_TRUE(player->ReceiveMessage(proto::RspTasks, &rsp));
    EXPECT_EQ(3, rsp.tasks_size());
}

TEST_F(HallTasks, GameServersAdvanceTasksAndTheExactTargetIsPushed) {
    Start();
    std::unique_ptr<GatewayClient> player = Login(7);

    Progress(7, 1, 4, "game_time", "4");
    EXPECT_FALSE(player->Expect(proto::RspTasks, milliseconds(200)));
    Progress(7, 1, 6, "game_time", "10");
    EXPECT_EQ((Shown{101, 1, 10, 10, 5, 1}), Pushed(*player, 0));
    // Past the target: nothing more is pushed.
    Progress(7, 1, 5, "game_time", "15");
    EXPECT_FALSE(player->Expect(proto::RspTasks, milliseconds(200)));
    // A step that jumps over the target pushes nothing, and it is claimable.
    Progress(7, 2, 5, "game_count", "5");
    EXPECT_FALSE(player->Expect(proto::RspTasks, milliseconds(200)));
    EXPECT_EQ((std::vector<Shown>{{201, 2, 5, 3, 2, 1}, {101, 1, 15, 10, 5, 1}, {301, 3, 0, 1, 1, 0}}),
              List(*player, 0));
    // A negative step lowers it; a huge one stays within 32 bits.
    Progress(7, 2, -4, "game_count", "1");
    Progress(7, 2, 2147483647, "game_count", "2147483647");
    Progress(7, 2, 1, "game_count", "2147483647");

    // The lottery target is pushed with its own rules and the prizes after it.
    Progress(7, 5, 10, "play_count", "10");
    EXPECT_EQ((Shown{501, 5, 10, 30, 1, 1}), Pushed(*player, 1));

    // A type without a slot is logged; an event for a player not seen yet
    // loads him first.
    Progress(8, 4, 3, "recharge_count", "0");
    EXPECT_TRUE(run_.WaitLogged("(ERROR) StepTaskProgress|player:8 type:4 not exist")) << run_.HallLog();

    // A client cannot advance its own tasks.
    proto::CProtoReqAddTaskValue ev;
    ev.set_m_mid(7);
    ev.set_m_tasktype(3);
    ev.set_m_taskvalue(1);
    ASSERT_TRUE(player->SendToHall(proto::ReqAddTaskValue, &ev));
    EXPECT_TRUE(run_.WaitLogged("source not admitted,src_type:1,src_id:7,cmd:1266")) << run_.HallLog();
    EXPECT_EQ("0", Row(7, "`win_count`"));
    // Every other source may: the web back end's recharges (handed on by the
    // gateway as its own), tournament servers, and peers of any other type.
    const int sources[] = {common::emEpType_GateWay, common::emEpType_Contest, common::emEpType_Logger, 0};
    std::unique_ptr<GatewayClient> link = run_.ServerLink(6, 1);
    int wins = 0;
    for (int type : sources) {
        ASSERT_TRUE(run_.SendFrom(*link, type, 1, proto::ReqAddTaskValue, ev.SerializeAsString()));
        const std::string expected = std::to_string(++wins);
        EXPECT_EQ(expected,
                  run_.WaitGameCell("SELECT `win_count` FROM `task` WHERE `playerid` = 7", expected))
            << "from type " << type;
    }

    // No task row for a player id of 0 or below; the event after them shows
    // they were handled.
    for (int mid : {0, -5}) {
        ev.set_m_mid(mid);
        ASSERT_TRUE(run_.SendFrom(*game_, common::emEpType_GameServer, 11, proto::ReqAddTaskValue,
                                  ev.SerializeAsString()));
    }
    Progress(7, 3, 1, "win_count", std::to_string(wins + 1));
    EXPECT_EQ("0", run_.GameCell("SELECT COUNT(*) FROM `task` WHERE `playerid` <= 0"));
    EXPECT_TRUE(run_.HallLogged("(ERROR) OnAddTaskValue|refused, player id:0")) << run_.HallLog();
    EXPECT_TRUE(run_.HallLogged("(ERROR) OnAddTaskValue|refused, player id:-5"));
}

TEST_F(HallTasks, ClaimsPayFirstAndLog) {
    Start();
    std::unique_ptr<GatewayClient> player = Login(7);
    Progress(7, 1, 10, "game_time", "10");
    Pushed(*player, 0);

    struct Refused {
        const char* what;
        int id, type, err;
    } refused[] = {
        {"an id the player does not hold", 102, 1, 2}, {"the right id with another type", 101, 2, 2},
        {"a type outside the chains", 101, 9, 2},      {"id 0", 0, 1, 2},
        {"progress below the target", 201, 2, 1},      {"the lottery without prizes", 501, 5, 1},
    };
    for (const Refused& r : refused) {
        proto::CProtoRspTakeTaskReward rsp = Claim(*player, r.id, r.type);
        EXPECT_EQ(r.err, rsp.err()) << r.what;
        EXPECT_FALSE(rsp.has_reaward()) << r.what;
    }

    proto::CProtoRspTakeTaskReward rsp = Claim(*player, 101, 1);
    EXPECT_FALSE(rsp.has_err());
    EXPECT_EQ(5, rsp.reaward());
    EXPECT_EQ(1, rsp.type());
    EXPECT_FALSE(rsp.has_lotteryinfo());
    EXPECT_EQ((Shown{102, 1, 0, 20, 7, 0}), Pushed(*player, 0));
    EXPECT_EQ("105", run_.GameCell("SELECT `NumsCard2` FROM `user` WHERE `Id` = 7"));
    EXPECT_EQ("7,5,105,51,0",
              run_.WaitGameCell("SELECT CONCAT_WS(',',`mid`,`change`,`after_card`,`type`,`param`) "
                                "FROM " +
                                    run_.LogTable("card_log"),
                                "7,5,105,51,0"));
    EXPECT_EQ(
        "7,101,1,5,0",
        run_.WaitGameCell(
            "SELECT CONCAT_WS(',',`player_id`,`task_id`,`type`,`reward`,`reward_type`) FROM " + TaskLog(),
            "7,101,1,5,0"));
    EXPECT_EQ("0,102", Row(7, "`game_time`,`game_time_reward`"));
    EXPECT_EQ(2, Claim(*player, 101, 1).err());

    // The last target of the chain leaves it finished for the day.
    Progress(7, 1, 20, "game_time", "20");
    Pushed(*player, 0);
    EXPECT_EQ(7, Claim(*player, 102, 1).reaward());
    EXPECT_EQ((Shown{0, 1, 0, 20, 0, 2}), Pushed(*player, 0));
    EXPECT_EQ("0,0", Row(7, "`game_time`,`game_time_reward`"));
    // Listed finished, with the last target's reward.
    EXPECT_EQ((Shown{0, 1, 0, 20, 7, 2}), List(*player, 0)[1]);
    // Progress on a finished chain counts nothing.
    Progress(7, 1, 3, "game_time", "0");

    // The lottery without prizes draws nothing and stays claimable.
    Progress(7, 5, 10, "play_count", "10");
    Pushed(*player, 1);
    rsp = Claim(*player, 501, 5);
    EXPECT_EQ(3, rsp.err());
    EXPECT_FALSE(rsp.has_lotteryinfo());
    EXPECT_EQ("10,501", Row(7, "`play_count`,`play_count_reward`"));
    EXPECT_TRUE(run_.HallLogged("(ERROR) OnTakeTask|player:7 type:5 task:501 lcfg == nullpt"));
}

// A payment that fails is answered as a failure and changes nothing: the
// target can be claimed again once paying works.
TEST_F(HallTasks, AFailedPaymentChangesNothing) {
    ASSERT_EQ(0,
              run_.GameExec("CREATE TRIGGER `refuse_7` BEFORE UPDATE ON `user` FOR EACH ROW BEGIN "
                            "IF NEW.`Id` = 7 AND NEW.`NumsCard2` <> OLD.`NumsCard2` THEN "
                            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'; END IF; END"))
        << run_.dbs.LastError();
    Start();
    std::unique_ptr<GatewayClient> player = Login(7);
    Progress(7, 2, 3, "game_count", "3");
    Pushed(*player, 0);
    proto::CProtoRspTakeTaskReward rsp = Claim(*player, 201, 2);
    EXPECT_EQ(-101, rsp.err());
    EXPECT_FALSE(rsp.has_reaward());
    EXPECT_FALSE(player->Expect(proto::RspTasks, milliseconds(200)));
    EXPECT_EQ("3,201", Row(7, "`game_count`,`game_count_reward`"));

    ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `refuse_7`"));
    EXPECT_EQ(2, Claim(*player, 201, 2).reaward());
    EXPECT_EQ((Shown{0, 2, 0, 3, 0, 2}), Pushed(*player, 0));
    EXPECT_EQ("102", run_.GameCell("SELECT `NumsCard2` FROM `user` WHERE `Id` = 7"));
    // Only the paid claim is logged.
    EXPECT_EQ("1", run_.WaitGameCell("SELECT COUNT(*) FROM " + TaskLog(), "1"));
    EXPECT_EQ("1", run_.GameCell("SELECT COUNT(*) FROM " + run_.LogTable("card_log")));
}

// Prize 1 is always diamonds; every draw lands in prize 1's band.
TEST_F(HallTasks, TheLotteryDrawsOncePerThresholdAndKeepsTheCount) {
    Prizes("(1,3,10000,100,'three')");
    Start();
    std::unique_ptr<GatewayClient> player = Login(7);
    Progress(7, 5, 30, "play_count", "30");
    // Reached all at once: no push, but three draws are shown.
    EXPECT_FALSE(player->Expect(proto::RspTasks, milliseconds(200)));
    EXPECT_EQ((std::vector<Shown>{{501, 5, 30, 30, 3, 1}}), List(*player, 1));
    // Shown like any other slot in a list of another type.
    EXPECT_EQ((Shown{501, 5, 30, 10, 0, 1}), List(*player, 2)[3]);

    const Shown after[] = {{502, 5, 30, 30, 2, 1}, {503, 5, 30, 30, 1, 1}, {0, 5, 30, 30, 0, 2}};
    for (const Shown& expected : after) {
        const int id = expected.id == 0 ? 503 : expected.id - 1;
        proto::CProtoRspTakeTaskReward rsp = Claim(*player, id, 5);
        EXPECT_FALSE(rsp.has_err()) << id;
        EXPECT_EQ(3, rsp.reaward());
        EXPECT_EQ(5, rsp.type());
        EXPECT_EQ("1,3,three", std::to_string(rsp.lotteryinfo().id()) + "," +
                                   std::to_string(rsp.lotteryinfo().reward()) + "," +
                                   rsp.lotteryinfo().name());
        EXPECT_EQ(expected, Pushed(*player, 1)) << id;
    }
    EXPECT_EQ("109", run_.GameCell("SELECT `NumsCard2` FROM `user` WHERE `Id` = 7"));
    EXPECT_EQ("3", run_.WaitGameCell(
                       "SELECT COUNT(*) FROM " + run_.LogTable("card_log") + " WHERE `type` = 54", "3"));
    EXPECT_EQ("3", run_.WaitGameCell("SELECT COUNT(*) FROM " + TaskLog() +
                                         " WHERE `type` = 5 AND "
                                         "`reward_type` = 0 AND `reward` = 3",
                                     "3"));
    // A finished lottery chain still counts progress, never claimable.
    Progress(7, 5, 4, "play_count", "34");
    EXPECT_EQ(2, Claim(*player, 503, 5).err());

    // The history: newest first, one page.
    proto::CProtoReqTurntableLog req;
    req.set_m_mid(7);
    ASSERT_TRUE(player->SendToHall(proto::ReqTurntableLog, &req));
    proto::CProtoRspTurntableLog page;
    ASSERT_TRUE(player->ReceiveMessage(proto::RspTurntableLog, &page));
    EXPECT_EQ(0, page.err());
    EXPECT_EQ(7, page.m_mid());
    EXPECT_EQ(1, page.m_curpage());
    EXPECT_EQ(1, page.m_totalpages());
    ASSERT_EQ(3, page.m_truntablelog_size());
    EXPECT_EQ(5, page.m_truntablelog(0).m_type());
    EXPECT_EQ(3, page.m_truntablelog(0).m_reward());
    EXPECT_EQ(0, page.m_truntablelog(0).m_rewardtype());
    EXPECT_EQ(19u, page.m_truntablelog(0).m_time().size());
}

// A prize beyond prize 1 goes into the official club's fund; a zero prize on
// the last threshold, with no fund prize that day, draws again by force.
TEST_F(HallTasks, FundPrizesAndTheForcedDraw) {
    // Every ordinary draw gives prize 1 (nothing); the forced draw skips it.
    Prizes("(1,0,10000,50,'nothing'),(2,6,1,50,'six')");
    Start();
    std::unique_ptr<GatewayClient> player = Login(7);
    std::unique_ptr<GatewayClient> outsider = Login(8);
    ASSERT_EQ("0.0", run_.WaitGameCell("SELECT `club_fund` FROM `club_members` WHERE `mid` = 7", "0.0"));
    Progress(7, 5, 30, "play_count", "30");

    EXPECT_EQ(1, Claim(*player, 501, 5).lotteryinfo().id());
    Pushed(*player, 1);
    EXPECT_EQ(1, Claim(*player, 502, 5).lotteryinfo().id());
    Pushed(*player, 1);
    proto::CProtoRspTakeTaskReward rsp = Claim(*player, 503, 5);
    EXPECT_FALSE(rsp.has_err());
    EXPECT_EQ(2, rsp.lotteryinfo().id());
    EXPECT_EQ(6, rsp.reaward());
    Pushed(*player, 1);
    EXPECT_EQ("6.0", run_.GameCell("SELECT `club_fund` FROM `club_members` WHERE `mid` = 7"));
    EXPECT_EQ("1", Row(7, "`win_play_count`"));
    EXPECT_EQ("1001,7,6.0,6.0,54,0,0",
              run_.WaitGameCell(
                  "SELECT CONCAT_WS(',',`club_id`,`mid`,`change`,`after_gold`,`type`,`param`,`param2`) "
                  "FROM " +
                      run_.LogTable("gold_log"),
                  "1001,7,6.0,6.0,54,0,0"));
    EXPECT_EQ("7,503,5,6,1", run_.WaitGameCell("SELECT CONCAT_WS(',',`player_id`,`task_id`,`type`,`reward`,"
                                               "`reward_type`) FROM " +
                                                   TaskLog() + " WHERE `task_id` = 503",
                                               "7,503,5,6,1"));

    // Not a member of the official club: refused, not logged, claimable again.
    ASSERT_EQ(1, run_.GameExec("DELETE FROM `club_members` WHERE `mid` = 8"));
    Progress(8, 5, 30, "play_count", "30");
    Claim(*outsider, 501, 5);
    Pushed(*outsider, 1);
    Claim(*outsider, 502, 5);
    Pushed(*outsider, 1);
    rsp = Claim(*outsider, 503, 5);
    EXPECT_EQ(-208, rsp.err());
    EXPECT_FALSE(rsp.has_reaward());
    EXPECT_FALSE(outsider->Expect(proto::RspTasks, milliseconds(200)));
    EXPECT_EQ("503,0", Row(8, "`play_count_reward`,`win_play_count`"));
    EXPECT_EQ("0", run_.GameCell("SELECT COUNT(*) FROM " + TaskLog() +
                                 " WHERE `task_id` = 503 AND `player_id` = 8"));
}

// A claim whose fund prize could not be paid keeps its draw: claiming again
// and again never draws anew, and the same prize is paid once it can be.
TEST_F(HallTasks, ARefusedPrizeIsKeptNotDrawnAgain) {
    // Nine draws in ten give the fund prize 2.
    Prizes("(1,5,1000,50,'five'),(2,6,9000,50,'six')");
    Start();
    std::unique_ptr<GatewayClient> player = Login(8);
    ASSERT_EQ("0.0", run_.WaitGameCell("SELECT `club_fund` FROM `club_members` WHERE `mid` = 8", "0.0"));
    ASSERT_EQ(1, run_.GameExec("DELETE FROM `club_members` WHERE `mid` = 8"));
    Progress(8, 5, 30, "play_count", "30");

    int refused = 0;
    for (int id = 501; id <= 503 && refused == 0; ++id) {
        proto::CProtoRspTakeTaskReward rsp = Claim(*player, id, 5);
        if (rsp.has_err()) {
            ASSERT_EQ(-208, rsp.err());
            refused = id;
        } else {
            EXPECT_EQ(1, rsp.lotteryinfo().id());
            Pushed(*player, 1);
        }
    }
    ASSERT_NE(0, refused) << "three draws of the narrow prize in a row";
    // A new draw would give prize 1, paid in diamonds, about once in ten.
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(-208, Claim(*player, refused, 5).err());
    }
    ASSERT_EQ(1, run_.GameExec("INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES(1001,8,0)"));
    proto::CProtoRspTakeTaskReward paid = Claim(*player, refused, 5);
    EXPECT_FALSE(paid.has_err());
    EXPECT_EQ(2, paid.lotteryinfo().id());
    EXPECT_EQ(6, paid.reaward());
    Pushed(*player, 1);
    EXPECT_EQ("6.0", run_.GameCell("SELECT `club_fund` FROM `club_members` WHERE `mid` = 8"));
}

// A paid claim whose row could not be written stays paid. The prize is not
// settled until the row holds its slot moved on: the player's claims wait
// meanwhile, and a hall stopped before then completes it from the journal at
// its next start. Either way it is paid and logged once.
TEST_F(HallTasks, APaidClaimStaysPaidWhenItsRowWasNotWritten) {
    struct Case {
        const char* what;
        int mid;
        bool restart;          // stopped while the row cannot be written
        std::string balances;  // diamonds, fund once paid
    } cases[] = {
        {"the hall goes on", 7, false, "105,0.0"},
        {"the hall is stopped", 9, true, "5,0.0"},
    };
    const std::string refuse =
        "CREATE TRIGGER `refuse_task` BEFORE INSERT ON `task` FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'";
    const std::string unsettled = "SELECT COUNT(*) FROM `money_move` WHERE `settled` = 0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        std::unique_ptr<GatewayClient> player = Login(c.mid);
        Progress(c.mid, 1, 10, "game_time", "10");
        Pushed(*player, 0);
        ASSERT_EQ(0, run_.GameExec(refuse)) << run_.dbs.LastError();
        EXPECT_EQ(5, Claim(*player, 101, 1).reaward());
        Pushed(*player, 0);
        const std::string not_written = "(ERROR) SavePlayerTask|player:" + std::to_string(c.mid);
        EXPECT_TRUE(run_.WaitLogged(not_written + " task row not written")) << run_.HallLog();
        EXPECT_EQ("101,10", Slot(c.mid, 1));
        EXPECT_EQ("1", run_.GameCell(unsettled));
        if (c.restart) {
            player.reset();
            run_.hall.Kill();
            game_.reset();
            ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `refuse_task`"));
            Start();
        } else {
            player.reset();
            player = Login(c.mid);
            EXPECT_EQ(-101, Claim(*player, 101, 1).err());
            ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `refuse_task`"));
        }
        EXPECT_EQ("0", run_.WaitGameCell(unsettled, "0", milliseconds(10000)));
        EXPECT_EQ("102,0", Slot(c.mid, 1));
        if (!player) player = Login(c.mid);
        EXPECT_EQ(2, Claim(*player, 101, 1).err());
        EXPECT_EQ(c.balances, Balances(c.mid));
        EXPECT_EQ("1,0,1", WaitLogRows(c.mid, "1,0,1"));
        player.reset();
        run_.hall.Kill();
        game_.reset();
    }
}

// How often the hall's log holds a text.
std::size_t Occurrences(const std::string& log, const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

// A prize whose statement outlives the hall's read time-out is answered only
// once it has been looked up, once. Held before it is paid, it is voided: the
// failure, nothing logged, the target still claimable (the next case claims
// it). Held after it is journalled, it applies: the success with its push and
// log rows, the slot moved on; a second claim meanwhile pays nothing.
TEST_F(HallTasks, AClaimWhoseOutcomeIsUnknownIsAnsweredOnceItIsLookedUp) {
    // No server-side statement limit: a statement can outlast the read
    // time-out, as on a server that hangs.
    run_.WriteConfig({{"DB/read_timeout_s", "1"}, {"DB/statement_timeout_ms", "0"}});
    // Every draw gives the fund prize 2.
    Prizes("(2,6,10000,50,'six')");
    Start();
    std::unique_ptr<GatewayClient> player = Login(7);
    ASSERT_EQ("0.0", run_.WaitGameCell("SELECT `club_fund` FROM `club_members` WHERE `mid` = 7", "0.0"));
    Progress(7, 1, 10, "game_time", "10");
    Pushed(*player, 0);
    Progress(7, 5, 10, "play_count", "10");
    Pushed(*player, 1);

    const std::string before_cards = "BEFORE UPDATE ON `user` FOR EACH ROW SET @held = SLEEP(6)";
    const std::string before_fund = "BEFORE UPDATE ON `club_members` FOR EACH ROW SET @held = SLEEP(6)";
    const std::string after =
        "AFTER INSERT ON `money_move` FOR EACH ROW SET @held = IF(NEW.`state` = 1, SLEEP(3), 0)";
    struct Case {
        const char* what;
        std::string hold;
        int id, type;
        int err;
        std::string balances;  // diamonds, fund
        std::string slot;      // target, progress
        std::string logs;      // card_log, gold_log, task_log rows
    } cases[] = {
        {"diamonds held before they are paid", before_cards, 101, 1, -101, "100,0.0", "101,10", "0,0,0"},
        {"diamonds held before they commit", after, 101, 1, 0, "105,0.0", "102,0", "1,0,1"},
        {"a fund prize held before it is paid", before_fund, 501, 5, -101, "105,0.0", "501,10", "1,0,1"},
        {"a fund prize held before it commits", after, 501, 5, 0, "105,6.0", "502,10", "1,1,2"},
    };
    const std::string kept = "(INFO) MoneyMoves|outcome unknown, kept until the database answers";
    std::size_t unknown = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(0, run_.GameExec("CREATE TRIGGER `hold` " + c.hold)) << run_.dbs.LastError();
        const auto sent = std::chrono::steady_clock::now();
        SendClaim(*player, c.id, c.type);
        ++unknown;
        EXPECT_TRUE(halltest::WaitFor([&]() { return Occurrences(run_.HallLog(), kept) == unknown; },
                                      milliseconds(5000)))
            << c.what;
        const bool applied = c.err == 0;
        proto::CProtoRspTakeTaskReward rsp;
        if (applied) {
            // The applied move cannot be looked up before it commits.
            SendClaim(*player, c.id, c.type);
            ASSERT_TRUE(player->ReceiveMessage(proto::RspTakeTaskReward, &rsp, milliseconds(3000))) << c.what;
            EXPECT_EQ(-101, rsp.err()) << c.what << ": the claim made meanwhile";
        }
        ASSERT_TRUE(player->ReceiveMessage(proto::RspTakeTaskReward, &rsp, milliseconds(10000))) << c.what;
        EXPECT_EQ(c.err, rsp.has_err() ? rsp.err() : 0) << c.what;
        EXPECT_EQ(applied, rsp.has_reaward()) << c.what;
        EXPECT_EQ(applied && c.type == 5, rsp.has_lotteryinfo()) << c.what;
        // Whatever the held statement does once it resumes.
        std::this_thread::sleep_until(sent + milliseconds(4000));
        ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `hold`"));
        EXPECT_EQ(c.balances, Balances(7)) << c.what;
        EXPECT_EQ(c.logs, WaitLogRows(7, c.logs)) << c.what;
        EXPECT_EQ(c.slot, Slot(7, c.type)) << c.what;
        EXPECT_EQ(applied, player->Expect(proto::RspTasks, milliseconds(applied ? 3000 : 300))) << c.what;
        EXPECT_FALSE(player->Expect(proto::RspTakeTaskReward, milliseconds(300))) << c.what << ": told once";
    }
    EXPECT_EQ("1", Row(7, "`win_play_count`"));
    EXPECT_EQ("0", run_.GameCell("SELECT COUNT(*) FROM `money_move` WHERE `settled` = 0 AND `state` = 1"));
}

// A hall stopped while a prize's outcome is unknown completes the prize at
// its next start, from the journal: paid once, logged once, its slot moved
// on, so that claiming it again pays nothing. While the player's task row
// cannot be read the prize is left unsettled, nothing of it done, and a
// later scan completes it.
TEST_F(HallTasks, APrizeLeftUnknownByAStoppedHallIsNotPaidTwice) {
    run_.WriteConfig({{"DB/read_timeout_s", "1"}, {"DB/statement_timeout_ms", "0"}});
    Prizes("(2,6,10000,50,'six')");
    struct Case {
        const char* what;
        int mid, id, type;
        std::string balances;  // diamonds, fund once paid
        std::string slot;      // target, progress: before and after the restart
        std::string moved;
        std::string logs;  // card_log, gold_log, task_log rows
        bool unreadable;   // the task row, at the restart
    } cases[] = {
        {"diamonds", 7, 101, 1, "105,0.0", "101,10", "102,0", "1,0,1", false},
        {"a fund prize", 8, 501, 5, "0,6.0", "501,10", "502,10", "0,1,1", false},
        {"diamonds, the task row unreadable at the restart", 9, 101, 1, "5,0.0", "101,10", "102,0", "1,0,1",
         true},
    };
    for (const Case& c : cases) {
        Start();
        {
            std::unique_ptr<GatewayClient> player = Login(c.mid);
            ASSERT_EQ("0.0", run_.WaitGameCell("SELECT `club_fund` FROM `club_members` WHERE `mid` = " +
                                                   std::to_string(c.mid),
                                               "0.0"));
            Progress(c.mid, c.type, 10, c.type == 1 ? "game_time" : "play_count", "10");
            Pushed(*player, c.type == 1 ? 0 : 1);
            ASSERT_EQ(0, run_.GameExec("CREATE TRIGGER `hold` AFTER INSERT ON `money_move` FOR EACH ROW "
                                       "SET @held = IF(NEW.`state` = 1, SLEEP(3), 0)"))
                << run_.dbs.LastError();
            const auto sent = std::chrono::steady_clock::now();
            SendClaim(*player, c.id, c.type);
            ASSERT_TRUE(run_.WaitLogged("(INFO) MoneyMoves|outcome unknown, kept", milliseconds(5000)))
                << run_.HallLog();
            run_.hall.Kill();
            std::this_thread::sleep_until(sent + milliseconds(4000));
            ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `hold`"));
        }
        ASSERT_EQ(c.balances, Balances(c.mid)) << c.what << ": the held statement committed";
        EXPECT_EQ(c.slot, Slot(c.mid, c.type)) << c.what;
        EXPECT_EQ("1", run_.GameCell("SELECT COUNT(*) FROM `money_move` WHERE `settled` = 0")) << c.what;

        const std::string away = "ALTER TABLE `task` CHANGE `win_play_count` `away` INT NOT NULL DEFAULT 0";
        const std::string back = "ALTER TABLE `task` CHANGE `away` `win_play_count` INT NOT NULL DEFAULT 0";
        if (c.unreadable) ASSERT_EQ(0, run_.GameExec(away)) << run_.dbs.LastError();
        game_.reset();
        Start();
        if (c.unreadable) {
            EXPECT_TRUE(
                run_.WaitLogged("(ERROR) TaskPrizeFollowUp|tasks not read, task 101 not moved on yet"))
                << run_.HallLog();
            EXPECT_EQ("1", run_.GameCell("SELECT COUNT(*) FROM `money_move` WHERE `settled` = 0")) << c.what;
            EXPECT_EQ(c.slot, Slot(c.mid, c.type)) << c.what;
            EXPECT_EQ("0,0,0", WaitLogRows(c.mid, "0,0,0")) << c.what;
            ASSERT_EQ(0, run_.GameExec(back)) << run_.dbs.LastError();
            EXPECT_EQ("0", run_.WaitGameCell("SELECT COUNT(*) FROM `money_move` WHERE `settled` = 0", "0",
                                             milliseconds(10000)))
                << c.what;
        }
        std::unique_ptr<GatewayClient> player = Login(c.mid);
        EXPECT_EQ(2, Claim(*player, c.id, c.type).err()) << c.what;
        EXPECT_EQ(c.moved, Slot(c.mid, c.type)) << c.what;
        EXPECT_EQ(c.balances, Balances(c.mid)) << c.what;
        EXPECT_EQ(c.logs, WaitLogRows(c.mid, c.logs)) << c.what;
        EXPECT_EQ("0", run_.GameCell("SELECT COUNT(*) FROM `money_move` WHERE `settled` = 0")) << c.what;
        run_.hall.Kill();
        game_.reset();
    }
    EXPECT_EQ("1", Row(8, "`win_play_count`"));
}

// A lottery chain whose first threshold is 0 would divide by it: it is left
// out at start-up, logged, and everything else works.
TEST_F(HallTasks, ALotteryChainStartingAtZeroIsLeftOut) {
    ASSERT_EQ(1, run_.GameExec("UPDATE `task_info` SET `value` = 0 WHERE `id` = 501"));
    Prizes("(1,3,10000,100,'three')");
    Start();
    EXPECT_TRUE(run_.WaitLogged("(ERROR) Init|lottery task 501 has a first target of 0")) << run_.HallLog();
    std::unique_ptr<GatewayClient> player = Login(7);
    EXPECT_TRUE(List(*player, 1).empty());
    EXPECT_TRUE(player->Expect(proto::NotifyLotteryCfg, milliseconds(5000)));
    EXPECT_EQ(3u, List(*player, 0).size());
    Progress(7, 5, 10, "play_count", "0");
    EXPECT_EQ(2, Claim(*player, 501, 5).err());
    ClaimFirstGameTime(*player);
}

// A task row that cannot be read is not replaced by a new set: the request
// fails, and the stored progress is there once the row can be read.
TEST_F(HallTasks, AnUnreadableRowIsNeverOverwritten) {
    ASSERT_EQ(
        1, run_.GameExec("INSERT INTO `task`(`playerid`,`game_count`,`game_count_reward`,`game_time_reward`,"
                         "`win_count_reward`,`play_count_reward`) VALUES(7,2,201,101,301,501)"));
    Start();
    ASSERT_EQ(0, run_.GameExec("RENAME TABLE `task` TO `task_away`"));
    std::unique_ptr<GatewayClient> player = Login(7);
    ExpectTasksUnread(*player);
    EXPECT_EQ(-101, Claim(*player, 201, 2).err());
    EXPECT_TRUE(run_.HallLogged("(ERROR) LoadPlayerTask|player:7 task row not read"));

    ASSERT_EQ(0, run_.GameExec("RENAME TABLE `task_away` TO `task`"));
    // The stored row, in its load order.
    EXPECT_EQ((std::vector<Shown>{{101, 1, 0, 10, 5, 0}, {201, 2, 2, 3, 2, 0}, {301, 3, 0, 1, 1, 0}}),
              List(*player, 0));

    // A claim without its type does not parse.
    ASSERT_TRUE(player->SendToHall(proto::ReqTakeTaskReward, std::string("\x08\xc9\x01", 3)));
    proto::CProtoNotifyErrorCode err;
    ASSERT_TRUE(player->ReceiveMessage(proto::NotifyErrorCode, &err));
    EXPECT_EQ(-1, err.err());
    EXPECT_EQ("ReqTakeTaskReward", err.err_msg());
}

// A row that lacks one of its columns is unreadable too: taken as 0, the
// column would be written back over the stored value, by the logout first.
TEST_F(HallTasks, ARowWithoutOneOfItsColumnsIsNotTakenAsZero) {
    ASSERT_EQ(
        1, run_.GameExec("INSERT INTO `task`(`playerid`,`game_count`,`game_count_reward`,`game_time_reward`,"
                         "`win_count_reward`,`play_count_reward`,`win_play_count`) "
                         "VALUES(7,2,201,101,301,501,4)"));
    Start();
    ASSERT_EQ(0, run_.GameExec("ALTER TABLE `task` CHANGE `win_play_count` `away` INT NOT NULL DEFAULT 0"));
    std::unique_ptr<GatewayClient> player = Login(7);
    ExpectTasksUnread(*player);
    EXPECT_TRUE(run_.HallLogged("unreadable row, missing win_play_count")) << run_.HallLog();
    EXPECT_TRUE(run_.HallLogged("(ERROR) LoadPlayerTask|player:7 task row not read"));
    player.reset();
    ASSERT_EQ("0", run_.WaitGameCell("SELECT `linestate` FROM `user` WHERE `Id` = 7", "0"));

    ASSERT_EQ(0, run_.GameExec("ALTER TABLE `task` CHANGE `away` `win_play_count` INT NOT NULL DEFAULT 0"));
    EXPECT_EQ("2,4", Row(7, "`game_count`,`win_play_count`"));
    player = Login(7);
    EXPECT_EQ((std::vector<Shown>{{101, 1, 0, 10, 5, 0}, {201, 2, 2, 3, 2, 0}, {301, 3, 0, 1, 1, 0}}),
              List(*player, 0));
}

// A new local day starts a new set, at the first operation of the day.
TEST_F(HallTasks, TheDayResetStartsNewChains) {
    Start("tests/kesto-hall-probe");
    std::unique_ptr<GatewayClient> player = Login(7);
    ClaimFirstGameTime(*player);
    Progress(7, 1, 20, "game_time", "20");
    Pushed(*player, 0);
    Progress(7, 2, 3, "game_count", "3");
    Pushed(*player, 0);

    proto::CProtoReqUserData next;
    next.set_m_id(0);
    ASSERT_TRUE(player->SendToHall(probe::kNextDay, &next));
    proto::CProtoRspUserData moved;
    ASSERT_TRUE(player->ReceiveMessage(proto::RspUserData, &moved));

    // Yesterday's reached targets: 102 is no first target, 201 starts over.
    EXPECT_EQ(2, Claim(*player, 102, 1).err());
    EXPECT_EQ(1, Claim(*player, 201, 2).err());
    EXPECT_EQ((std::vector<Shown>{{201, 2, 0, 3, 2, 0}, {101, 1, 0, 10, 5, 0}, {301, 3, 0, 1, 1, 0}}),
              List(*player, 0));
    EXPECT_EQ("0,101,0,201", Row(7, "`game_time`,`game_time_reward`,`game_count`,`game_count_reward`"));
}

// A prize whose row could be written only after midnight does not write
// yesterday's set, which would be read back as today's: today's new set is
// written instead, and the prize is paid and logged once.
TEST_F(HallTasks, APrizeCompletedAfterMidnightLeavesTodaysSet) {
    Start("tests/kesto-hall-probe");
    std::unique_ptr<GatewayClient> player = Login(7);
    Progress(7, 1, 10, "game_time", "10");
    Pushed(*player, 0);
    Progress(7, 2, 2, "game_count", "2");  // short of its target: no push
    ASSERT_EQ(0, run_.GameExec("CREATE TRIGGER `refuse_task` BEFORE INSERT ON `task` FOR EACH ROW "
                               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'"))
        << run_.dbs.LastError();
    EXPECT_EQ(5, Claim(*player, 101, 1).reaward());
    Pushed(*player, 0);
    EXPECT_TRUE(run_.WaitLogged("(ERROR) SavePlayerTask|player:7 task row not written")) << run_.HallLog();

    proto::CProtoReqUserData next;
    next.set_m_id(0);
    ASSERT_TRUE(player->SendToHall(probe::kNextDay, &next));
    proto::CProtoRspUserData moved;
    ASSERT_TRUE(player->ReceiveMessage(proto::RspUserData, &moved));
    ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `refuse_task`"));
    EXPECT_EQ("0", run_.WaitGameCell("SELECT COUNT(*) FROM `money_move` WHERE `settled` = 0", "0",
                                     milliseconds(10000)));
    EXPECT_EQ("0,101,0,201", Row(7, "`game_time`,`game_time_reward`,`game_count`,`game_count_reward`"));
    EXPECT_EQ("105,0.0", Balances(7));
    EXPECT_EQ("1,0,1", WaitLogRows(7, "1,0,1"));
}

// A logout writes the line state and the task row in one transaction. When
// one of them is refused the other is still written, and nothing is left
// open on the hall's connection: the next login's line state is seen by
// everyone.
TEST_F(HallTasks, ALogoutWritesTheLineStateAndTheTaskRowEvenWhenOneIsRefused) {
    Start();
    struct Case {
        const char* name;
        const char* trigger;  // made after the login, dropped after the logout
        const char* after;    // linestate,game_count once the logout is done
    } cases[] = {
        {"both written", "", "0,0"},
        {"task row refused",
         "CREATE TRIGGER `refuse` BEFORE INSERT ON `task` FOR EACH ROW "
         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'",
         "0,99"},
        {"line state refused",
         "CREATE TRIGGER `refuse` BEFORE UPDATE ON `user` FOR EACH ROW "
         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'",
         "1,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<GatewayClient> player = Login(7);
        ASSERT_EQ("1", run_.WaitGameCell("SELECT `linestate` FROM `user` WHERE `Id` = 7", "1"));
        // The hall holds game_count 0: a row it writes shows it again.
        ASSERT_LE(0, run_.GameExec("UPDATE `task` SET `game_count` = 99 WHERE `playerid` = 7"));
        ASSERT_EQ("99", Row(7, "`game_count`"));
        if (*c.trigger != 0) ASSERT_EQ(0, run_.GameExec(c.trigger)) << run_.dbs.LastError();
        const long before = time(nullptr);
        player.reset();
        const std::string state =
            "SELECT CONCAT_WS(',',`linestate`,(SELECT `game_count` FROM `task` WHERE `playerid` = 7)) "
            "FROM `user` WHERE `Id` = 7";
        EXPECT_EQ(c.after, run_.WaitGameCell(state, c.after)) << run_.HallLog();
        if (c.after[0] == '0') {
            EXPECT_GE(std::stol(run_.GameCell("SELECT `LastLogoutTime` FROM `user` WHERE `Id` = 7")),
                      before - 1);
        }
        if (std::string(c.after) == "0,99") {
            EXPECT_TRUE(run_.WaitLogged("(ERROR) SavePlayerTask|player:7 task row not written"))
                << run_.HallLog();
        }
        // A refused write is not taken up later by anything else.
        std::this_thread::sleep_for(milliseconds(200));
        EXPECT_EQ(c.after, run_.GameCell(state));
        if (*c.trigger != 0) ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `refuse`"));
    }
    std::unique_ptr<GatewayClient> player = Login(7);
    EXPECT_EQ("1", run_.WaitGameCell("SELECT `linestate` FROM `user` WHERE `Id` = 7", "1"));
}

// The hall holds the tasks of players online: once the row holds all of a
// player's tasks after his logout, or after progress while he is not logged
// in, they are let go and read again from the row, where a change made
// meanwhile shows. (Tasks the row does not hold stay: see
// APaidClaimStaysPaidWhenItsRowWasNotWritten.)
TEST_F(HallTasks, TasksTheRowHoldsAreLetGoWhileThePlayerIsAway) {
    Start();
    std::unique_ptr<GatewayClient> player = Login(7);
    Progress(7, 2, 2, "game_count", "2");
    player.reset();
    ASSERT_EQ("0", run_.WaitGameCell("SELECT `linestate` FROM `user` WHERE `Id` = 7", "0"));
    ASSERT_EQ(1, run_.GameExec("UPDATE `task` SET `game_count` = 1 WHERE `playerid` = 7"));
    player = Login(7);
    // In the row's order, with its progress.
    EXPECT_EQ((std::vector<Shown>{{101, 1, 0, 10, 5, 0}, {201, 2, 1, 3, 2, 0}, {301, 3, 0, 1, 1, 0}}),
              List(*player, 0));

    // Player 8 never logs in: each event reads the row and writes it.
    Progress(8, 2, 1, "game_count", "1");
    ASSERT_EQ(1, run_.GameExec("UPDATE `task` SET `game_count` = 5 WHERE `playerid` = 8"));
    Progress(8, 2, 1, "game_count", "6");
}

// Every change is written as it is made: a new hall reads the same state.
TEST_F(HallTasks, ARestartKeepsEachPlayersProgress) {
    Prizes("(1,3,10000,100,'three')");
    Start();
    {
        std::unique_ptr<GatewayClient> player = Login(7);
        ClaimFirstGameTime(*player);
        Progress(7, 1, 4, "game_time", "4");
        Progress(7, 5, 10, "play_count", "10");
        Pushed(*player, 1);
        EXPECT_EQ(3, Claim(*player, 501, 5).reaward());
        Pushed(*player, 1);
        Progress(7, 5, 10, "play_count", "20");
        EXPECT_EQ((Shown{502, 5, 20, 30, 1, 1}), Pushed(*player, 1));
    }
    run_.hall.Signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(run_.hall.Wait(milliseconds(8000), &status));
    // A target no longer configured loads as a finished slot with its progress.
    ASSERT_EQ(1, run_.GameExec("DELETE FROM `task_info` WHERE `id` = 301"));
    ASSERT_EQ(1, run_.GameExec("UPDATE `task` SET `win_count` = 2 WHERE `playerid` = 7"));
    game_.reset();
    Start();
    std::unique_ptr<GatewayClient> player = Login(7);
    EXPECT_EQ((std::vector<Shown>{{102, 1, 4, 20, 7, 0}, {201, 2, 0, 3, 2, 0}}), List(*player, 0));
    EXPECT_EQ((std::vector<Shown>{{502, 5, 20, 30, 1, 1}}), List(*player, 1));
    EXPECT_TRUE(run_.HallLogged("(ERROR) OnTasks|Task:0 Type:3"));
}

// Fifty draws to a page, no empty page after a full one; another player's
// draws only for staff.
TEST_F(HallTasks, TheLotteryHistoryComesInPages) {
    Start();
    std::unique_ptr<GatewayClient> player = Login(7);
    std::unique_ptr<GatewayClient> staff = Login(10);
    std::unique_ptr<GatewayClient> other = Login(9);
    auto history = [&](GatewayClient& asker, int mid) {
        proto::CProtoReqTurntableLog req;
        req.set_m_mid(mid);
        EXPECT_TRUE(asker.SendToHall(proto::ReqTurntableLog, &req));
        std::vector<std::string> pages;
        for (;;) {
            proto::CProtoRspTurntableLog page;
            if (!asker.ReceiveMessage(proto::RspTurntableLog, &page, milliseconds(500))) break;
            pages.push_back(std::to_string(page.err()) + ":" + std::to_string(page.m_mid()) + ":" +
                            std::to_string(page.m_curpage()) + "/" + std::to_string(page.m_totalpages()) +
                            ":" + std::to_string(page.m_truntablelog_size()));
        }
        return pages;
    };
    EXPECT_EQ((std::vector<std::string>{"0:7:0/0:0"}), history(*player, 7));

    // Rows of other types, other players and older than 30 days do not count.
    auto insert = [&](int mid, int type, int count, const std::string& when) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(
                1, run_.GameExec("INSERT INTO " + TaskLog() +
                                 "(`player_id`,`task_id`,`type`,`reward`,`reward_type`,`log_time`) VALUES(" +
                                 std::to_string(mid) + ",501," + std::to_string(type) + "," +
                                 std::to_string(i) + ",0," + when + ")"));
        }
    };
    insert(7, 5, 50, "NOW()");
    insert(7, 1, 3, "NOW()");
    insert(9, 5, 2, "NOW()");
    insert(7, 5, 2, "NOW() - INTERVAL 40 DAY");
    EXPECT_EQ((std::vector<std::string>{"0:7:1/1:50"}), history(*player, 7));
    insert(7, 5, 50, "NOW() - INTERVAL 1 DAY");
    EXPECT_EQ((std::vector<std::string>{"0:7:1/2:50", "0:7:2/2:50"}), history(*player, 7));
    insert(7, 5, 20, "NOW() - INTERVAL 2 DAY");
    EXPECT_EQ((std::vector<std::string>{"0:7:1/3:50", "0:7:2/3:50", "0:7:3/3:20"}), history(*staff, 7));
    EXPECT_EQ((std::vector<std::string>{"-87:7:0/0:0"}), history(*other, 7));
    EXPECT_EQ((std::vector<std::string>{"0:9:1/1:2"}), history(*other, 9));
}

}  // namespace
