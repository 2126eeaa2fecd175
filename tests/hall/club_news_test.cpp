// Club statistics, news and chat through frames: figures from fixture rows,
// news by their template rules, chat pushed to the members except those who
// shield the poster and stored through the stand-in logger, and the stored
// chat read back in pages.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "club.pb.h"
#include "club_requests.h"
#include "record_hall.h"

namespace {

using halltest::HallRun;
using recordtest::Blob;
using recordtest::Damaged;
using standin::GatewayClient;
using std::chrono::milliseconds;

// 1801: 2001 president, 2002 vice president (muted), 2003 and 2004 members;
// 2004 shields 2003. 1802: 2001 and 2003. 2009 is in no club.
void LoadClubs(HallRun& run) {
    // GameExec returns the rows changed by all statements together: 5 users, 3 clubs, 6 members
    // and 1 shield make 15. Club 1803 is left out on purpose of these rows, so tests that load
    // them can use it as a club that does not exist.
    ASSERT_EQ(
        run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`jinyan`) VALUES(2001,'a',0),(2002,'b',1),(2003,'c',0),"
                     "(2004,'d',0),(2009,'e',0);"
                     "INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                     "(1500,'Home',999999,1),(1801,'Alpha',2001,0),(1802,'Beta',2001,0);"
                     "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES"
                     "(1801,2001,2),(1801,2002,1),(1801,2003,0),(1801,2004,0),(1802,2001,2),(1802,2003,0);"
                     "INSERT INTO `shield_list`(`mid`,`shield_mid`,`status`) VALUES(2004,2003,1)"),
        15);
}

// Starts a hall on the rows of LoadClubs and keeps one connection for each of the five players.
// The rows go in before the hall starts, and players connect only after it has registered, since
// their frames reach it from then on.
class ClubNews : public ::testing::Test {
protected:
    void SetUp() override {
        LoadClubs(run_);
        run_.WriteConfig({{"club_cfg/official_club_member_limit", "0"}});
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        for (int mid : {2001, 2002, 2003, 2004, 2009}) players_[mid] = run_.Player(mid);
    }

    // at() throws for a player who was not connected in SetUp, where operator[] would add an empty
    // pointer and the caller would dereference it.
    GatewayClient& P(int mid) { return *players_.at(mid); }

    HallRun run_;
    // Declared after run_ and so destroyed before it: the connections close while what they
    // connect to still exists.
    std::map<int, std::unique_ptr<GatewayClient>> players_;
};

// ---- statistics

