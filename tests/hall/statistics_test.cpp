// A player's statistics (1146) from the running hall: the daily hold'em rows,
// the big-pineapple results and the hundred-table desks over a window of
// days, the rates and figures derived from them, and who sees the detailed
// figures of another player.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "day_edge.h"
#include "game_client.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

// The reply in one line: rooms, total, hands | the nine rates and counts |
// hide, privilege, cost | the detail item, or "-" without one.
std::string Summary(const proto::CProtoRspPlayerStat& r) {
    std::ostringstream s;
    s << r.room_count() << " " << r.total_score() << " " << r.game_count() << " | " << r.bet_rate() << " "
      << r.preflop_rate() << " " << r.all_rate() << " " << r.allin_count() << " " << r.bet_win_rate() << " "
      << r.three_bet_rate() << " " << r.extreme_rate() << " " << r.showcard_rate() << " "
      << r.showcard_win_rate() << " | " << r.hide() << " " << r.has_privilege() << " " << r.perm_cost()
      << " | ";
    if (!r.has_item()) return s.str() + "-";
    const proto::CProtoRspPlayerStat_CProtoItem& i = r.item();
    s << i.win_count() << " " << i.aver_carry() << " " << i.aver_win() << " " << i.total_score() << " "
      << i.preflop_active_rate() << " " << i.flop_active_rate() << " " << i.turn_active_rate() << " "
      << i.river_active_rate() << " " << i.fuwu_cost();
    return s.str();
}

class PlayerStatistics : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_NEAR_MIDNIGHT();
        // 101 holds VIP level 1 (the privilege, cost 30), 102 held it, 103
        // holds level 3, which has no settings. 301 hides its figures, 302
        // hid them two days ago, 303 set the time without the switch.
        Game(
            "INSERT INTO `user`(`Id`,`Nike`,`vip`,`vip_time`,`hide_open`,`hide_time`) VALUES"
            "(100,'plain',0,NULL,0,NULL),(101,'vip',1,NOW() + INTERVAL 1 DAY,0,NULL),"
            "(102,'lapsed',1,NOW() - INTERVAL 1 SECOND,0,NULL),(103,'unset',3,NOW() + INTERVAL 1 DAY,0,NULL),"
            "(300,'target',0,NULL,0,NULL),(301,'hiding',0,NULL,1,NOW() - INTERVAL 100 SECOND),"
            "(302,'stale',0,NULL,1,NOW() - INTERVAL 2 DAY),(303,'switch off',0,NULL,0,NOW())");
        // 300's days: today, yesterday, six and seven days back.
        Record(
            300, 0,
            "`room_count`=2,`score`=100.5,`game_count`=10,`bet_count`=4,`preflop_count`=5,`allin_count`=2,"
            "`preflop_active_count`=5,`flop_active_count`=3,`turn_active_count`=2,`river_active_count`=1,"
            "`bubi`=1000.0,`win_count`=3,`three_bet_count`=1,`call_count`=4,`raise_count`=3,"
            "`show_card_count`=2,`allin_win_count`=1,`show_win_count`=1,`bet_win_count`=2,`fuwu_cost`=5.5");
        Record(300, 1,
               "`room_count`=1,`score`=-30.2,`game_count`=5,`bet_count`=1,`preflop_count`=2,`allin_count`=1,"
               "`preflop_active_count`=2,`flop_active_count`=1,`turn_active_count`=1,`bubi`=500.0,"
               "`win_count`=1,`call_count`=2,`show_card_count`=1,`allin_win_count`=1,`fuwu_cost`=2.0");
        Record(300, 6, "`room_count`=1,`score`=10.0,`game_count`=5");
        Record(300, 7, "`room_count`=4,`score`=999.9,`game_count`=40");
        // Big pineapple: two rooms today (2 hands and 1), one two days back;
        // another type, another game and another player do not count.
        Log("INSERT INTO `gold_log`(`mid`,`change`,`after_gold`,`type`,`game_id`,`param`,`log_time`) VALUES"
            "(300,20.5,0,15,25,'r1',NOW()),(300,-5.0,0,15,25,'r1',NOW()),(300,3.0,0,15,25,'r2',NOW()),"
            "(300,-8.0,0,15,25,'r4',NOW() - INTERVAL 2 DAY),(300,70.0,0,14,25,'r1',NOW()),"
            "(300,70.0,0,15,23,'r1',NOW()),(301,70.0,0,15,25,'r1',NOW())");
        // Hundred tables today: desk d1 (2 deals), d2 (1); d3 is another room type.
        PlayLog(
            "INSERT INTO `player_texas_hundred_log`(`mid`,`desk_guid`,`score`,`room_type`,`log_time`) VALUES"
            "(300,'d1',1.5,0,NOW()),(300,'d1',2.5,0,NOW()),(300,'d2',-1.0,0,NOW()),"
            "(300,'d3',50.0,1,NOW())");
        // The hundred-player table's deals are in the play-log database;
        // level 1 holds the privilege.
        run_.WriteConfig({{"play_types/26", run_.dbs.play_log},
                          {"vip_cfg/1",
                           "create_club_limit=\"2\" room_limit=\"10\" perm=\"1\" perm_cost=\"30\" "
                           "remark_limit=\"50\" price=\"100\""}});
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
    }

    void Game(const std::string& sql) { ASSERT_GE(run_.GameExec(sql), 1) << sql << run_.dbs.LastError(); }
    void Log(const std::string& sql) { In(run_.dbs.log, sql); }
    void PlayLog(const std::string& sql) { In(run_.dbs.play_log, sql); }
    void In(const std::string& db, const std::string& sql) {
        ASSERT_GE(run_.GameExec("USE `" + db + "`"), 0);
        ASSERT_GE(run_.GameExec(sql), 1) << sql << run_.dbs.LastError();
        ASSERT_GE(run_.GameExec("USE `" + run_.dbs.game + "`"), 0);
    }
    // A record_log row of the player, days before today.
    void Record(int mid, int days_back, const std::string& columns) {
        Log("INSERT INTO `record_log` SET `mid`=" + std::to_string(mid) + ",`date`=CURDATE() - INTERVAL " +
            std::to_string(days_back) + " DAY," + columns);
    }

    // The reply to a request of sender about target, in one line.
    std::string Ask(GatewayClient& sender, int target, int limit_day) {
        proto::CProtoReqPlayerStat req;
        req.set_mid(target);
        req.set_limit_day(limit_day);
        if (!sender.SendToHall(proto::ReqPlayerStat, &req)) return "<not sent>";
        proto::CProtoRspPlayerStat rsp;
        if (!sender.ReceiveMessage(proto::RspPlayerStat, &rsp)) return "<no reply>";
        return Summary(rsp);
    }

    HallRun run_;
};

