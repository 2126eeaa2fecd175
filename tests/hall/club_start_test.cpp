// The hall's start with club rows: loaded rows serve the first login, and
// rows that break the club model stop the start.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "club.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using std::chrono::milliseconds;

TEST(HallClubStart, LoadedClubsServeTheFirstLogin) {
    HallRun run;
    ASSERT_EQ(run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES(100,'p',2),(101,'q',2)"), 2);
    ASSERT_EQ(run.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                           "(1500,'Home',999999,1),(1501,'A',101,0),(1502,'B',101,0),(1503,'C',101,0)"),
              4);
    // 101 is in as many clubs as the test configuration's join limit (3).
    ASSERT_EQ(run.GameExec("INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES"
                           "(1501,101,2),(1502,101,0),(1503,101,1)"),
              3);
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    EXPECT_TRUE(run.HallLogged("(INFO) LoadDataFromDB|clubs_.size:4")) << run.HallLog();

    std::unique_ptr<standin::GatewayClient> player = run.Player(100);
    pt_club::CProtoNotifyAuditApply notice;
    ASSERT_TRUE(player->ReceiveMessage(pt_club::NotifyAuditApply, &notice, milliseconds(5000)));
    EXPECT_EQ(notice.club_name(), "Home");
    EXPECT_TRUE(notice.agree());
    EXPECT_EQ(notice.club_type(), 1);
    EXPECT_EQ(run.GameCell("SELECT `position` FROM `club_members` WHERE `club_id` = 1500 AND `mid` = 100"),
              "0");

    std::unique_ptr<standin::GatewayClient> member = run.Player(101);
    EXPECT_TRUE(run.WaitLogged("(ERROR) AutoJoinOfficialClub|upper join_limit! mid:101")) << run.HallLog();
    EXPECT_FALSE(member->Expect(pt_club::NotifyAuditApply, milliseconds(300)));
    EXPECT_EQ(run.GameCell("SELECT COUNT(*) FROM `club_members` WHERE `mid` = 101"), "3");
}

TEST(HallClubStart, AFullOfficialClubTakesNoOneMore) {
    HallRun run;
    ASSERT_EQ(run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES(100,'p',2),(101,'q',2)"), 2);
    ASSERT_EQ(run.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                           "(1500,'Home',999999,1);"
                           "INSERT INTO `club_members`(`club_id`,`mid`) VALUES(1500,101)"),
              2);
    run.WriteConfig({{"club_cfg/official_club_member_limit", "1"}});
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    std::unique_ptr<standin::GatewayClient> player = run.Player(100);
    EXPECT_TRUE(run.WaitLogged("(ERROR) AutoJoinOfficialClub|upper member_limit!  office_club:1500"))
        << run.HallLog();
    EXPECT_FALSE(player->Expect(pt_club::NotifyAuditApply, milliseconds(300)));
    EXPECT_EQ(run.GameCell("SELECT COUNT(*) FROM `club_members`"), "1");
}

TEST(HallClubStart, BrokenClubRowsStopTheStart) {
    const char* cases[] = {
        "INSERT INTO `club`(`club_id`,`creater_mid`) VALUES(1500,101);"
        "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES(1500,101,3)",
        "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES(1777,101,0)",
    };
    for (const char* rows : cases) {
        SCOPED_TRACE(rows);
        HallRun run;
        ASSERT_GE(run.GameExec(rows), 1);
        run.StartHall();
        int status = -1;
        ASSERT_TRUE(run.hall.Wait(milliseconds(15000), &status));
        EXPECT_EQ(255, status);
        EXPECT_TRUE(run.HallLogged("(ERROR) LoadDataFromDB|Check failed: ")) << run.HallLog();
        EXPECT_FALSE(halltest::FileExists(run.PidFile()));
    }
}

}  // namespace