TEST_F(ClubNews, StatisticsOfTodayAndYesterdayForOfficers) {
    // The row of two days ago holds 100 in each figure, so it would show at once if it were
    // counted. The row of 1803 belongs to a club that does not exist.
    const std::string table = run_.LogTable("club_stat");
    ASSERT_EQ(run_.GameExec(
                  "INSERT INTO " + table +
                  "(`date`,`club_id`,`owner_pay_rooms`,`president_pay_rooms`,`cfo_rooms`,`owner_pay_cards`,"
                  "`president_pay_cards`,`cfo_cards`,`total_members_count`,`new_members_count`,"
                  "`exit_members_count`,`active_members_count`) VALUES"
                  "(CURDATE(),1801,1,2,3,10,20,30,99,4,5,6),"
                  "(CURDATE() - INTERVAL 1 DAY,1801,7,8,9,70,80,90,50,1,2,3),"
                  "(CURDATE() - INTERVAL 2 DAY,1801,100,100,100,100,100,100,100,100,100,100),"
                  "(CURDATE(),1802,0,0,1,0,0,5,0,0,0,0),"
                  "(CURDATE() - INTERVAL 1 DAY,1803,1,1,1,1,1,1,1,1,1,1)"),
              5);
    pt_club::CProtoReqStatData req;
    req.set_club_id(1801);
    pt_club::CProtoRspStatData rsp;
    ASSERT_TRUE(P(2002).SendToHall(pt_club::ReqStatData, &req));
    ASSERT_TRUE(P(2002).ReceiveMessage(pt_club::RspStatData, &rsp));
    EXPECT_EQ(rsp.err(), 0);
    EXPECT_EQ(rsp.club_id(), 1801);
    const auto& today = rsp.today_data();
    // The hall derives the totals from the three ways of paying: 1 + 2 + 3 = 6 rooms and 10 + 20 +
    // 30 = 60 cards today, 7 + 8 + 9 = 24 and 70 + 80 + 90 = 240 yesterday. Different figures in
    // each column would reveal two that were swapped.
    EXPECT_EQ(today.total_rooms(), 6);
    EXPECT_EQ(today.owner_pay_rooms(), 1);
    EXPECT_EQ(today.president_pay_rooms(), 2);
    EXPECT_EQ(today.cfo_rooms(), 3);
    EXPECT_EQ(today.total_cards(), 60);
    EXPECT_EQ(today.owner_pay_cards(), 10);
    EXPECT_EQ(today.president_pay_cards(), 20);
    EXPECT_EQ(today.cfo_cards(), 30);
    // Today counts the members held now.
    EXPECT_EQ(today.total_members_count(), 4);
    EXPECT_EQ(today.new_members_count(), 4);
    EXPECT_EQ(today.exit_members_count(), 5);
    EXPECT_EQ(today.active_members_count(), 6);
    const auto& yesterday = rsp.yesterday_data();
    EXPECT_EQ(yesterday.total_rooms(), 24);
    EXPECT_EQ(yesterday.total_cards(), 240);
    // Yesterday's members do come from the row, 50, while the 99 in today's row gives way to the 4
    // members the club has.
    EXPECT_EQ(yesterday.total_members_count(), 50);
    EXPECT_EQ(yesterday.active_members_count(), 3);

    req.set_club_id(1802);
    ASSERT_TRUE(P(2001).SendToHall(pt_club::ReqStatData, &req));
    ASSERT_TRUE(P(2001).ReceiveMessage(pt_club::RspStatData, &rsp));
    EXPECT_EQ(rsp.err(), 0);
    EXPECT_TRUE(rsp.has_today_data());
    // A day without a row counts zeros.
    EXPECT_TRUE(rsp.IsInitialized());
    EXPECT_EQ(0, rsp.yesterday_data().total_rooms());
    EXPECT_EQ(0, rsp.yesterday_data().total_members_count());
    EXPECT_EQ(rsp.today_data().total_rooms(), 1);
    EXPECT_EQ(rsp.today_data().total_cards(), 5);
    // The row of 1802 says 0 members, and the answer still gives the two it has.
    EXPECT_EQ(rsp.today_data().total_members_count(), 2);

    // An ordinary member, a player outside the club and a missing club are refused, the last
    // although the table has a row for 1803. A club's existence is thus not judged by its figures.
    const struct Case {
        int mid;
        int club;
        int err;
    } refusals[] = {{2003, 1801, -209}, {2009, 1801, -208}, {2001, 1803, -204}};
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.mid);
        req.set_club_id(c.club);
        ASSERT_TRUE(P(c.mid).SendToHall(pt_club::ReqStatData, &req));
        ASSERT_TRUE(P(c.mid).ReceiveMessage(pt_club::RspStatData, &rsp));
        EXPECT_EQ(rsp.err(), c.err);
        EXPECT_EQ(rsp.club_id(), c.club);
        // Both days must be filled in even in a refusal, because a message that lacks a required
        // field cannot be parsed by the receiver.
        EXPECT_TRUE(rsp.IsInitialized());
        EXPECT_EQ(0, rsp.today_data().total_rooms());
        EXPECT_EQ(0, rsp.yesterday_data().total_rooms());
    }
}

// ---- news

class ClubNewsList : public ClubNews {
protected:
    // One news row, minutes_ago minutes old.
    void News(int club_id, int new_id, int new_type, int minutes_ago, const std::string& room_info = "NULL",
              int room_end = 0, const std::string& p1 = "x", const std::string& p2 = "y",
              const std::string& p3 = "z") {
        // The room_info goes into the statement as it is, so callers can pass NULL, '' or the
        // literal that Blob makes. The three parameters are put in quotes and must not contain any
        // themselves. A larger minutes_ago means an older row, which sets the place in the list.
        ASSERT_EQ(
            run_.GameExec("INSERT INTO `club_news`(`club_id`,`new_id`,`new_type`,`new_time`,`room_info`,"
                          "`room_end`,`param1`,`param2`,`param3`) VALUES(" +
                          std::to_string(club_id) + "," + std::to_string(new_id) + "," +
                          std::to_string(new_type) + ",NOW() - INTERVAL " + std::to_string(minutes_ago) +
                          " MINUTE," + room_info + "," + std::to_string(room_end) + ",'" + p1 + "','" + p2 +
                          "','" + p3 + "')"),
            1);
    }

    // The request names no club: the answer gathers the news of the clubs the player is in,
    // together with those stored under club 0.
    pt_club::CProtoRspDynamicNews Ask(int mid) {
        pt_club::CProtoReqDynamicNews req;
        pt_club::CProtoRspDynamicNews rsp;
        EXPECT_TRUE(P(mid).SendToHall(pt_club::ReqDynamicNews, &req));
        EXPECT_TRUE(P(mid).ReceiveMessage(pt_club::RspDynamicNews, &rsp));
        return rsp;
    }