TEST_F(PlayerStatistics, SumsTheWindowOfDays) {
    std::unique_ptr<GatewayClient> target = run_.Player(300);
    // Own figures, so the detail item always comes.
    struct Case {
        int limit_day;
        std::string expected;
    } cases[] = {
        // Today: 2 + 2 pineapple rooms + 2 desks; 100.5 + 18.5 + 3.0; 10 + 3 + 3 hands.
        {1, "6 122.0 16 | 40 50 50 2 50 10 75 20 50 | 0 0 0 | 3 100 10.0 100.5 50 30 20 10 5.5"},
        {2, "7 91.8 21 | 33 47 67 3 40 7 50 20 33 | 0 0 0 | 4 100 4.6 70.3 46.6 26.6 20 6.6 7.5"},
        // The pineapple room of two days back (-8.0, 1 hand).
        {3, "8 83.8 22 | 33 47 67 3 40 7 50 20 33 | 0 0 0 | 4 100 4.6 70.3 46.6 26.6 20 6.6 7.5"},
        {7, "9 93.8 27 | 25 35 67 3 40 5 50 15 33 | 0 0 0 | 4 75 4.0 80.3 35 20 15 5 7.5"},
        {8, "13 1093.7 67 | 8 12 67 3 40 2 50 5 33 | 0 0 0 | 4 25 18.0 1080.2 11.6 6.6 5 1.6 7.5"},
        {INT_MAX, "13 1093.7 67 | 8 12 67 3 40 2 50 5 33 | 0 0 0 | 4 25 18.0 1080.2 11.6 6.6 5 1.6 7.5"},
        // No day at all.
        {0, "0 0.0 0 | 0 0 0 0 0 0 0 0 0 | 0 0 0 | 0 0 0.0 0.0 0 0 0 0 0.0"},
        {-5, "0 0.0 0 | 0 0 0 0 0 0 0 0 0 | 0 0 0 | 0 0 0.0 0.0 0 0 0 0 0.0"},
        {INT_MIN, "0 0.0 0 | 0 0 0 0 0 0 0 0 0 | 0 0 0 | 0 0 0.0 0.0 0 0 0 0 0.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Ask(*target, 300, c.limit_day)) << c.limit_day;
    EXPECT_TRUE(run_.HallLogged("(INFO) GetPlayerstatBigpinea|game_count:3 total_score:18.5 room_count:2"));

    // A player without any row in the window.
    std::unique_ptr<GatewayClient> plain = run_.Player(100);
    EXPECT_EQ("0 0.0 0 | 0 0 0 0 0 0 0 0 0 | 0 0 0 | 0 0 0.0 0.0 0 0 0 0 0.0", Ask(*plain, 100, 7));
}

TEST_F(PlayerStatistics, RatesAndFigures) {
    // One day row per player, asked about by the VIP, who sees the details.
    struct Case {
        int mid;
        std::string columns;
        std::string expected;  // rates | ... | item, as Summary writes them
    } cases[] = {
        {401, "`game_count`=3,`bet_count`=2",
         "0 0.0 3 | 67 0 0 0 0 0 0 0 0 | 0 1 30 | 0 0 0.0 0.0 0 0 0 0 0.0"},
        // 12.5 rounds away from zero.
        {402, "`game_count`=8,`bet_count`=1,`bet_win_count`=1,`allin_count`=8,`allin_win_count`=1",
         "0 0.0 8 | 13 0 13 8 100 0 0 0 0 | 0 1 30 | 0 0 0.0 0.0 0 0 0 0 0.0"},
        {403, "`raise_count`=3,`call_count`=0",
         "0 0.0 0 | 0 0 0 0 0 0 100 0 0 | 0 1 30 | 0 0 0.0 0.0 0 0 0 0 0.0"},
        {404, "`raise_count`=3,`call_count`=4",
         "0 0.0 0 | 0 0 0 0 0 0 75 0 0 | 0 1 30 | 0 0 0.0 0.0 0 0 0 0 0.0"},
        {405, "`raise_count`=5,`call_count`=3",
         "0 0.0 0 | 0 0 0 0 0 0 100 0 0 | 0 1 30 | 0 0 0.0 0.0 0 0 0 0 0.0"},
        {406, "`game_count`=3,`show_card_count`=3,`show_win_count`=2,`three_bet_count`=1",
         "0 0.0 3 | 0 0 0 0 0 33 0 100 67 | 0 1 30 | 0 0 0.0 0.0 0 0 0 0 0.0"},
        // Figures floored to tenths; money cut toward zero with its sign.
        {407, "`game_count`=3,`preflop_active_count`=1,`bubi`=1000.0",
         "0 0.0 3 | 0 0 0 0 0 0 0 0 0 | 0 1 30 | 0 333.3 0.0 0.0 33.3 0 0 0 0.0"},
        {408, "`game_count`=10,`score`=-25.0",
         "0 -25.0 10 | 0 0 0 0 0 0 0 0 0 | 0 1 30 | 0 0 -2.5 -25.0 0 0 0 0 0.0"},
        {409, "`game_count`=3,`score`=-50.0",
         "0 -50.0 3 | 0 0 0 0 0 0 0 0 0 | 0 1 30 | 0 0 -16.6 -50.0 0 0 0 0 0.0"},
        {410, "`game_count`=3,`score`=50.0",
         "0 50.0 3 | 0 0 0 0 0 0 0 0 0 | 0 1 30 | 0 0 16.6 50.0 0 0 0 0 0.0"},
        // A loss too small for a tenth per hand is 0.0, never -0.0.
        {411, "`game_count`=10,`score`=-0.5",
         "0 -0.5 10 | 0 0 0 0 0 0 0 0 0 | 0 1 30 | 0 0 0.0 -0.5 0 0 0 0 0.0"},
        // Large averages stay plain numbers; 0.3 over 3 hands is a whole tenth
        // (0.0999... in binary).
        {412, "`game_count`=1,`bubi`=123456789.5,`fuwu_cost`=1234567.8",
         "0 0.0 1 | 0 0 0 0 0 0 0 0 0 | 0 1 30 | 0 123456789.5 0.0 0.0 0 0 0 0 1234567.8"},
        {413, "`game_count`=3,`bubi`=0.3,`river_active_count`=3",
         "0 0.0 3 | 0 0 0 0 0 0 0 0 0 | 0 1 30 | 0 0.1 0.0 0.0 0 0 0 100 0.0"},
        // Rooms without hands: nothing per hand.
        {414, "`room_count`=2,`score`=7.7,`win_count`=4,`bubi`=9.0",
         "2 7.7 0 | 0 0 0 0 0 0 0 0 0 | 0 1 30 | 4 0 0.0 7.7 0 0 0 0 0.0"},
    };
    for (const Case& c : cases) Record(c.mid, 0, c.columns);
    std::unique_ptr<GatewayClient> vip = run_.Player(101);
    for (const Case& c : cases) EXPECT_EQ(c.expected, Ask(*vip, c.mid, 1)) << c.columns;
}

TEST_F(PlayerStatistics, OtherGamesAloneGiveNoRates) {
    // 500 played only big pineapple, 501 only at hundred tables.
    Log("INSERT INTO `gold_log`(`mid`,`change`,`after_gold`,`type`,`game_id`,`param`,`log_time`) VALUES"
        "(500,4.5,0,15,25,'p1',NOW()),(500,1.0,0,15,25,'p1',NOW()),(500,-2.0,0,15,25,'p2',NOW())");
    PlayLog(
        "INSERT INTO `player_texas_hundred_log`(`mid`,`desk_guid`,`score`,`room_type`,`log_time`) VALUES"
        "(501,'h1',-3.5,0,NOW()),(501,'h1',1.0,0,NOW()),(501,'h2',0.5,0,NOW()),(501,'h3',9.9,0,"
        "NOW() - INTERVAL 1 DAY)");
    std::unique_ptr<GatewayClient> vip = run_.Player(101);
    EXPECT_EQ("2 3.5 3 | 0 0 0 0 0 0 0 0 0 | 0 1 30 | 0 0 0.0 0.0 0 0 0 0 0.0", Ask(*vip, 500, 1));
    EXPECT_EQ("2 -2.0 3 | 0 0 0 0 0 0 0 0 0 | 0 1 30 | 0 0 0.0 0.0 0 0 0 0 0.0", Ask(*vip, 501, 1));
    EXPECT_EQ("3 7.9 4 | 0 0 0 0 0 0 0 0 0 | 0 1 30 | 0 0 0.0 0.0 0 0 0 0 0.0", Ask(*vip, 501, 2));
}

TEST_F(PlayerStatistics, DetailsGoWhateverThePrivilegeUnlessHidden) {
    Record(301, 0, "`room_count`=1,`score`=4.0,`game_count`=2,`win_count`=1");
    const std::string t300 = "6 122.0 16 | 40 50 50 2 50 10 75 20 50 | ";
    const std::string d300 = "3 100 10.0 100.5 50 30 20 10 5.5";
    // With its big-pineapple room of today.
    const std::string t301 = "2 74.0 3 | 0 0 0 0 0 0 0 0 0 | ";
    const std::string d301 = "1 0 2.0 4.0 0 0 0 0 0.0";
    const std::string none = "0 0.0 0 | 0 0 0 0 0 0 0 0 0 | ";
    const std::string dnone = "0 0 0.0 0.0 0 0 0 0 0.0";
    struct Case {
        int sender;
        int target;
        std::string expected;
    } cases[] = {
        // The client gates the detail on has_privilege and the cost paid.
        {100, 300, t300 + "0 0 0 | " + d300},   // level 0: no privilege
        {101, 300, t300 + "0 1 30 | " + d300},  // the privilege
        {102, 300, t300 + "0 0 0 | " + d300},   // the level has run out
        {103, 300, t300 + "0 0 0 | " + d300},   // level 3 has no settings
        {9999, 300, t300 + "0 0 0 | " + d300},  // no user row: level 0
        {101, 301, t301 + "1 1 30 | -"},        // hidden, whatever the privilege
        {100, 301, t301 + "1 0 0 | -"},
        {301, 301, t301 + "1 0 0 | " + d301},     // one's own, hidden or not
        {101, 302, none + "0 1 30 | " + dnone},   // hidden more than a day ago
        {101, 303, none + "0 1 30 | " + dnone},   // a time without the switch
        {101, 9998, none + "0 1 30 | " + dnone},  // nobody
    };
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> sender = run_.Player(c.sender);
        EXPECT_EQ(c.expected, Ask(*sender, c.target, 1)) << c.sender << " about " << c.target;
    }
    EXPECT_TRUE(run_.HallLogged("vip level:=3"));
}

TEST_F(PlayerStatistics, AFailedReadIsAnsweredAsAFailure) {
    std::unique_ptr<GatewayClient> target = run_.Player(300);
    const std::string good =
        "6 122.0 16 | 40 50 50 2 50 10 75 20 50 | 0 0 0 | 3 100 10.0 100.5 50 30 20 10 5.5";
    const std::string tables[] = {
        "`" + run_.dbs.log + "`.`record_log`",
        "`" + run_.dbs.log + "`.`gold_log`",
        "`" + run_.dbs.play_log + "`.`player_texas_hundred_log`",
    };
    for (const std::string& table : tables) {
        ASSERT_GE(run_.GameExec("RENAME TABLE " + table + " TO `" + run_.dbs.game + "`.`moved`"), 0);
        proto::CProtoReqPlayerStat req;
        req.set_mid(300);
        req.set_limit_day(1);
        ASSERT_TRUE(target->SendToHall(proto::ReqPlayerStat, &req));
        proto::CProtoNotifyErrorCode err;
        ASSERT_TRUE(target->ReceiveMessage(proto::NotifyErrorCode, &err)) << table;
        EXPECT_EQ(proto::ERROR_PHP_DB_ERROR, err.err()) << table;
        EXPECT_EQ("ReqPlayerStat", err.err_msg());
        EXPECT_FALSE(target->Expect(proto::RspPlayerStat, milliseconds(300))) << table;

        ASSERT_GE(run_.GameExec("RENAME TABLE `" + run_.dbs.game + "`.`moved` TO " + table), 0);
        EXPECT_EQ(good, Ask(*target, 300, 1)) << table;
    }
}

}  // namespace
