// Activities through the running hall: the switches (1120), the free-diamond
// amount (1122) and the share reward (1124), paid once a day of the
// database's calendar.
#include <gtest/gtest.h>

#include <string>

#include "game_client.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

class HallActivities : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(
            run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`NumsCard2`) VALUES(7,'seven',100),(8,'eight',0)"),
            1)
            << run_.dbs.LastError();
    }

    // The configuration's free-diamond element (enable 1, 5 diamonds) as given.
    void Start(const std::string& free_diamond = std::string()) {
        run_.WriteConfig();
        if (!free_diamond.empty()) {
            std::string cfg = halltest::ReadFile(run_.dir + "/cfg.xml");
            const std::string from = "<free_diamond enable=\"1\" diamond_count=\"5\"";
            const std::size_t at = cfg.find(from);
            ASSERT_NE(std::string::npos, at);
            cfg.replace(at, from.size(), "<free_diamond " + free_diamond);
            run_.WriteRawConfig(cfg);
        }
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        ASSERT_TRUE(run_.WaitLoggerRegistered());
    }

    std::string Cards(int mid) {
        return run_.GameCell("SELECT `NumsCard2` FROM `user` WHERE `Id` = " + std::to_string(mid));
    }

    // The share reward's answer, or -1 when none came.
    int Share(GatewayClient& player) {
        EXPECT_TRUE(player.SendToHall(proto::ReqSharedDiamond, std::string()));
        proto::CProtoRspSharedDiamond rsp;
        if (!player.ReceiveMessage(proto::RspSharedDiamond, &rsp, milliseconds(500))) return -1;
        return rsp.m_diamondnum();
    }

    HallRun run_;
};

TEST_F(HallActivities, TheShareRewardIsPaidOnceADay) {
    Start();
    std::unique_ptr<GatewayClient> player = run_.Player(7);

    EXPECT_EQ(5, Share(*player));
    proto::CProtoNotifyFortune fortune;
    ASSERT_TRUE(player->ReceiveMessage(proto::NotifyFortune, &fortune));
    EXPECT_EQ(105, fortune.m_card1());
    EXPECT_EQ("105", Cards(7));
    EXPECT_EQ("1", run_.GameCell(
                       "SELECT DATE(FROM_UNIXTIME(`last_share`)) = CURDATE() FROM `user` WHERE `Id` = 7"));
    EXPECT_EQ("7,5,105,5",
              run_.WaitGameCell("SELECT CONCAT_WS(',',`mid`,`change`,`after_card`,`type`) FROM " +
                                    run_.LogTable("card_log"),
                                "7,5,105,5"));

    // The same day: no answer, nothing paid; a body is not read.
    EXPECT_EQ(-1, Share(*player));
    ASSERT_TRUE(player->SendToHall(proto::ReqSharedDiamond, std::string("\xff\xff", 2)));
    EXPECT_FALSE(player->Expect(proto::RspSharedDiamond, milliseconds(300)));
    EXPECT_EQ("105", Cards(7));

    // The last share yesterday, minutes ago by the clock or not: paid again.
    ASSERT_EQ(1,
              run_.GameExec("UPDATE `user` SET `last_share` = UNIX_TIMESTAMP(CURDATE() - INTERVAL 1 SECOND) "
                            "WHERE `Id` = 7"));
    EXPECT_EQ(5, Share(*player));
    EXPECT_EQ("110", Cards(7));

    // A player without a user row: logged, no answer.
    std::unique_ptr<GatewayClient> ghost = run_.Player(99);
    EXPECT_EQ(-1, Share(*ghost));
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnSharedDiamond|query date_diff error,mid:99")) << run_.HallLog();
}

// A payment that fails leaves the day's share to be collected.
TEST_F(HallActivities, AFailedPaymentKeepsTheDaysShare) {
    ASSERT_EQ(0,
              run_.GameExec("CREATE TRIGGER `refuse_8` BEFORE UPDATE ON `user` FOR EACH ROW BEGIN "
                            "IF NEW.`Id` = 8 AND NEW.`NumsCard2` <> OLD.`NumsCard2` THEN "
                            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'; END IF; END"))
        << run_.dbs.LastError();
    Start();
    std::unique_ptr<GatewayClient> player = run_.Player(8);
    EXPECT_EQ(-1, Share(*player));
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnSharedDiamond|pay failed,mid:8")) << run_.HallLog();
    EXPECT_EQ("0", run_.GameCell("SELECT `last_share` FROM `user` WHERE `Id` = 8"));

    ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `refuse_8`"));
    EXPECT_EQ(5, Share(*player));
    EXPECT_EQ("5", Cards(8));
}

// A paid share whose day could not be stamped is not paid again: the next
// share only writes the stamp.
TEST_F(HallActivities, AnUnstampedShareIsNotPaidTwice) {
    ASSERT_EQ(0,
              run_.GameExec("CREATE TRIGGER `refuse_8` BEFORE UPDATE ON `user` FOR EACH ROW BEGIN "
                            "IF NEW.`Id` = 8 AND NEW.`last_share` <> OLD.`last_share` THEN "
                            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'; END IF; END"))
        << run_.dbs.LastError();
    Start();
    std::unique_ptr<GatewayClient> player = run_.Player(8);
    EXPECT_EQ(5, Share(*player));
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnSharedDiamond|UPDATE last_share error,mid:8")) << run_.HallLog();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(-1, Share(*player));
    EXPECT_EQ("5", Cards(8));

    ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `refuse_8`"));
    EXPECT_EQ(-1, Share(*player));
    EXPECT_NE("0", run_.GameCell("SELECT `last_share` FROM `user` WHERE `Id` = 8"));
    EXPECT_EQ("5", Cards(8));
}

// The list of switches (1121) and the amount (1123) a player is told.
void ExpectSwitches(GatewayClient& player, bool open, int amount) {
    ASSERT_TRUE(player.SendToHall(proto::ReqActivity, std::string()));
    proto::CProtoRspActivity list;
    ASSERT_TRUE(player.ReceiveMessage(proto::RspActivity, &list));
    ASSERT_EQ(1, list.m_activitys_size());
    EXPECT_EQ(1, list.m_activitys(0).m_type());
    EXPECT_EQ(open, list.m_activitys(0).m_open());
    ASSERT_TRUE(player.SendToHall(proto::ReqGetFreeDiamond, std::string()));
    proto::CProtoRspGetFreeDiamond free;
    ASSERT_TRUE(player.ReceiveMessage(proto::RspGetFreeDiamond, &free));
    EXPECT_EQ(amount, free.m_get_diamond_count());
}

TEST_F(HallActivities, SwitchedOnEverythingAnswers) {
    Start();
    std::unique_ptr<GatewayClient> player = run_.Player(8);
    ExpectSwitches(*player, true, 5);
    EXPECT_EQ(5, Share(*player));
}

// The switch stops the reward alone: the list and the amount answer still.
TEST_F(HallActivities, SwitchedOffOnlyTheRewardIsSilent) {
    Start("enable=\"0\" diamond_count=\"9\"");
    std::unique_ptr<GatewayClient> player = run_.Player(8);
    ExpectSwitches(*player, false, 9);
    EXPECT_EQ(-1, Share(*player));
    EXPECT_EQ("0", Cards(8));
    EXPECT_EQ("0", run_.GameCell("SELECT `last_share` FROM `user` WHERE `Id` = 8"));
}

}  // namespace