    // Joins title and first parameter, which is enough to tell the rows of a test apart. An item
    // without parameters ends in the bare colon, as in "Other:".
    static std::vector<std::string> Titles(const pt_club::CProtoRspDynamicNews& rsp) {
        std::vector<std::string> titles;
        for (const auto& item : rsp.item()) titles.push_back(item.new_title() + ":" + item.param1());
        return titles;
    }

    // The templates are inserted while the hall is already running, so it has to read them when
    // news are asked for. They are looked up by new_id and new_type together; type 9 has none
    // here.
    void SetUp() override {
        ClubNews::SetUp();
        ASSERT_EQ(
            run_.GameExec("INSERT INTO `club_news_template`(`new_id`,`new_type`,`title`,`content`,"
                          "`param_count`) VALUES(1,1,'Room','r',2),(2,3,'Three','t',3),(2,4,'Four','f',4),"
                          "(2,7,'Officers','o',2),(2,5,'Zero','z',0),(2,6,'Other','o',5)"),
            6);
    }
};

TEST_F(ClubNewsList, NewsFollowTheirTemplates) {
    News(1801, 1, 1, 1, Blob(clubtest::RoomValue(55)), 1, "ended");  // an ended room: left out
    News(1801, 1, 1, 2, "''", 1, "empty");                           // no room in it: listed
    News(1801, 1, 1, 3, Blob(clubtest::RoomValue(56)), 0, "open");   // listed with its room
    News(1801, 2, 7, 4, "NULL", 0, "officers");                      // officers only
    News(1801, 2, 3, 5, "NULL", 0, "three", "b", "c");               // three parameters
    News(1801, 2, 4, 6, "NULL", 0, "four", "b", "c");                // the club's name first
    News(1801, 2, 5, 7, "NULL", 0, "zero");                          // a template without parameters
    News(1801, 2, 9, 8, "NULL", 0, "none");                          // no template
    News(1801, 1, 1, 9, Damaged(), 0, "damaged");                    // a room that does not parse
    News(0, 2, 3, 10, "NULL", 0, "all", "b", "c");                   // for every member of a club
    News(1802, 2, 3, 11, "NULL", 0, "beta", "b", "c");
    News(1802, 2, 6, 12, "NULL", 0, "other", "b", "c");  // a count without parameters
    News(1803, 2, 3, 13, "NULL", 0, "gone", "b", "c");

    // Of the 13 rows the president gets 8. The ended room, the template without parameters, the
    // missing template, the damaged room and the news of club 1803 are left out. The rest come
    // newest first, with both his clubs mixed.
    pt_club::CProtoRspDynamicNews president = Ask(2001);
    EXPECT_EQ(president.err(), 0);
    EXPECT_EQ(Titles(president),
              (std::vector<std::string>{"Room:empty", "Room:open", "Officers:officers", "Three:three",
                                        "Four:Alpha", "Three:all", "Three:beta", "Other:"}));
    // The checks below index into the list, so a shorter one has to stop the test here.
    ASSERT_EQ(president.item_size(), 8);
    const auto& open = president.item(1);
    EXPECT_EQ(open.new_id(), 1);
    EXPECT_EQ(open.new_type(), 1);
    EXPECT_EQ(open.param_count(), 2);
    EXPECT_EQ(open.param2(), "y");
    // The row does hold a third parameter, "z", but the template counts two and the rest is not
    // sent.
    EXPECT_FALSE(open.has_param3());
    EXPECT_EQ(open.info().room_id(), 56);
    EXPECT_FALSE(president.item(0).has_info());
    EXPECT_EQ(president.item(3).param3(), "c");
    EXPECT_FALSE(president.item(3).has_param4());
    const auto& four = president.item(4);
    // With four parameters the club's name takes the first place and the stored ones move up by
    // one: "four", "b" and "c" become the second, third and fourth.
    EXPECT_EQ(four.param2(), "four");
    EXPECT_EQ(four.param3(), "b");
    EXPECT_EQ(four.param4(), "c");
    // The count of 5 is passed on from the template although no parameter comes with it, so the
    // count does not tell how many there are.
    EXPECT_EQ(president.item(7).param_count(), 5);
    EXPECT_FALSE(president.item(7).has_param1());
    // A time such as 2026-01-01 12:00:00 has 19 characters.
    EXPECT_EQ(president.item(0).time().size(), 19u);

    // An ordinary member of both clubs: no officers' news.
    EXPECT_EQ(Titles(Ask(2003)),
              (std::vector<std::string>{"Room:empty", "Room:open", "Three:three", "Four:Alpha", "Three:all",
                                        "Three:beta", "Other:"}));
    // In no club: nothing, not even the news for everybody.
    pt_club::CProtoRspDynamicNews none = Ask(2009);
    EXPECT_EQ(none.err(), 0);
    EXPECT_EQ(none.item_size(), 0);

    // A four-parameter news without a club ends the answer there.
    News(0, 2, 4, 7, "NULL", 0, "orphan");
    pt_club::CProtoRspDynamicNews cut = Ask(2004);
    EXPECT_EQ(cut.err(), -204);
    EXPECT_EQ(Titles(cut),
              (std::vector<std::string>{"Room:empty", "Room:open", "Three:three", "Four:Alpha", "Four:"}));
    EXPECT_FALSE(cut.item(4).has_param2());
}

