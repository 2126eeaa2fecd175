// Diamonds through the running hall: the ChangeCard procedure behind every
// change, the card_log rows the logger writes, the balance pushed to the
// player (13), the diamond cost (1152), card transfers (1129) and the card
// log (1142).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game_client.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

class HallDiamonds : public ::testing::Test {
protected:
    void SetUp() override {
        // 202 and 204 may transfer diamonds, 200 is an agent, 100 a player.
        ASSERT_GE(run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`,`NumsCard2`,`bind_agent`) VALUES"
                                "(7,'payer',0,100,0),(8,'poor',0,10,0),(100,'common',0,50,0),"
                                "(200,'agent',1,0,0),(201,'bound',0,3,200),(202,'super',2,0,0),"
                                "(204,'gm',4,0,0),(208,'operator',8,0,0),(300,'target',0,120,0),"
                                "(666,'refused',0,40,0)"),
                  1)
            << run_.dbs.LastError();
        ASSERT_GE(run_.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) "
                                "VALUES(1001,'Official',999999,1)"),
                  1);
    }

    void Start() {
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
    }

    std::string Cards(int mid) {
        return run_.GameCell("SELECT `NumsCard2` FROM `user` WHERE `Id` = " + std::to_string(mid));
    }
    // A cell of the log database.
    std::string LogCell(const std::string& sql) { return run_.dbs.Cell("SELECT " + sql); }
    std::string Log(const std::string& table) { return "`" + run_.dbs.log + "`.`" + table + "`"; }
    // Waits until the log database's cell reads expected; the last value.
    std::string WaitLogCell(const std::string& sql, const std::string& expected) {
        std::string last;
        halltest::WaitFor(
            [&]() {
                last = LogCell(sql);
                return last == expected;
            },
            milliseconds(5000));
        return last;
    }

    HallRun run_;
};

// A failed or refused change is reported as such, logs nothing and pushes
// nothing; an applied one is logged with the balance after it and pushed.
TEST_F(HallDiamonds, DiamondCostGoesThroughTheProcedure) {
    // The procedure fails for 666 whenever his balance would change.
    ASSERT_EQ(0,
              run_.GameExec("CREATE TRIGGER `refuse_666` BEFORE UPDATE ON `user` FOR EACH ROW BEGIN "
                            "IF NEW.`Id` = 666 AND NEW.`NumsCard2` <> OLD.`NumsCard2` THEN "
                            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'; END IF; END"))
        << run_.dbs.LastError();
    Start();
    struct Case {
        const char* what;
        int sender;
        int named_mid;  // the request's own mid, never read
        int cost;
        int err;
        std::string cards_after;
    } cases[] = {
        {"the sender pays, not the player named", 7, 9, 30, 0, "70"},
        {"all that is left", 8, 8, 10, 0, "0"},
        {"more than held", 100, 100, 51, -1, "50"},
        {"zero cost", 100, 100, 0, -1, "50"},
        {"negative cost", 100, 100, -5, -1, "50"},
        {"most negative cost", 100, 100, INT32_MIN, -1, "50"},
        {"no user row", 9999, 9999, 1, -1, "<none>"},
        {"the procedure fails", 666, 666, 5, -1, "40"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> player = run_.Player(c.sender);
        proto::CProtoReqGoldCost req;
        req.set_mid(c.named_mid);
        req.set_gold_cost(c.cost);
        ASSERT_TRUE(player->SendToHall(proto::ReqGoldCost, &req)) << c.what;
        proto::CProtoRspGoldCost rsp;
        ASSERT_TRUE(player->ReceiveMessage(proto::RspGoldCost, &rsp)) << c.what;
        EXPECT_EQ(c.err, rsp.err()) << c.what;
        EXPECT_EQ(c.cards_after, Cards(c.sender)) << c.what;
        // The push goes out before the reply, so it would be queued by now.
        GatewayClient::Frame push;
        const bool pushed = player->Receive(proto::NotifyFortune, &push, milliseconds(50));
        EXPECT_EQ(c.err == 0, pushed) << c.what;
        if (pushed) {
            proto::CProtoNotifyFortune fortune;
            ASSERT_TRUE(fortune.ParseFromString(push.body)) << c.what;
            EXPECT_EQ(std::stoi(c.cards_after), fortune.m_card1()) << c.what;
            EXPECT_EQ(0, fortune.m_card2());
            EXPECT_EQ(0, fortune.m_card3());
            ASSERT_TRUE(fortune.has_m_diamondnum());
            EXPECT_EQ(0, fortune.m_diamondnum());
        }
    }
    // One row per applied change, in the logger's default database; the last
    // one landing means none of the others is still on its way.
    EXPECT_EQ("2", WaitLogCell("COUNT(*) FROM " + Log("card_log"), "2"));
    EXPECT_EQ("7,-30,70,12,0,36",
              LogCell("CONCAT_WS(',',`mid`,`change`,`after_card`,`type`,`game_id`,LENGTH(`param`)) FROM " +
                      Log("card_log") + " WHERE `mid` = 7"));
    EXPECT_EQ("8,-10,0,12", LogCell("CONCAT_WS(',',`mid`,`change`,`after_card`,`type`) FROM " +
                                    Log("card_log") + " WHERE `mid` = 8"));
    EXPECT_EQ("1", LogCell("COUNT(DISTINCT `param`) FROM " + Log("card_log") +
                           " WHERE `param` REGEXP '^[0-9a-f-]{36}$' AND `mid` = 7"));
}

// What the hall reads of the procedure's answer: err and card_count by name.
TEST_F(HallDiamonds, ARefusalKeepsTheReportedBalanceAndPushesNothing) {
    // A procedure that refuses with its own code and reports a balance.
    ASSERT_EQ(0, run_.GameExec("DROP PROCEDURE `ChangeCard`"));
    ASSERT_EQ(0, run_.GameExec("CREATE PROCEDURE `ChangeCard`(IN p_mid INT, IN p_change INT) "
                               "SELECT 7 AS `card_count`, 3 AS `err`"))
        << run_.dbs.LastError();
    Start();
    std::unique_ptr<GatewayClient> player = run_.Player(7);
    proto::CProtoReqGoldCost req;
    req.set_mid(7);
    req.set_gold_cost(5);
    ASSERT_TRUE(player->SendToHall(proto::ReqGoldCost, &req));
    proto::CProtoRspGoldCost rsp;
    ASSERT_TRUE(player->ReceiveMessage(proto::RspGoldCost, &rsp));
    EXPECT_EQ(-1, rsp.err());
    EXPECT_FALSE(player->Expect(proto::NotifyFortune, milliseconds(50)));

    // A procedure whose row lacks a column is a failure, and the hall goes on.
    ASSERT_EQ(0, run_.GameExec("DROP PROCEDURE `ChangeCard`"));
    ASSERT_EQ(0, run_.GameExec("CREATE PROCEDURE `ChangeCard`(IN p_mid INT, IN p_change INT) "
                               "SELECT 0 AS `err`"));
    ASSERT_TRUE(player->SendToHall(proto::ReqGoldCost, &req));
    ASSERT_TRUE(player->ReceiveMessage(proto::RspGoldCost, &rsp));
    EXPECT_EQ(-1, rsp.err());
    EXPECT_FALSE(player->Expect(proto::NotifyFortune, milliseconds(50)));
    EXPECT_TRUE(run_.WaitLogged("(ERROR) CallChangeCard|")) << run_.HallLog();

    // The balance pushed and logged is the one the procedure reports.
    ASSERT_EQ(0, run_.GameExec("DROP PROCEDURE `ChangeCard`"));
    ASSERT_EQ(0, run_.GameExec("CREATE PROCEDURE `ChangeCard`(IN p_mid INT, IN p_change INT) "
                               "SELECT 0 AS `err`, 95 AS `card_count`"));
    ASSERT_TRUE(player->SendToHall(proto::ReqGoldCost, &req));
    ASSERT_TRUE(player->ReceiveMessage(proto::RspGoldCost, &rsp));
    EXPECT_EQ(0, rsp.err());
    proto::CProtoNotifyFortune fortune;
    ASSERT_TRUE(player->ReceiveMessage(proto::NotifyFortune, &fortune, milliseconds(50)));
    EXPECT_EQ(95, fortune.m_card1());
    EXPECT_EQ("7,-5,95,12",
              WaitLogCell("CONCAT_WS(',',`mid`,`change`,`after_card`,`type`) FROM " + Log("card_log"),
                          "7,-5,95,12"));
}

}  // namespace
