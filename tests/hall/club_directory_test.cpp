// The clubs a player created, the club directory and its search, the level
// table, the official clubs and the dismissal of a club, through the running
// hall.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "club_requests.h"

namespace {

using clubtest::Ask;
using clubtest::ClubHall;
using clubtest::GatewayClient;
using clubtest::milliseconds;

// Runs the club requests against a real hall: the directory with its search, the count of created
// clubs, the level table, the official club and dismissal. The fixture adds three clubs to the
// base fixture's rows and leaves starting the hall to the tests, so a test can still change rows
// or settings before calling Start. Requests go out through Ask on a player's connection from P.
// Answers are then held against literal values, against the tables read by SQL and, for a
// dismissal, against the notices that reach players and a game server.
class HallClubDirectory : public ClubHall {
protected:
    void SetUp() override {
        // The base goes first because the insert below needs its run_ and database. The hall is
        // not running yet, so these rows are part of what it loads. The expected 6 is three clubs
        // plus three member rows.
        ClubHall::SetUp();
        // 1003 hides from outsiders; 1004 is named like club 1005's id; 105
        // created two clubs, more than VIP 0 allows.
        ASSERT_EQ(run_.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`allow_other_search`,"
                                "`club_img`,`address`) VALUES"
                                "(1003,'Hidden',105,0,'h','ha'),(1004,'1005',106,1,'i','ia'),"
                                "(1005,'Five',105,1,'f','fa');"
                                "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES"
                                "(1003,105,2),(1004,106,2),(1005,105,2)"),
                  6)
            << run_.dbs.LastError();
    }

    // "id,id,..." of a directory or search answer; its err in *err.
    std::string Directory(int mid, const std::string& whlist, int* err) {
        // Ids are joined in the order of the answer, without sorting, so callers check the order
        // too. A failed request is reported with EXPECT because a function that returns a value
        // cannot use the fatal ASSERT macros.
        pt_club::CProtoReqAllClubList req;
        req.set_whlist(whlist);
        pt_club::CProtoRspAllClubList rsp;
        EXPECT_TRUE(Ask(P(mid), pt_club::ReqAllClubList, req, pt_club::RspAllClubList, &rsp));
        *err = rsp.err();
        std::string ids;
        for (const auto& item : rsp.item()) ids += (ids.empty() ? "" : ",") + std::to_string(item.club_id());
        return ids;
    }
};