TEST_F(ClubNewsList, FiftyNewestItemsAtMost) {
    // Row i is i minutes old, so n0 is the newest, n49 the fiftieth and n50 to n59 fall off the
    // end.
    for (int i = 0; i < 60; ++i) News(1802, 2, 3, i, "NULL", 0, "n" + std::to_string(i));
    pt_club::CProtoRspDynamicNews rsp = Ask(2003);
    EXPECT_EQ(rsp.err(), 0);
    ASSERT_EQ(rsp.item_size(), 50);
    EXPECT_EQ(rsp.item(0).param1(), "n0");
    EXPECT_EQ(rsp.item(49).param1(), "n49");
}

// Rows left out count for nothing: the fifty are found past hundreds of ended
// rooms. All have the same time: the newest rows are those added last.
TEST_F(ClubNewsList, TheFiftyAreFoundPastRowsLeftOut) {
    // The rows are made from MariaDB's sequence tables: seq_0_to_59 yields the numbers 0 to 59 in
    // its column seq, so one statement inserts 60 rows named n0 to n59.
    const std::string rows =
        "INSERT INTO `club_news`(`club_id`,`new_id`,`new_type`,`new_time`,`room_info`,"
        "`room_end`,`param1`) SELECT 1802,";
    ASSERT_EQ(60,
              run_.GameExec(rows + "2,3,'2026-01-01 12:00:00',NULL,0,CONCAT('n',`seq`) FROM `seq_0_to_59`"))
        << run_.dbs.LastError();
    // Added after the 60 others and with the same time, these 450 ended rooms count as the newest
    // rows. A hall that read only the newest fifty rows and then left out the ended ones would
    // list nothing.
    ASSERT_EQ(450, run_.GameExec(rows + "1,1,'2026-01-01 12:00:00'," + Blob(clubtest::RoomValue(55)) +
                                 ",1,'ended' FROM `seq_1_to_450`"))
        << run_.dbs.LastError();
    pt_club::CProtoRspDynamicNews rsp = Ask(2003);
    EXPECT_EQ(rsp.err(), 0);
    ASSERT_EQ(rsp.item_size(), 50);
    // The rows come back from the last added: item 0 is n59 and item 49 is n10.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(rsp.item(i).param1(), "n" + std::to_string(59 - i));
}

// A template that cannot be read fails the answer, though items were listed
// before it; it is not taken for a missing template and skipped.
TEST_F(ClubNewsList, AnUnreadableTemplateFailsTheNews) {
    // The types 3, 4, 3 put the unreadable template between two readable ones, so the failure
    // comes after one item has been listed and before another.
    News(1801, 2, 3, 1, "NULL", 0, "three", "b", "c");
    News(1801, 2, 4, 2, "NULL", 0, "four", "b", "c");
    News(1801, 2, 3, 3, "NULL", 0, "again", "b", "c");
    // The table is renamed and a view takes over its name. The view passes param_count through a
    // function that raises an error for type 4 alone, so reading the template of type 3 still
    // works and reading that of type 4 fails.
    ASSERT_EQ(0, run_.GameExec("RENAME TABLE `club_news_template` TO `template_rows`"));
    ASSERT_EQ(0,
              run_.GameExec("CREATE FUNCTION `refuse_four`(t INT, c INT) RETURNS INT DETERMINISTIC BEGIN "
                            "IF t = 4 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'; "
                            "END IF; RETURN c; END"))
        << run_.dbs.LastError();
    ASSERT_EQ(
        0, run_.GameExec("CREATE VIEW `club_news_template` AS SELECT `new_id`,`new_type`,`title`,`content`,"
                         "`refuse_four`(`new_type`,`param_count`) AS `param_count` FROM `template_rows`"))
        << run_.dbs.LastError();
    pt_club::CProtoRspDynamicNews failed = Ask(2001);
    EXPECT_EQ(failed.err(), -7);
    // The item listed before the failure is dropped. A four-parameter news without a club, by
    // contrast, ends the answer with -204 and keeps what was listed.
    EXPECT_EQ(failed.item_size(), 0);

    // The view has to go first, because the table cannot take its old name back while the view
    // holds it. The second answer then shows that the running hall did not keep the failure.
    ASSERT_EQ(0, run_.GameExec("DROP VIEW `club_news_template`"));
    ASSERT_EQ(0, run_.GameExec("RENAME TABLE `template_rows` TO `club_news_template`"));
    pt_club::CProtoRspDynamicNews read = Ask(2001);
    EXPECT_EQ(read.err(), 0);
    EXPECT_EQ(Titles(read), (std::vector<std::string>{"Three:three", "Four:Alpha", "Three:again"}));
}

