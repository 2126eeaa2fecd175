// Club creation, settings, introduction, image and the club items, through
// the running hall.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "club_requests.h"

namespace {

using clubtest::Ask;
using clubtest::ClubHall;
using clubtest::GatewayClient;
using clubtest::milliseconds;

// Builds a creation request; the defaults serve the cases where just the name matters.
pt_club::CProtoReqCreateClub CreateReq(const std::string& name, const std::string& address = "MYS",
                                       const std::string& img = "7") {
    pt_club::CProtoReqCreateClub req;
    req.set_name(name);
    req.set_address(address);
    req.set_img(img);
    return req;
}

// Adds nothing to the shared fixture but a suite name of its own. The tests send requests as
// players of club 1002, where 100 is president, 101 vice president and 102 an ordinary member, and
// then compare up to three views of the result: the reply, the stored row and what the hall shows
// later. Rows a test adds go in before Start, so that the hall starts with them.
class HallClubInfo : public ClubHall {};

TEST_F(HallClubInfo, CreationChargesOnceAndSurvivesARestart) {
    Start({{"club_cfg/create_cost", "500"}});
    GatewayClient& p = P(104);
    pt_club::CProtoRspCreateClub rsp;
    // The quotes in the name and address must reach the row and come back unchanged, which fails
    // if the text is put into SQL unescaped.
    ASSERT_TRUE(
        Ask(p, pt_club::ReqCreateClub, CreateReq("it's new", "MYS-'x'", "9"), pt_club::RspCreateClub, &rsp));
    ASSERT_EQ(0, rsp.err());
    const pt_club::CProtoMyClubItem& item = rsp.club_info();
    // The fixture's clubs end at 1002, so the first new one is 1003, with its creator as
    // president, position 2.
    EXPECT_EQ(1003, item.club_id());
    EXPECT_EQ("it's new", item.club_name());
    EXPECT_EQ("MYS-'x'", item.address());
    EXPECT_EQ("9", item.club_img());
    EXPECT_EQ(2, item.my_position());
    EXPECT_EQ(0, item.league_id());
    EXPECT_TRUE(item.allow_oc());
    EXPECT_TRUE(item.allow_os());
    EXPECT_EQ("", item.introduction());
    EXPECT_EQ(1, item.curr_member_count());
    EXPECT_EQ("15000.0", item.club_gold());
    proto::CProtoNotifyFortune fortune;
    // The fortune notice is a message of its own beside the reply, so it has to be received
    // separately.
    ASSERT_TRUE(p.ReceiveMessage(proto::NotifyFortune, &fortune));
    EXPECT_EQ(500, fortune.m_card1());
    // One charge of 500 from 1000 leaves 500; a second charge would leave 0.
    EXPECT_EQ("500", Diamonds(104));
    EXPECT_EQ("104:2", Members(1003));

    // The same name again, and a second club beyond VIP 0's one.
    ASSERT_TRUE(Ask(P(105), pt_club::ReqCreateClub, CreateReq("it's new"), pt_club::RspCreateClub, &rsp));
    EXPECT_EQ(-223, rsp.err());
    EXPECT_FALSE(rsp.has_club_info());
    // 104 has created one club already, so the number created refuses him with -202 before any
    // charge.
    ASSERT_TRUE(Ask(p, pt_club::ReqCreateClub, CreateReq("another"), pt_club::RspCreateClub, &rsp));
    EXPECT_EQ(-202, rsp.err());
    EXPECT_EQ("500", Diamonds(104));

    // A name that differs in case only is another name.
    ASSERT_TRUE(Ask(P(105), pt_club::ReqCreateClub, CreateReq("IT'S NEW"), pt_club::RspCreateClub, &rsp));
    EXPECT_EQ(0, rsp.err());

    // From here the club can come just from the stored rows, so the list below shows what creation
    // really saved. The link is asked for again with P(104) instead of using p, which was taken
    // before the restart.
    ASSERT_NO_FATAL_FAILURE(Restart());
    pt_club::CProtoRspMyClubList list;
    ASSERT_TRUE(
        Ask(P(104), pt_club::ReqMyClubList, pt_club::CProtoReqMyClubList(), pt_club::RspMyClubList, &list));
    ASSERT_EQ(1, list.items_size());
    EXPECT_EQ(1003, list.items(0).club_id());
    EXPECT_EQ("it's new", list.items(0).club_name());
    EXPECT_EQ(2, list.items(0).my_position());
    EXPECT_EQ("p104", list.items(0).creater_nick());
}

// Every refused creation: its code, no club, and the player's diamonds as
// they were (a failure after the charge gives them back).
TEST_F(HallClubInfo, ARefusedCreationCostsNothing) {
    // 100 and 102 are in two clubs, as many as the join limit allows.
    ASSERT_EQ(3, run_.GameExec("UPDATE `user` SET `NumsCard2` = 499 WHERE `Id` = 105;"
                               "INSERT INTO `club_members`(`club_id`,`mid`) VALUES(1001,100),(1001,102)"));
    Start({{"club_cfg/create_cost", "500"}, {"club_cfg/join_limit", "2"}});
    struct Case {
        const char* what;
        int mid;
        std::string name;
        std::string address;
        const char* breaks;  // SQL run before, undone after
        const char* mends;
        int err;
    } cases[] = {
        {"created as many as VIP 0 allows, at the join limit too", 100, "c1", "a", nullptr, nullptr, -202},
        {"a member of join_limit clubs", 102, "c2", "a", nullptr, nullptr, -203},
        {"a name in use", 106, "Friends", "a", nullptr, nullptr, -223},
        {"one diamond short", 105, "c3", "a", nullptr, nullptr, -85},
        {"a name longer than its column", 106, std::string(65, 'n'), "a", nullptr, nullptr, -1},
        {"an address longer than its column", 106, "c4", std::string(129, 'a'), nullptr, nullptr, -1},
        {"the club row fails", 106, "c5", "a", "RENAME TABLE `club` TO `club_gone`",
         "RENAME TABLE `club_gone` TO `club`", -7},
        {"the president's row fails", 106, "c6", "a", "RENAME TABLE `club_members` TO `club_members_gone`",
         "RENAME TABLE `club_members_gone` TO `club_members`", -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both values are read before the table is renamed, since the count itself needs `club`.
        const std::string before = Diamonds(c.mid);
        const std::string clubs = Cell("SELECT COUNT(*) FROM `club`");
        // A rename changes no rows and gives 0, so success is tested as not negative instead of as
        // a count.
        if (c.breaks != nullptr) ASSERT_GE(run_.GameExec(c.breaks), 0);
        pt_club::CProtoRspCreateClub rsp;
        ASSERT_TRUE(Ask(P(c.mid), pt_club::ReqCreateClub, CreateReq(c.name, c.address),
                        pt_club::RspCreateClub, &rsp));
        // The table comes back after the reply, so that the whole request met the broken state,
        // and before the checks below, which read `club` again.
        if (c.mends != nullptr) ASSERT_GE(run_.GameExec(c.mends), 0);
        EXPECT_EQ(c.err, rsp.err());
        EXPECT_FALSE(rsp.has_club_info());
        EXPECT_EQ(before, Diamonds(c.mid));
        // In the case of the president's row the club's own row can be written first, so an equal
        // count shows that it was taken back too.
        EXPECT_EQ(clubs, Cell("SELECT COUNT(*) FROM `club`"));
    }
    // The club of the failed president's row is not held: its name is free.
    pt_club::CProtoRspCreateClub rsp;
    // Had the hall kept the failed club in memory, this would give -223. The five refusals of 106
    // before it cost nothing, so 1000 less one charge of 500 leaves 500.
    ASSERT_TRUE(Ask(P(106), pt_club::ReqCreateClub, CreateReq("c6"), pt_club::RspCreateClub, &rsp));
    EXPECT_EQ(0, rsp.err());
    EXPECT_EQ("500", Diamonds(106));
}

TEST_F(HallClubInfo, SettingsAndIntroduction) {
    Start();
    struct Case {
        const char* what;
        int mid;
        int club_id;
        std::string name;
        bool oc;
        bool os;
        int err;
    } cases[] = {
        {"no such club", 100, 1999, "x", true, true, -204},
        {"not a member", 103, 1002, "x", true, true, -208},
        {"an ordinary member", 102, 1002, "x", true, true, -209},
        {"another club's name", 101, 1002, "Velmar", true, true, -223},
        {"nothing changes", 100, 1002, "Friends", false, true, -7},
        {"a name longer than its column", 100, 1002, std::string(65, 'x'), false, true, -1},
        {"the vice president renames and switches both", 101, 1002, "Pals", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pt_club::CProtoReqClubSetting req;
        req.set_club_id(c.club_id);
        req.set_name(c.name);
        req.set_allow_other_create(c.oc);
        req.set_allow_other_search(c.os);
        // The reply echoes this image, but the request must not store it: the row below still has
        // an empty one.
        req.set_club_img("ignored");
        pt_club::CProtoRspClubSetting rsp;
        ASSERT_TRUE(Ask(P(c.mid), pt_club::ReqClubSetting, req, pt_club::RspClubSetting, &rsp));
        EXPECT_EQ(c.err, rsp.err());
        EXPECT_EQ(c.club_id, rsp.club_id());
        // The reply repeats the requested name even when the change is refused, so it says nothing
        // about what is stored.
        EXPECT_EQ(c.name, rsp.name());
        EXPECT_EQ("ignored", rsp.club_img());
    }
    // CONCAT_WS leaves out NULL but keeps an empty text, so the comma at the end shows that the
    // image is empty and not NULL.
    EXPECT_EQ("Pals,1,0,", Cell("SELECT CONCAT_WS(',',`club_name`,`allow_other_create`,`allow_other_search`,"
                                "`club_img`) FROM `club` WHERE `club_id` = 1002"));
    // The query is repeated until the rows appear, as the news may be written after the reply. The
    // single accepted change gives one row of type 2 and one of type 5, both with the new club
    // name; the refused requests must add none.
    EXPECT_EQ("2,p101,Pals;5,p101,Pals",
              run_.WaitGameCell("SELECT GROUP_CONCAT(CONCAT_WS(',',`new_type`,`param1`,`param2`) ORDER BY "
                                "`new_type` SEPARATOR ';') FROM `club_news` WHERE `club_id` = 1002",
                                "2,p101,Pals;5,p101,Pals"));

    struct IntroCase {
        const char* what;
        int mid;
        int club_id;
        std::string text;
        int err;
    } intros[] = {
        {"not a member", 103, 1002, "hi", -204},
        {"an ordinary member", 102, 1002, "hi", -209},
        {"longer than its column", 100, 1002, std::string(1025, 'i'), -1},
        {"the president", 100, 1002, "we 'play'", 0},
        {"the same again", 101, 1002, "we 'play'", 0},
    };
    for (const IntroCase& c : intros) {
        SCOPED_TRACE(c.what);
        pt_club::CProtoReqSetIntroduction req;
        req.set_club_id(c.club_id);
        req.set_introduction(c.text);
        pt_club::CProtoRspSetIntroduction rsp;
        ASSERT_TRUE(Ask(P(c.mid), pt_club::ReqSetIntroduction, req, pt_club::RspSetIntroduction, &rsp));
        EXPECT_EQ(c.err, rsp.err());
        EXPECT_EQ(c.text, rsp.introduction());
    }
    EXPECT_EQ("we 'play'", Cell("SELECT `Introduction` FROM `club` WHERE `club_id` = 1002"));
    // One news row for the two requests that set the same text.
    EXPECT_EQ(
        "p100,Pals,we 'play'",
        run_.WaitGameCell("SELECT GROUP_CONCAT(CONCAT_WS(',',`param1`,`param2`,`param3`)) FROM `club_news` "
                          "WHERE `club_id` = 1002 AND `new_type` = 1",
                          "p100,Pals,we 'play'"));
    pt_club::CProtoReqGetIntroduction get;
    get.set_club_id(1002);
    pt_club::CProtoRspGetIntroduction got;
    // An ordinary member may read the introduction although he may not set it.
    ASSERT_TRUE(Ask(P(102), pt_club::ReqGetIntroduction, get, pt_club::RspGetIntroduction, &got));
    EXPECT_EQ(0, got.err());
    EXPECT_EQ("we 'play'", got.introduction());
}

// A refused row leaves the held club as stored: the replies agree with the
// row before and after a restart.
TEST_F(HallClubInfo, ARefusedRowLeavesTheClubAsStored) {
    // Known values in all the fields the test will try to change, written before Start so that the
    // hall and the row begin equal.
    ASSERT_EQ(1, run_.GameExec("UPDATE `club` SET `Introduction` = 'old', `club_img` = 'i0', "
                               "`allow_other_create` = 1, `allow_other_search` = 1 WHERE `club_id` = 1002"));
    Start();
    auto set_intro = [&](const std::string& text) {
        pt_club::CProtoReqSetIntroduction req;
        req.set_club_id(1002);
        req.set_introduction(text);
        pt_club::CProtoRspSetIntroduction rsp;
        EXPECT_TRUE(Ask(P(100), pt_club::ReqSetIntroduction, req, pt_club::RspSetIntroduction, &rsp));
        return rsp.err();
    };
    auto set_club = [&](const std::string& name, bool oc, bool os) {
        pt_club::CProtoReqClubSetting req;
        req.set_club_id(1002);
        req.set_name(name);
        req.set_allow_other_create(oc);
        req.set_allow_other_search(os);
        pt_club::CProtoRspClubSetting rsp;
        EXPECT_TRUE(Ask(P(100), pt_club::ReqClubSetting, req, pt_club::RspClubSetting, &rsp));
        return rsp.err();
    };
    auto set_img = [&](const std::string& img) {
        pt_club::CProtoReqChangeClubInfo req;
        req.set_club_id(1002);
        req.set_head_img(img);
        pt_club::CProtoRspChangeClubInfo rsp;
        EXPECT_TRUE(Ask(P(100), pt_club::ReqChangeClubInfo, req, pt_club::RspChangeClubInfo, &rsp));
        return rsp.err();
    };
    // What the hall shows of the club, and what its row holds, in one form.
    auto shown = [&]() {
        pt_club::CProtoRspMyClubList list;
        EXPECT_TRUE(Ask(P(102), pt_club::ReqMyClubList, pt_club::CProtoReqMyClubList(),
                        pt_club::RspMyClubList, &list));
        if (list.items_size() != 1) return std::string("items: ") + std::to_string(list.items_size());
        const pt_club::CProtoMyClubItem& item = list.items(0);
        return item.club_name() + "|" + std::to_string(item.allow_oc()) + "|" +
               std::to_string(item.allow_os()) + "|" + item.introduction() + "|" + item.club_img();
    };
    auto stored = [&]() {
        return Cell(
            "SELECT CONCAT_WS('|',`club_name`,`allow_other_create`,`allow_other_search`,"
            "`Introduction`,`club_img`) FROM `club` WHERE `club_id` = 1002");
    };
    // Whether another player finds the club under a name.
    auto found = [&](const std::string& name) {
        pt_club::CProtoReqAllClubList req;
        req.set_whlist(name);
        pt_club::CProtoRspAllClubList rsp;
        EXPECT_TRUE(Ask(P(105), pt_club::ReqAllClubList, req, pt_club::RspAllClubList, &rsp));
        return rsp.err() == 0 && rsp.item_size() == 1 && rsp.item(0).club_id() == 1002;
    };

    // The trigger makes any UPDATE that reaches a row of `club` fail, while reads still work. The
    // hall therefore fails at the write itself, after its own checks have passed.
    ASSERT_EQ(0, run_.GameExec("CREATE TRIGGER `refuse_club` BEFORE UPDATE ON `club` FOR EACH ROW "
                               "SIGNAL SQLSTATE '45000'"));
    EXPECT_EQ(-7, set_intro("new"));
    EXPECT_EQ(-7, set_club("Renamed", false, false));
    // The image request reports failure as 1, the other two as -7.
    EXPECT_EQ(1, set_img("i1"));
    ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `refuse_club`"));

    EXPECT_EQ("Friends|1|1|old|i0", stored());
    EXPECT_EQ(stored(), shown());
    // The refused settings also asked to turn the search off. Finding the old name shows that
    // neither the name nor the switch was taken over in memory.
    EXPECT_TRUE(found("Friends"));
    EXPECT_FALSE(found("Renamed"));
    pt_club::CProtoReqGetIntroduction get;
    get.set_club_id(1002);
    pt_club::CProtoRspGetIntroduction got;
    ASSERT_TRUE(Ask(P(102), pt_club::ReqGetIntroduction, get, pt_club::RspGetIntroduction, &got));
    EXPECT_EQ("old", got.introduction());
    // The refused name is free for another club.
    pt_club::CProtoRspCreateClub created;
    // The first creation shows the name was not left reserved, and the second that it is now
    // really taken. That is also why 1002 is renamed to another name below.
    ASSERT_TRUE(Ask(P(105), pt_club::ReqCreateClub, CreateReq("Renamed"), pt_club::RspCreateClub, &created));
    EXPECT_EQ(0, created.err());
    ASSERT_TRUE(Ask(P(106), pt_club::ReqCreateClub, CreateReq("Renamed"), pt_club::RspCreateClub, &created));
    EXPECT_EQ(-223, created.err());

    // The same requests again are stored now, not taken as already done.
    EXPECT_EQ(0, set_intro("new"));
    // The search switch stays on here, so that the club can be found by its new name after the
    // restart.
    EXPECT_EQ(0, set_club("Pals", false, true));
    EXPECT_EQ(0, set_img("i1"));
    EXPECT_EQ("Pals|0|1|new|i1", stored());
    EXPECT_EQ(stored(), shown());

    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(stored(), shown());
    EXPECT_TRUE(found("Pals"));
}

TEST_F(HallClubInfo, ClubImage) {
    Start();
    std::unique_ptr<GatewayClient> web = run_.ServerLink(6, 1);
    struct Case {
        const char* what;
        int src_type;
        int mid;
        int club_id;
        std::string img;
        int err;
    } cases[] = {
        {"no such club", common::emEpType_Client, 100, 1999, "a", 1},
        {"an ordinary member", common::emEpType_Client, 102, 1002, "a", 1},
        {"a player outside the club", common::emEpType_Client, 105, 1002, "a", 1},
        {"longer than its column", common::emEpType_Client, 100, 1002, std::string(513, 'i'), 1},
        {"the vice president", common::emEpType_Client, 101, 1002, "v'1", 0},
        {"the same image again", common::emEpType_Client, 100, 1002, "v'1", 1},
        {"the back end", common::emEpType_GateWay, 0, 1002, "b2", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pt_club::CProtoReqChangeClubInfo req;
        req.set_club_id(c.club_id);
        req.set_head_img(c.img);
        pt_club::CProtoRspChangeClubInfo rsp;
        if (c.src_type == common::emEpType_Client) {
            ASSERT_TRUE(Ask(P(c.mid), pt_club::ReqChangeClubInfo, req, pt_club::RspChangeClubInfo, &rsp));
            EXPECT_EQ(c.err, rsp.err());
            EXPECT_EQ(c.club_id, rsp.club_id());
            EXPECT_EQ(c.img, rsp.head_img());
        } else {
            // No reply is read on the back end's link, so the row is polled until it holds the new
            // image; the err of this case is not used.
            ASSERT_TRUE(
                run_.SendFrom(*web, c.src_type, c.mid, pt_club::ReqChangeClubInfo, req.SerializeAsString()));
            EXPECT_EQ(c.img,
                      run_.WaitGameCell("SELECT `club_img` FROM `club` WHERE `club_id` = 1002", c.img));
        }
    }
    pt_club::CProtoRspMyClubList list;
    ASSERT_TRUE(
        Ask(P(102), pt_club::ReqMyClubList, pt_club::CProtoReqMyClubList(), pt_club::RspMyClubList, &list));
    ASSERT_EQ(1, list.items_size());
    // The row alone would not show that the running hall took over the back end's change; the
    // member's list does.
    EXPECT_EQ("b2", list.items(0).club_img());
}

TEST_F(HallClubInfo, ClubItems) {
    Start();
    // The staff's look at any club, as its creator sees it.
    struct Case {
        const char* what;
        int mid;
        int club_id;
        int err;
    } cases[] = {
        {"without the card right", 100, 1002, -209},
        {"no such club", 103, 1999, -204},
        {"with the card right", 103, 1002, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pt_club::CProtoReqQueryClubInfo req;
        req.set_club_id(c.club_id);
        pt_club::CProtoRspQueryClubInfo rsp;
        ASSERT_TRUE(Ask(P(c.mid), pt_club::ReqQueryClubInfo, req, pt_club::RspQueryClubInfo, &rsp));
        EXPECT_EQ(c.err, rsp.err());
        EXPECT_EQ(c.err == 0, rsp.has_club_info());
        if (c.err == 0) {
            // 103 is shown position 2 although he is not in the club. The three members are 100,
            // 101 and 102, and 101 is the one manager.
            EXPECT_EQ(2, rsp.club_info().my_position());
            EXPECT_EQ(3, rsp.club_info().curr_member_count());
            EXPECT_EQ(1, rsp.club_info().curr_manger_count());
            EXPECT_EQ(4, rsp.club_info().max_member_count());
        }
    }

    // The last club: the one named while the player is in it, else his
    // lowest, else none.
    struct Last {
        int mid;
        int last;
        int err;
        int club_id;
    } lasts[] = {{101, 1002, 0, 1002}, {102, 1999, 0, 1002}, {105, 1002, -220, 0}};
    for (const Last& c : lasts) {
        SCOPED_TRACE(c.mid);
        pt_club::CProtoReqMyLastClubInfo req;
        req.set_last_club_id(c.last);
        pt_club::CProtoRspMyLastClubInfo rsp;
        ASSERT_TRUE(Ask(P(c.mid), pt_club::ReqMyLastClubInfo, req, pt_club::RspMyLastClubInfo, &rsp));
        EXPECT_EQ(c.err, rsp.err());
        EXPECT_EQ(c.club_id, rsp.last_club_info().club_id());
    }
    pt_club::CProtoRspMyClubList list;
    ASSERT_TRUE(
        Ask(P(105), pt_club::ReqMyClubList, pt_club::CProtoReqMyClubList(), pt_club::RspMyClubList, &list));
    EXPECT_EQ(0, list.items_size());
}

// A player in several clubs: his list holds each club in id order, each item
// as the club's own item (1178) shows it.
TEST_F(HallClubInfo, MyClubsOfSeveralClubs) {
    // Two clubs, four memberships and one league make 7. Club 1004 is inserted before 1003, so a
    // list in insertion order would not pass for one in id order.
    ASSERT_EQ(7,
              run_.GameExec(
                  "INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`level`,`league_id`,`create_time`) "
                  "VALUES(1004,'Four',104,0,10001,'2026-03-04 05:06:07'),(1003,'Three',103,1,0,NOW());"
                  "INSERT INTO `club_members`(`club_id`,`mid`,`position`,`club_fund`) VALUES"
                  "(1003,103,2,0),(1003,102,1,3.5),(1004,104,2,0),(1004,102,0,1.5);"
                  "INSERT INTO `club_league`(`league_id`,`name`,`creater_mid`,`creater_clubid`) "
                  "VALUES(10001,'Lea''gue',104,1004)"));
    Start({{"club_cfg/join_limit", "4"}});
    // The second field is the club id, the third the league or 0. The keys are set with the hall
    // already running, so the room counts must take in rooms that appear after the start.
    for (const char* key :
         {"CLUB_ROOMSx|1004|10001|s|104", "CLUB_ROOMSx|1004|0|t|102", "CLUB_ROOMSx|1003|0|u|103"})
        ASSERT_EQ(0, run_.redis_client.set_asyn(key, clubtest::RoomValue(1)));
    pt_club::CProtoRspMyClubList list;
    ASSERT_TRUE(
        Ask(P(102), pt_club::ReqMyClubList, pt_club::CProtoReqMyClubList(), pt_club::RspMyClubList, &list));
    ASSERT_EQ(3, list.items_size());
    const int ids[] = {1002, 1003, 1004};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(ids[i]);
        pt_club::CProtoReqMyLastClubInfo req;
        req.set_last_club_id(ids[i]);
        pt_club::CProtoRspMyLastClubInfo one;
        ASSERT_TRUE(Ask(P(102), pt_club::ReqMyLastClubInfo, req, pt_club::RspMyLastClubInfo, &one));
        // The text form covers each field that is set, so a field filled in one reply but not in
        // the other fails here without being named.
        EXPECT_EQ(one.last_club_info().ShortDebugString(), list.items(i).ShortDebugString());
    }
    // The comparison above would pass if both replies were wrong in the same way, so the values
    // are checked against the inserted rows too.
    const pt_club::CProtoMyClubItem& four = list.items(2);
    EXPECT_EQ(1004, four.club_id());
    EXPECT_EQ("p104", four.creater_nick());
    EXPECT_EQ("img104", four.creater_img());
    // The stored time of day is dropped; the item carries the date alone.
    EXPECT_EQ("2026-03-04", four.create_time());
    EXPECT_EQ("Lea'gue", four.league_nick());
    // The fund and the position come from the asking player's own member row: 102 has 1.5 in this
    // club, while its president has 0.
    EXPECT_EQ("1.5", four.club_fund());
    // A room under the league and one under 0 both count for club 1004; the third key belongs to
    // 1003.
    EXPECT_EQ(2, four.room_count());
    EXPECT_EQ(0, four.my_position());
    EXPECT_EQ(1, list.items(1).room_count());
    EXPECT_EQ("3.5", list.items(1).club_fund());
    EXPECT_EQ(1, list.items(1).my_position());
}

}  // namespace