TEST_F(HallClubDirectory, DirectoryAndSearch) {
    // A limit of 3 makes the cut visible. Outsider 107 may find 1001, 1002, 1004 and 1005, and
    // 1005 falls off the end; for 105 his hidden 1003 takes the third place, so 1004 falls off as
    // well.
    Start({{"club_cfg/show_limit", "3"}});
    // A non-empty whlist is matched exactly, first as a name and then as an id. "1005" therefore
    // yields club 1004, which bears that name, and "01002" finds nothing although it equals 1002
    // as a number. An empty whlist asks for the directory, while a single blank already counts as
    // a search.
    struct Case {
        const char* what;
        int mid;
        std::string whlist;
        int err;
        std::string ids;
    } cases[] = {
        {"the directory, as far as show_limit", 107, "", 0, "1001,1002,1004"},
        {"the directory of a member of the hidden club", 105, "", 0, "1001,1002,1003"},
        {"a name before an id", 107, "1005", 0, "1004"},
        {"an id", 107, "1002", 0, "1002"},
        {"a hidden club, to an outsider", 107, "Hidden", -204, ""},
        {"a hidden club, to its member", 105, "Hidden", 0, "1003"},
        {"another letter case", 105, "hidden", -204, ""},
        {"an id with a leading zero", 107, "01002", -204, ""},
        {"a blank is a search", 107, " ", -204, ""},
        {"nothing of that name", 107, "Nowhere", -204, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int err = 1;
        // Directory fills err, so the ids have to be compared before the error code is.
        EXPECT_EQ(c.ids, Directory(c.mid, c.whlist, &err));
        EXPECT_EQ(c.err, err);
    }
    // Directory keeps just the ids, so the other fields of an item are checked with a request of
    // their own.
    pt_club::CProtoReqAllClubList req;
    req.set_whlist("Five");
    pt_club::CProtoRspAllClubList rsp;
    ASSERT_TRUE(Ask(P(107), pt_club::ReqAllClubList, req, pt_club::RspAllClubList, &rsp));
    ASSERT_EQ(1, rsp.item_size());
    EXPECT_EQ("f", rsp.item(0).club_img());
    EXPECT_EQ("Five", rsp.item(0).club_name());
    EXPECT_EQ("fa", rsp.item(0).address());
}

// After every change of what a player may find, the directory lists what a
// walk over the stored clubs in id order finds: clubs anyone may find and
// the player's own, as far as show_limit.
TEST_F(HallClubDirectory, TheDirectoryIsWhatAWalkOfTheClubsFinds) {
    // The same constant sets the hall's limit and the LIMIT of the query below, so both lists are
    // cut at the same place.
    const int kShowLimit = 3;
    Start({{"club_cfg/show_limit", std::to_string(kShowLimit)}, {"club_cfg/create_cost", "0"}});
    std::unique_ptr<GatewayClient> web = run_.ServerLink(6, 1);
    // The expected list comes straight from the tables. The limit sits in the inner query because
    // the outer one yields a single row, where it would cut nothing. IFNULL turns the NULL of an
    // empty group into the empty string that Directory gives for no clubs.
    auto walked = [&](int mid) {
        return Cell(
            "SELECT IFNULL(GROUP_CONCAT(`club_id` ORDER BY `club_id`),'') FROM (SELECT `c`.`club_id` FROM "
            "`club` "
            "`c` WHERE `c`.`club_stat` = 1 AND (`c`.`allow_other_search` = 1 OR EXISTS (SELECT 1 FROM "
            "`club_members` `m` WHERE `m`.`club_id` = `c`.`club_id` AND `m`.`mid` = " +
            std::to_string(mid) + ")) ORDER BY `c`.`club_id` LIMIT " + std::to_string(kShowLimit) + ") `t`");
    };
    // The request carries the name along with the search flag, so a step that just hides a club
    // has to repeat its present name, as with "Friends", or it would rename the club.
    auto setting = [&](int mid, int club_id, const char* name, bool searchable) {
        pt_club::CProtoReqClubSetting req;
        req.set_club_id(club_id);
        req.set_name(name);
        req.set_allow_other_search(searchable);
        req.set_allow_other_create(true);
        pt_club::CProtoRspClubSetting rsp;
        ASSERT_TRUE(Ask(P(mid), pt_club::ReqClubSetting, req, pt_club::RspClubSetting, &rsp));
        EXPECT_EQ(0, rsp.err());
    };
    // The steps build on one another, so their order matters. For 105, hiding 1002 moves 1004 up
    // into third place; dismissing 1004 later brings in 1005, which is hidden by then but his own.
    // The restart comes last, to show that a freshly loaded hall gives the same list as one that
    // went through the changes.
    const struct Step {
        const char* what;
        std::function<void()> change;
        std::string of_105;  // what 105, a member of the hidden club, is shown
    } steps[] = {
        {"loaded", [] {}, "1001,1002,1003"},
        {"a club hidden", [&] { setting(100, 1002, "Friends", false); }, "1001,1003,1004"},
        {"a hidden club shown and renamed", [&] { setting(105, 1003, "Shown", true); }, "1001,1003,1004"},
        {"a club of his own hidden", [&] { setting(105, 1005, "Five", false); }, "1001,1003,1004"},
        {"a player joins a hidden club from the back end", [&] { JoinFromBackEnd(*web, 1002, 107); },
         "1001,1003,1004"},
        {"a club created", [&] { CreateClub(108, "New"); }, "1001,1003,1004"},
        {"a club dismissed", [&] { DismissClub(106, 1004); }, "1001,1003,1005"},
        {"a member leaves a hidden club", [&] { ExitClub(102, 1002); }, "1001,1003,1005"},
        {"restarted", [&] { ASSERT_NO_FATAL_FAILURE(Restart()); }, "1001,1003,1005"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A fatal assertion inside a step leaves just that step's function. This wrapper ends the
        // test instead of letting later steps run on a state that was never reached.
        ASSERT_NO_FATAL_FAILURE(step.change());
        // The whole group is asked after every step, since one change can alter what several
        // players see. It includes those who act in the steps or are acted on: 107 joins hidden
        // club 1002, 102 leaves it, 106 loses his club and 108 creates one.
        for (int mid : {100, 102, 105, 106, 107, 108}) {
            SCOPED_TRACE("player " + std::to_string(mid));
            int err = 1;
            EXPECT_EQ(walked(mid), Directory(mid, "", &err));
            EXPECT_EQ(0, err);
        }
        // The literal list does not depend on the query, so a mistake shared by the hall and
        // walked would still show up here.
        int err = 1;
        EXPECT_EQ(step.of_105, Directory(105, "", &err));
    }
}

TEST_F(HallClubDirectory, CountsLevelsAndOfficialClubs) {
    // Written before Start so that the hall loads this time with the club; it comes back in the
    // level answer below.
    ASSERT_EQ(1,
              run_.GameExec("UPDATE `club` SET `level_time` = '2026-01-02 03:04:05' WHERE `club_id` = 1002"));
    Start();
    // Player 100 has created one club of the one allowed and 107 none. Player 105 created two,
    // which is over the limit, and gets -202 with both numbers at 0 instead of 2 of 1.
    struct Case {
        int mid;
        int err;
        int cur;
        int max;
    } cases[] = {{100, 0, 1, 1}, {107, 0, 0, 1}, {105, -202, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mid);
        pt_club::CProtoRspCurrentClubNum rsp;
        ASSERT_TRUE(Ask(P(c.mid), pt_club::ReqCurrentClubNum, pt_club::CProtoReqCurrentClubNum(),
                        pt_club::RspCurrentClubNum, &rsp));
        EXPECT_EQ(c.err, rsp.err());
        // A refusal carries the numbers empty.
        EXPECT_TRUE(rsp.IsInitialized());
        EXPECT_EQ(c.cur, rsp.cur_num());
        EXPECT_EQ(c.max, rsp.max_num());
    }

    // Player 107 is not a member of 1002 and is answered all the same. The items are the whole
    // level table, while cur_level and time describe the club asked about.
    pt_club::CProtoReqGetClubLevelCfg level_req;
    level_req.set_club_id(1002);
    pt_club::CProtoRspGetClubLevelCfg levels;
    ASSERT_TRUE(Ask(P(107), pt_club::ReqGetClubLevelCfg, level_req, pt_club::RspGetClubLevelCfg, &levels));
    ASSERT_EQ(2, levels.item_size());
    EXPECT_EQ("level: 0 max_member_count: 5 max_manger_count: 1 price: 0", levels.item(0).ShortDebugString());
    EXPECT_EQ("level: 1 max_member_count: 4 max_manger_count: 1 price: 100",
              levels.item(1).ShortDebugString());
    EXPECT_EQ(1, levels.cur_level());
    EXPECT_EQ("2026-01-02 03:04:05", levels.time());
    // A club the table does not hold gets no answer.
    level_req.set_club_id(1999);
    // Silence alone could also mean a lost request, so the error line in the hall's log is needed
    // to show that it arrived and was turned down.
    EXPECT_FALSE(Ask(P(107), pt_club::ReqGetClubLevelCfg, level_req, pt_club::RspGetClubLevelCfg, &levels,
                     milliseconds(500)));
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnReqGetClubLevelCfg|")) << run_.HallLog();

    pt_club::CProtoRspGetOfficialClub official;
    ASSERT_TRUE(Ask(P(107), pt_club::ReqGetOfficialClub, pt_club::CProtoReqGetOfficialClub(),
                    pt_club::RspGetOfficialClub, &official));
    EXPECT_EQ("err: 0 club_id: 1001", official.ShortDebugString());
    // The row changes under the running hall and no restart follows, so the next answer has to
    // come from the table as it stands. With no official club left, the answer holds the error and
    // no club_id.
    ASSERT_EQ(1, run_.GameExec("UPDATE `club` SET `club_type` = 0 WHERE `club_id` = 1001"));
    ASSERT_TRUE(Ask(P(107), pt_club::ReqGetOfficialClub, pt_club::CProtoReqGetOfficialClub(),
                    pt_club::RspGetOfficialClub, &official));
    EXPECT_EQ("err: -101", official.ShortDebugString());
}

// A room of a club as a game server publishes it.
void PublishRoom(clubtest::HallRun& run, const std::string& fields, int room_id) {
    // The key is the prefix followed by fields parted by bars, the second of which is the club id;
    // the room id is in the value.
    ASSERT_EQ(0, run.redis_client.set_asyn("CLUB_ROOMS" + fields, clubtest::RoomValue(room_id)));
}

TEST_F(HallClubDirectory, Dismissal) {
    // League 10001 belongs to club 1003; 1002 is one of its clubs.
    ASSERT_EQ(3, run_.GameExec("INSERT INTO `club_league`(`league_id`,`name`,`creater_mid`,`creater_clubid`) "
                               "VALUES(10001,'L',105,1003);"
                               "UPDATE `club` SET `league_id` = 10001 WHERE `club_id` IN (1002,1003)"));
    Start();
    // Dismissing 1002 should announce rooms 77 and 78, whether the room's key names the league or
    // 0. Room id 0 is left out, and so is 88, which belongs to club 1005.
    PublishRoom(run_, "x|1002|10001|s|101", 77);
    PublishRoom(run_, "x|1002|0|s|100", 78);
    PublishRoom(run_, "x|1002|0|s|102", 0);
    PublishRoom(run_, "x|1005|0|s|105", 88);
    // A value that does not parse is left out.
    ASSERT_EQ(0, run_.redis_client.set_asyn("CLUB_ROOMSx|1002|0|s|109", "junk"));
    // The game server and the four players connect before any dismissal, so that they are there to
    // receive its notices, or to show that a refused one sends none.
    std::unique_ptr<GatewayClient> game = run_.ServerLink(common::emEpType_GameServer, 11);
    GatewayClient& president = P(100);
    GatewayClient& vice = P(101);
    GatewayClient& member = P(102);
    GatewayClient& league_owner = P(105);

    // The statement in breaks runs before the request and the one in mends after it, nullptr
    // meaning none. Renaming the table makes the write fail while the hall still holds the club,
    // which gives -101. Player 105 is refused with -227 although he is president of 1003, because
    // league 10001 belongs to that club.
    struct Case {
        const char* what;
        int mid;
        int club_id;
        const char* breaks;
        const char* mends;
        int err;
        bool club_id_set;
    } refused[] = {
        {"no such club", 100, 1999, nullptr, nullptr, -204, false},
        {"the vice president", 101, 1002, nullptr, nullptr, -209, false},
        {"the league's own club", 105, 1003, nullptr, nullptr, -227, false},
        {"the row cannot be written", 100, 1002, "RENAME TABLE `club` TO `club_gone`",
         "RENAME TABLE `club_gone` TO `club`", -101, true},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        if (c.breaks != nullptr) ASSERT_GE(run_.GameExec(c.breaks), 0);
        pt_club::CProtoReqDismissClub req;
        req.set_club_id(c.club_id);
        pt_club::CProtoRspDismissClub rsp;
        ASSERT_TRUE(Ask(P(c.mid), pt_club::ReqDismissClub, req, pt_club::RspDismissClub, &rsp));
        // The table gets its name back before anything is compared, as the later cases and the
        // queries after the loop need it.
        if (c.mends != nullptr) ASSERT_GE(run_.GameExec(c.mends), 0);
        EXPECT_EQ(c.err, rsp.err());
        EXPECT_TRUE(rsp.has_club_id());
        // A refusal always has club_id set, but to 0 unless the request got as far as the failed
        // write.
        EXPECT_EQ(c.club_id_set ? c.club_id : 0, rsp.club_id());
    }
    // Nothing was announced, and the club is as it was.
    for (GatewayClient* player : {&president, &vice, &member, &league_owner})
        EXPECT_FALSE(player->Expect(pt_club::NotifyDismissClub, milliseconds(200)));
    EXPECT_FALSE(game->Expect(pt_club::NotifyDismissClubRoom, milliseconds(200)));
    // The search shows what the hall holds and the query what is stored; the failed write must
    // have changed neither.
    int err = 1;
    EXPECT_EQ("1002", Directory(107, "Friends", &err));
    EXPECT_EQ("1,10001",
              Cell("SELECT CONCAT_WS(',',`club_stat`,`league_id`) FROM `club` WHERE `club_id` = 1002"));

    pt_club::CProtoReqDismissClub req;
    req.set_club_id(1002);
    pt_club::CProtoRspDismissClub rsp;
    ASSERT_TRUE(Ask(president, pt_club::ReqDismissClub, req, pt_club::RspDismissClub, &rsp));
    EXPECT_EQ("err: 0 club_id: 1002", rsp.ShortDebugString());
    // The president gets the notice besides his own answer. Player 105 is not a member of 1002;
    // his tie to it is the league he created, to which the club belonged.
    for (GatewayClient* player : {&president, &vice, &member, &league_owner}) {
        pt_club::CProtoNotifyDismissClub notice;
        ASSERT_TRUE(player->ReceiveMessage(pt_club::NotifyDismissClub, &notice));
        EXPECT_EQ("creater_id: 100 nike: \"p100\" club_name: \"Friends\" club_id: 1002",
                  notice.ShortDebugString());
    }
    pt_club::CProtoNotifyDismissClubRoom rooms;
    ASSERT_TRUE(game->ReceiveMessage(pt_club::NotifyDismissClubRoom, &rooms));
    std::vector<int> ids(rooms.room_id().begin(), rooms.room_id().end());
    // Sorted because the order in which the rooms are listed is not part of what is checked.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::vector<int>({77, 78}), ids);
    EXPECT_EQ(1, rooms.type());
    // Dismissal sets club_stat to 2 and takes the club out of its league. This is read without
    // waiting, so the row must be written by the time the notices are out, whereas the news row
    // below may come later and is waited for.
    EXPECT_EQ("2,0",
              Cell("SELECT CONCAT_WS(',',`club_stat`,`league_id`) FROM `club` WHERE `club_id` = 1002"));
    EXPECT_EQ("p100,Friends,0", run_.WaitGameCell("SELECT CONCAT_WS(',',`param1`,`param2`,`param3`) FROM "
                                                  "`club_news` WHERE `club_id` = 1002 AND `new_type` = 6",
                                                  "p100,Friends,0"));
    EXPECT_EQ("", Directory(107, "Friends", &err));
    EXPECT_EQ(-204, err);
    // A dismissed club is treated like one that never existed: its own president now gets the same
    // -204 as for 1999.
    ASSERT_TRUE(Ask(president, pt_club::ReqDismissClub, req, pt_club::RspDismissClub, &rsp));
    EXPECT_EQ(-204, rsp.err());

    // The next run does not load it; its members' rows stay.
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ("", Directory(107, "1002", &err));
    EXPECT_EQ(-204, err);
    EXPECT_EQ("100:2,101:1,102:0", Members(1002));
    pt_club::CProtoRspMyClubList list;
    ASSERT_TRUE(
        Ask(P(101), pt_club::ReqMyClubList, pt_club::CProtoReqMyClubList(), pt_club::RspMyClubList, &list));
    // Player 101 still has his member row, yet his list is empty, because the club it points to
    // was not loaded.
    EXPECT_EQ(0, list.items_size());
}

}  // namespace