// ---- chat

class ClubChat : public ClubNews {
protected:
    // The sender's id, name, image and time are set to values that are wrong for any poster here.
    // The hall must fill in its own, and the tests look for these values not coming through.
    pt_club::CProtoReqAddChatMessage Post(int club_id, const std::string& text) {
        pt_club::CProtoReqAddChatMessage req;
        req.set_club_id(club_id);
        pt_club::CProtoChatMessage* info = req.mutable_info();
        info->set_type(1);
        info->set_mid(9999);
        info->set_text(text);
        info->set_imgurl("forged.png");
        info->set_nickname("forged");
        info->set_message_time(5);
        return req;
    }
    std::string Stored(int club_id) {
        return run_.GameCell("SELECT COUNT(*) FROM `club_chat_message` WHERE `club_id`=" +
                             std::to_string(club_id));
    }
};

TEST_F(ClubChat, APostReachesTheMembersWhoDoNotShieldThePoster) {
    ASSERT_TRUE(run_.WaitLoggerRegistered());
    const int64_t before = std::time(nullptr);
    pt_club::CProtoReqAddChatMessage req = Post(1801, "hello 'club' \\");
    ASSERT_TRUE(P(2003).SendToHall(pt_club::ReqAddChatMessage, &req));
    pt_club::CProtoChatMessage pushed;
    // The poster gets his own message too, and so does 2002: being muted stops him from being
    // heard, not from hearing.
    for (int mid : {2001, 2002, 2003}) {
        SCOPED_TRACE(mid);
        pt_club::CProtoNotifyAddChatMessage notice;
        ASSERT_TRUE(P(mid).ReceiveMessage(pt_club::NotifyAddChatMessage, &notice));
        EXPECT_EQ(notice.err(), 0);
        EXPECT_EQ(notice.club_id(), 1801);
        const pt_club::CProtoChatMessage& info = notice.info();
        EXPECT_EQ(info.mid(), 2003);
        EXPECT_EQ(info.type(), 1);
        EXPECT_EQ(info.text(), "hello 'club' \\");
        // Name and image must be present and empty, so what the poster sent is cleared and not
        // passed on.
        EXPECT_TRUE(info.has_imgurl());
        EXPECT_EQ(info.imgurl(), "");
        EXPECT_TRUE(info.has_nickname());
        EXPECT_EQ(info.nickname(), "");
        EXPECT_GE(info.message_time(), before);
        EXPECT_LE(info.message_time(), std::time(nullptr));
        pushed = info;
    }
    // The long wait is for 2004, who shields the poster. By then the push is long done, so 10 ms
    // are enough for 2009, who is in no club.
    EXPECT_FALSE(P(2004).Expect(pt_club::NotifyAddChatMessage, milliseconds(500)));
    EXPECT_FALSE(P(2009).Expect(pt_club::NotifyAddChatMessage, milliseconds(10)));

    // Stored through the logger, as pushed.
    ASSERT_EQ(run_.WaitGameCell("SELECT COUNT(*) FROM `club_chat_message` WHERE `club_id`=1801", "1"), "1");
    // The message is stored as its serialized bytes. Comparing both sides as hex avoids handling
    // binary data in the test, and a difference in a single field would show.
    EXPECT_EQ(run_.GameCell("SELECT HEX(`content`) FROM `club_chat_message`"),
              run_.GameCell("SELECT HEX(" + Blob(pushed.SerializeAsString()) + ")"));
    EXPECT_EQ(run_.GameCell("SELECT `log_time` FROM `club_chat_message`"),
              std::to_string(pushed.message_time()));
}

TEST_F(ClubChat, RefusedAndMutedPostsGoBackToThePosterAlone) {
    ASSERT_TRUE(run_.WaitLoggerRegistered());
    // Besides the plain refusals there are two special cases. The muted 2002 gets err 0, so he
    // cannot tell that nobody else sees his post. A quote takes two characters once it is escaped,
    // so the 9,000 quotes need about 18,000 in the statement.
    const struct Case {
        int mid;
        int club;
        std::string text;
        int err;
    } cases[] = {
        // Muted: the poster sees his message as if it went out.
        {2002, 1801, "quiet", 0},
        {2009, 1801, "outsider", -208},
        {2001, 1803, "nowhere", -204},
        // Its row would not fit one statement to the logger.
        {2001, 1801, std::string(9000, '\''), -83},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mid);
        pt_club::CProtoReqAddChatMessage req = Post(c.club, c.text);
        ASSERT_TRUE(P(c.mid).SendToHall(pt_club::ReqAddChatMessage, &req));
        pt_club::CProtoNotifyAddChatMessage notice;
        ASSERT_TRUE(P(c.mid).ReceiveMessage(pt_club::NotifyAddChatMessage, &notice));
        EXPECT_EQ(notice.err(), c.err);
        EXPECT_EQ(notice.club_id(), c.club);
        // The id is the poster's own in refusals as well, not the 9999 that Post put in.
        EXPECT_EQ(notice.info().mid(), c.mid);
        if (c.err != -83) EXPECT_EQ(notice.info().text(), c.text);
        for (int other : {2001, 2002, 2003, 2004}) {
            if (other != c.mid)
                EXPECT_FALSE(P(other).Expect(pt_club::NotifyAddChatMessage, milliseconds(200)));
        }
    }
    // A last post that is stored shows the refused ones never were.
    pt_club::CProtoReqAddChatMessage req = Post(1801, "last");
    ASSERT_TRUE(P(2001).SendToHall(pt_club::ReqAddChatMessage, &req));
    // The count covers the whole table, so one row means that neither the muted post nor a refused
    // one was stored for any club.
    ASSERT_EQ(run_.WaitGameCell("SELECT COUNT(*) FROM `club_chat_message`", "1"), "1");
    EXPECT_TRUE(run_.HallLogged("message too large to store, refused,mid:2001")) << run_.HallLog();
}

// A post to a club of 1,100 members: the shields are asked in batches, and
// each member's answer decides for him alone, on either side of a batch's
// end. A shield set that cannot be asked counts as no shield.
TEST(ClubChatMany, EachMemberIsCheckedAgainstHisOwnShields) {
    HallRun run;
    // The ids 2001 to 3100 make 1,100 members, enough for one batch of a thousand and part of a
    // second.
    const int kFirst = 2001, kLast = 3100, kClub = 1803;
    std::string users, members;
    for (int mid = kFirst; mid <= kLast; ++mid) {
        users += std::string(users.empty() ? "" : ",") + "(" + std::to_string(mid) + ",'u',0)";
        members += std::string(members.empty() ? "" : ",") + "(" + std::to_string(kClub) + "," +
                   std::to_string(mid) + ",0)";
    }
    // Member i is 2001 + i: 2500 and 3050 shield the poster 2001, on either
    // side of the thousandth; 3070 shields someone else.
    ASSERT_GT(run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`jinyan`) VALUES" + users +
                           ";INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                           "(1500,'Home',999999,1),(" +
                           std::to_string(kClub) +
                           ",'Big',2001,0);"
                           "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES" +
                           members +
                           ";INSERT INTO `shield_list`(`mid`,`shield_mid`,`status`) VALUES"
                           "(2500,2001,1),(3050,2001,1),(3070,2002,1),(2999,2001,0)"),
              0)
        << run.dbs.LastError();
    run.WriteConfig({{"club_cfg/official_club_member_limit", "0"}});
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    ASSERT_TRUE(run.WaitLoggerRegistered());
    // The listeners sit next to the places where an answer could be matched to the wrong member.
    // If the second batch were counted from 0 again, the shield of 3050 would fall on 2050; if it
    // were off by one, 3051 would miss the post. The shield of 2999 has status 0 and does not
    // count.
    const std::vector<int> hearing = {2001, 2999, 3000, 3051, 3060, 3070};
    const std::vector<int> shielding = {2500, 3050};
    std::map<int, std::unique_ptr<GatewayClient>> players;
    for (int mid : hearing) players[mid] = run.Player(mid);
    for (int mid : shielding) players[mid] = run.Player(mid);
    // 3060's set is not a set: the check fails, and he hears the post.
    ASSERT_EQ(run.redis_client.set_asyn(CRedisWrapper::player_black_key(3060), "x"), 0);

    pt_club::CProtoReqAddChatMessage req;
    req.set_club_id(kClub);
    pt_club::CProtoChatMessage* info = req.mutable_info();
    info->set_type(1);
    info->set_mid(2001);
    info->set_text("to all");
    info->set_imgurl("");
    info->set_nickname("");
    info->set_message_time(5);
    ASSERT_TRUE(players[2001]->SendToHall(pt_club::ReqAddChatMessage, &req));
    for (int mid : hearing) {
        pt_club::CProtoNotifyAddChatMessage notice;
        EXPECT_TRUE(players[mid]->ReceiveMessage(pt_club::NotifyAddChatMessage, &notice)) << mid;
        EXPECT_EQ(notice.info().text(), "to all") << mid;
    }
    for (int mid : shielding)
        EXPECT_FALSE(players[mid]->Expect(pt_club::NotifyAddChatMessage, milliseconds(500))) << mid;
    // The log line proves that the check for 3060 was made and failed. Otherwise his hearing the
    // post could simply mean that he shields nobody.
    EXPECT_TRUE(
        run.WaitLogged("(ERROR) sismember|key:" + CRedisWrapper::player_black_key(3060) + ",reply:WRONGTYPE"))
        << run.HallLog();
}

// While Redis does not answer, no shield can be asked: the post reaches
// every member, the one who shields the poster too, after one bounded wait.
TEST(ClubChatOutage, AHungRedisCountsAsNoShield) {
    HallRun run;
    LoadClubs(run);
    // The timeout of one second bounds how long the hall waits for Redis, well within the 5
    // seconds each player is given below.
    run.WriteConfig({{"club_cfg/official_club_member_limit", "0"}, {"redis/timeout_ms", "1000"}});
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    ASSERT_TRUE(run.WaitLoggerRegistered());
    std::map<int, std::unique_ptr<GatewayClient>> players;
    for (int mid : {2001, 2002, 2003, 2004}) players[mid] = run.Player(mid);

    // A stopped process keeps its connections open but does not reply, so the hall's request runs
    // into the timeout instead of failing at once. Players, hall and logger are all connected
    // before this point.
    run.redis.Signal(SIGSTOP);
    pt_club::CProtoReqAddChatMessage req;
    req.set_club_id(1801);
    pt_club::CProtoChatMessage* info = req.mutable_info();
    info->set_type(1);
    info->set_mid(2003);
    info->set_text("anyone there");
    info->set_imgurl("");
    info->set_nickname("");
    info->set_message_time(5);
    ASSERT_TRUE(players[2003]->SendToHall(pt_club::ReqAddChatMessage, &req));
    for (int mid : {2001, 2002, 2003, 2004}) {
        pt_club::CProtoNotifyAddChatMessage notice;
        EXPECT_TRUE(players[mid]->ReceiveMessage(pt_club::NotifyAddChatMessage, &notice, milliseconds(5000)))
            << mid;
        EXPECT_EQ(notice.info().text(), "anyone there") << mid;
    }
    // A stopped process does not act on an ordinary request to end, so Redis is continued before
    // the run is taken down.
    run.redis.Signal(SIGCONT);
    // One line for 2001 "and 3 more" covers the four members: their shields were asked together
    // and failed together.
    EXPECT_TRUE(run.WaitLogged("(ERROR) sismember|key:" + CRedisWrapper::player_black_key(2001) +
                               " and 3 more,exception:"))
        << run.HallLog();
}

class ClubChatList : public ClubChat {
protected:
    // A stored message, seconds_ago old, of the poster.
    void Message(int club_id, int64_t at, int mid) {
        // The value at is a point in time in seconds, not an age. It goes into the text, the
        // message and the row's log_time alike, so a test can tell from a listed message_time
        // which row it came from.
        pt_club::CProtoChatMessage message;
        message.set_type(1);
        message.set_mid(mid);
        message.set_text("t" + std::to_string(at));
        message.set_message_time(static_cast<int32_t>(at));
        Row(club_id, at, Blob(message));
    }
    // The content is an SQL expression and not a text, so that bytes which are no message can be
    // stored as well.
    void Row(int club_id, int64_t at, const std::string& content) {
        ASSERT_EQ(run_.GameExec("INSERT INTO `club_chat_message`(`club_id`,`content`,`log_time`) VALUES(" +
                                std::to_string(club_id) + "," + content + "," + std::to_string(at) + ")"),
                  1);
    }

    struct Answer {
        std::vector<pt_club::CProtoRspChatMessageList> pages;
        std::vector<int64_t> times;  // every message, in order
    };
    // The first page may take 5 seconds, each further one half a second, and the reading ends when
    // none comes. It does not rely on total_page, so a page too many would be noticed.
    Answer List(int mid, int club_id, int64_t last_time) {
        pt_club::CProtoReqChatMessageList req;
        req.set_club_id(club_id);
        req.set_last_time(static_cast<int32_t>(last_time));
        EXPECT_TRUE(P(mid).SendToHall(pt_club::ReqChatMessageList, &req));
        Answer answer;
        pt_club::CProtoRspChatMessageList page;
        while (P(mid).ReceiveMessage(pt_club::RspChatMessageList, &page,
                                     milliseconds(answer.pages.empty() ? 5000 : 500))) {
            answer.pages.push_back(page);
            for (const auto& info : page.info()) answer.times.push_back(info.message_time());
        }
        return answer;
    }
};

TEST_F(ClubChatList, PagesOfFiftyNewestFirst) {
    // The time is taken once, so that the rows and the expected values below are counted from the
    // same second.
    const int64_t now = std::time(nullptr);
    // 120 messages of the last hours in 1801, one stored wrongly among them,
    // and one of two weeks ago.
    for (int i = 0; i < 120; ++i) Message(1801, now - 3600 - i * 10, 2001);
    // It lies between message 118 at 1180 and message 119 at 1190 seconds, inside the range that
    // the third case asks for.
    Row(1801, now - 3600 - 1185, Damaged());
    Message(1801, now - 14 * 86400, 2001);
    // Exactly 100 in 1802.
    for (int i = 0; i < 100; ++i) Message(1802, now - 100 - i, 2003);

    // A last_time of 0 or below gives just the newest fifty. Otherwise the messages from that time
    // on come in pages: 1190 is exactly the age of message 119, which is included and makes 50 +
    // 50 + 20, with the damaged row not counted. With 95, messages 0 to 9 qualify, being 0 to 90
    // seconds old. The 100 of club 1802 fill two pages, and no empty third one follows.
    const struct Case {
        int club;
        int64_t last_time;
        std::vector<int> sizes;
    } cases[] = {
        {1801, 0, {50}},
        {1801, -7, {50}},
        {1801, now - 3600 - 1190, {50, 50, 20}},
        // Only the messages since then.
        {1801, now - 3600 - 95, {10}},
        {1802, now - 1000, {50, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.club) + " since " + std::to_string(c.last_time));
        Answer answer = List(2001, c.club, c.last_time);
        ASSERT_EQ(answer.pages.size(), c.sizes.size());
        const pt_club::CProtoRspChatMessageList& first = answer.pages[0];
        for (size_t p = 0; p < answer.pages.size(); ++p) {
            const pt_club::CProtoRspChatMessageList& page = answer.pages[p];
            EXPECT_EQ(page.err(), 0);
            EXPECT_EQ(page.club_id(), c.club);
            EXPECT_EQ(page.info_size(), c.sizes[p]);
            EXPECT_EQ(page.page(), static_cast<int>(p + 1));
            EXPECT_EQ(page.total_page(), static_cast<int>(c.sizes.size()));
            EXPECT_EQ(page.chat_sign(), first.chat_sign());
            EXPECT_EQ(page.last_time(), first.last_time());
        }
        // Each page carries the time of the newest message in the whole answer, not of its own
        // first one. In 1801 that is message 0, in 1802 the one 100 seconds old.
        EXPECT_EQ(first.last_time(), c.club == 1801 ? now - 3600 : now - 100);
        EXPECT_GT(first.chat_sign().size(), std::to_string(now).size());
        // Newest first, none twice.
        for (size_t i = 1; i < answer.times.size(); ++i) EXPECT_LT(answer.times[i], answer.times[i - 1]);
    }
    // Another answer has a mark of its own.
    EXPECT_NE(List(2001, 1802, 0).pages.at(0).chat_sign(), List(2001, 1802, 0).pages.at(0).chat_sign());
}

// In this test 1802 has no messages, and the player still gets one page, with err 0, so he need
// not wait for more. List keeps listening after it, which shows that no second page follows. None
// of the three answers has a mark, as there are no pages to hold together.
TEST_F(ClubChatList, RefusalsAndEmptyClubsAnswerOnce) {
    const struct Case {
        int mid;
        int club;
        int err;
    } cases[] = {{2009, 1801, -208}, {2001, 1803, -204}, {2001, 1802, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.club);
        Answer answer = List(c.mid, c.club, 0);
        ASSERT_EQ(answer.pages.size(), 1u);
        EXPECT_EQ(answer.pages[0].err(), c.err);
        EXPECT_EQ(answer.pages[0].club_id(), c.club);
        EXPECT_EQ(answer.pages[0].info_size(), 0);
        EXPECT_FALSE(answer.pages[0].has_chat_sign());
    }
}

}  // namespace
