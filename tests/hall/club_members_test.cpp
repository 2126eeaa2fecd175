// Club members through frames: the paged member list, the search, profiles
// and the private notes one player keeps about another.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "club.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

const int kClub = 1601;        // 45 members 2001..2045: 2001 president, 2002 and 2003 vice presidents
const int kQuietClub = 1602;   // 2001 and 2046, no vice president
const int kOtherClub = 1603;   // 2046 alone
const int kSearchClub = 1604;  // 2001, 112, 1200, 5000
const int kBothClub = 1605;    // 2001 and 4001..4020 named m4001..m4020
const int kIdsClub = 1606;     // 2001 and 4101..4120 named x

// Joins row_of_id(id) for both ends and all between with commas and no trailing one, so the result
// can follow VALUES directly. A range with from above to gives an empty string. The callback is a
// plain function pointer, so a lambda passed here must not capture anything.
std::string Values(int from, int to, std::string (*row_of_id)(int)) {
    std::string sql;
    for (int id = from; id <= to; ++id) sql += (sql.empty() ? "" : ",") + row_of_id(id);
    return sql;
}

// Players and clubs of every test; offline, each with a later logout the
// lower his id, so that the list order is the ascending id.
void LoadClubs(HallRun& run) {
    // The logout time is 100000 minus the id: 2001 gets 97999 and 2046 gets 97954, so 2001 comes
    // first when the latest logout leads.
    std::string users = Values(2001, 2046, [](int id) {
        return "(" + std::to_string(id) + ",'p" + std::to_string(id) + "','img" + std::to_string(id) + "'," +
               std::to_string(100000 - id) + ")";
    });
    // These players and the next group all share logout time 1, which puts them behind 2001 in
    // their clubs. Among themselves the search test still expects ascending ids.
    users += "," + Values(4001, 4020, [](int id) {
                 return "(" + std::to_string(id) + ",'m" + std::to_string(id) + "','',1)";
             });
    users += "," + Values(4101, 4120, [](int id) { return "(" + std::to_string(id) + ",'x','',1)"; });
    users += ",(112,'Ann','',1),(1200,'bob','',1),(5000,'Bobby','',1)";
    ASSERT_GT(run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`HeadImageUrl`,`LastLogoutTime`) VALUES" + users),
              0);
    // Club 1500 is the only one with type 1, and its creator 999999 has no user row. The expected
    // 7 is the number of clubs inserted, so a new club here needs a new count.
    ASSERT_EQ(run.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                           "(1500,'Home',999999,1),(1601,'A',2001,0),(1602,'B',2001,0),(1603,'C',2046,0),"
                           "(1604,'D',2001,0),(1605,'E',2001,0),(1606,'F',2001,0)"),
              7);
    // A stored position of 2 is the president, 1 a vice president and 0 an ordinary member. These
    // numbers differ from the filter values in a list request, where 2 selects the vice
    // presidents.
    std::string members = Values(2001, 2045, [](int id) {
        const int position = id == 2001 ? 2 : (id <= 2003 ? 1 : 0);
        return "(1601," + std::to_string(id) + "," + std::to_string(position) + ")";
    });
    members +=
        ",(1602,2001,2),(1602,2046,0),(1603,2046,2),(1604,2001,2),(1604,112,0),(1604,1200,1),"
        "(1604,5000,0),(1605,2001,2),(1606,2001,2)";
    members += "," + Values(4001, 4020, [](int id) { return "(1605," + std::to_string(id) + ",0)"; });
    members += "," + Values(4101, 4120, [](int id) { return "(1606," + std::to_string(id) + ",0)"; });
    ASSERT_GT(run.GameExec("INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES" + members), 0);
}

// Sends one request and reads its reply, relying on each reply command being the request command
// plus one. Rsp must therefore be the message type that belongs to cmd + 1. A failed send returns
// false before anything is read, leaving rsp as it was.
template <class Rsp>
bool Ask(GatewayClient& player, int cmd, const google::protobuf::Message& req, Rsp* rsp) {
    if (!player.SendToHall(cmd, &req)) return false;
    return player.ReceiveMessage(cmd + 1, rsp);
}

// Keeps the order of the reply, so comparing the result with a list checks the sort order as well
// as the membership.
std::vector<int> Mids(const google::protobuf::RepeatedPtrField<pt_club::CProtoMemberInfo>& items) {
    std::vector<int> mids;
    for (const auto& item : items) mids.push_back(item.mid());
    return mids;
}

// Both ends are included: Range(2041, 2045) holds five ids.
std::vector<int> Range(int from, int to) {
    std::vector<int> ids;
    for (int id = from; id <= to; ++id) ids.push_back(id);
    return ids;
}

// Each test gets its own database rows, its own running hall and a client for player 2001, who
// belongs to every club above except kOtherClub. Rows a test changes after SetUp reach the tables
// but not the member lists the hall loaded when it started; several tests depend on that
// difference.
class ClubMembers : public ::testing::Test {
protected:
    void SetUp() override {
        // The rows must be in place before StartHall, because the hall takes its clubs and members
        // from the tables at start.
        LoadClubs(run_);
        // Nobody else joins the official club at login.
        run_.WriteConfig({{"club_cfg/official_club_member_limit", "0"}});
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        president_ = run_.Player(2001);
    }

    HallRun run_;
    // Declared after run_, so it is destroyed first and the client is gone before the hall it
    // talks to.
    std::unique_ptr<GatewayClient> president_;
};

// Checks how the hall corrects page numbers and sizes. With 45 members and pages of 20 there are 3
// pages, and page 3 holds the last five, 2041 to 2045. Asking for page 9 with size 0 gives size
// 30, hence 2 pages, and the page number drops to 2, which holds 2031 to 2045.
TEST_F(ClubMembers, PagesOfTheMemberList) {
    const struct Case {
        int club;
        // The filter in the request: in these cases 0 and 1 both let everybody through, president
        // included, while 2 leaves the vice presidents alone.
        int position;
        int cur_page;
        // Zero or a negative size becomes 30. A size above the number of matching members shrinks
        // to that number, so 20 becomes 2 for the two vice presidents, but it stays 20 when nobody
        // matches.
        int page_count;
        // A page below 1 becomes 1, and otherwise a page above the total becomes the total. With
        // no match the total is 0, so asking for page 1 answers 0 while asking for page 0 answers
        // 1.
        int want_cur_page;
        int want_page_count;
        int want_total_pages;
        std::vector<int> mids;
    } cases[] = {
        {kClub, 0, 3, 20, 3, 20, 3, Range(2041, 2045)},
        {kClub, 0, 9, 0, 2, 30, 2, Range(2031, 2045)},
        {kClub, 1, 0, -4, 1, 30, 2, Range(2001, 2030)},
        {kClub, 0, -2, 20, 1, 20, 3, Range(2001, 2020)},
        {kClub, 0, 1, 45, 1, 45, 1, Range(2001, 2045)},
        // Above every member: one page of them all.
        {kClub, 0, 1, 46, 1, 45, 1, Range(2001, 2045)},
        // The largest page the hall makes.
        {kClub, 0, 2, 1000, 1, 45, 1, Range(2001, 2045)},
        // Vice presidents only, never the president.
        {kClub, 2, 1, 20, 1, 2, 1, {2002, 2003}},
        // Nobody passes: no page.
        {kQuietClub, 2, 1, 20, 0, 20, 0, {}},
        {kQuietClub, 2, 0, 20, 1, 20, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("club " + std::to_string(c.club) + " position " + std::to_string(c.position) + " page " +
                     std::to_string(c.cur_page) + " of " + std::to_string(c.page_count));
        pt_club::CProtoReqMemberList req;
        req.set_position(c.position);
        req.set_club_id(c.club);
        req.set_cur_page(c.cur_page);
        req.set_page_count(c.page_count);
        pt_club::CProtoRspMemberList rsp;
        ASSERT_TRUE(Ask(*president_, pt_club::ReqMemberList, req, &rsp));
        EXPECT_EQ(rsp.err(), 0);
        EXPECT_EQ(rsp.club_id(), c.club);
        // The request leaves show_record unset, yet the reply must carry the field explicitly, as
        // false.
        EXPECT_TRUE(rsp.has_show_record());
        EXPECT_FALSE(rsp.show_record());
        EXPECT_EQ(rsp.cur_page(), c.want_cur_page);
        EXPECT_EQ(rsp.page_count(), c.want_page_count);
        EXPECT_EQ(rsp.total_pages(), c.want_total_pages);
        EXPECT_EQ(Mids(rsp.items()), c.mids);
    }
}

// Club 9999 does not exist and gives -204; kOtherClub exists but the asking player 2001 is no
// member, which gives -208. The list and the search must refuse with the same codes.
TEST_F(ClubMembers, RefusalsCarryTheCodeAlone) {
    const struct Case {
        int club;
        int err;
    } cases[] = {{9999, -204}, {kOtherClub, -208}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.club);
        pt_club::CProtoReqMemberList list;
        list.set_position(0);
        list.set_club_id(c.club);
        pt_club::CProtoRspMemberList listed;
        ASSERT_TRUE(Ask(*president_, pt_club::ReqMemberList, list, &listed));
        EXPECT_EQ(listed.err(), c.err);
        // The has_ checks matter because an unset number would also read as 0; a refusal must
        // leave these fields out altogether.
        EXPECT_FALSE(listed.has_club_id() || listed.has_cur_page() || listed.has_total_pages());
        EXPECT_EQ(listed.items_size(), 0);

        pt_club::CProtoReqSearchMember search;
        search.set_club_id(c.club);
        search.set_seach_info("");
        pt_club::CProtoRspSearchMember found;
        ASSERT_TRUE(Ask(*president_, pt_club::ReqSearchMember, search, &found));
        EXPECT_EQ(found.err(), c.err);
        EXPECT_FALSE(found.has_club_id());
        EXPECT_EQ(found.items_size(), 0);
    }
}

TEST_F(ClubMembers, ItemsShowTheRecordOnlyWhenAsked) {
    // One member row, one user row and two notes make the expected 4. The notes have the same
    // subject, 2005, but different writers, 2001 and 2002. All of this is written while the hall
    // runs, so the page has to read it from the tables.
    ASSERT_EQ(
        run_.GameExec("UPDATE `club_members` SET `score`=12.5,`game_count`=7,`fuwu_cost`=-3,`club_fund`=0 "
                      "WHERE `club_id`=1601 AND `mid`=2005;"
                      "UPDATE `user` SET `personal_sign`='hi',`linestate`=1 WHERE `Id`=2005;"
                      "INSERT INTO `user_mark` VALUES(2001,2005,'mine','good'),(2002,2005,'theirs','bad')"),
        4);
    for (bool show_record : {false, true}) {
        SCOPED_TRACE(show_record);
        pt_club::CProtoReqMemberList req;
        req.set_position(0);
        req.set_club_id(kClub);
        req.set_show_record(show_record);
        req.set_cur_page(1);
        req.set_page_count(5);
        pt_club::CProtoRspMemberList rsp;
        ASSERT_TRUE(Ask(*president_, pt_club::ReqMemberList, req, &rsp));
        EXPECT_EQ(rsp.show_record(), show_record);
        ASSERT_EQ(Mids(rsp.items()), Range(2001, 2005));
        // A first page of five in id order puts 2005 at index 4 and 2004, about whom nobody has a
        // note, at index 3.
        const pt_club::CProtoMemberInfo& item = rsp.items(4);
        EXPECT_EQ(item.name(), "p2005");
        EXPECT_EQ(item.position(), 0);
        // Lists never carry head images.
        EXPECT_TRUE(item.has_imgurl());
        EXPECT_EQ(item.imgurl(), "");
        EXPECT_TRUE(item.linestate());
        // The field called logintime carries the stored LastLogoutTime, here 97995.
        EXPECT_EQ(item.logintime(), 100000 - 2005);
        EXPECT_EQ(item.remark(), "mine");
        EXPECT_EQ(item.playmark(), "good");
        EXPECT_EQ(item.personal_sign(), "hi");
        EXPECT_EQ(item.has_win_score(), show_record);
        EXPECT_EQ(item.has_game_count(), show_record);
        EXPECT_EQ(item.has_fuwu_cost(), show_record);
        EXPECT_EQ(item.has_club_found(), show_record);
        if (show_record) {
            // Scores and costs travel as text with one decimal, so a stored -3 comes back as
            // "-3.0"; the game count stays a number.
            EXPECT_EQ(item.win_score(), "12.5");
            EXPECT_EQ(item.game_count(), 7);
            EXPECT_EQ(item.fuwu_cost(), "-3.0");
            EXPECT_EQ(item.club_found(), "0.0");
        }
        EXPECT_EQ(rsp.items(3).remark(), "");
        EXPECT_TRUE(rsp.items(3).has_remark());
    }
    // Another member sees his own notes about the same player.
    std::unique_ptr<GatewayClient> vice = run_.Player(2002);
    pt_club::CProtoReqSearchMember search;
    search.set_club_id(kClub);
    search.set_seach_info("2005");
    pt_club::CProtoRspSearchMember found;
    ASSERT_TRUE(Ask(*vice, pt_club::ReqSearchMember, search, &found));
    // The text 2005 occurs both in this player's id and in his name p2005, yet he is listed once.
    ASSERT_EQ(Mids(found.items()), std::vector<int>{2005});
    EXPECT_EQ(found.items(0).remark(), "theirs");
    EXPECT_EQ(found.items(0).playmark(), "bad");
    // Search results always carry the record.
    EXPECT_EQ(found.items(0).win_score(), "12.5");
    EXPECT_EQ(found.items(0).club_found(), "0.0");
}

// A page reads its members' rows together: each item gets its own player's
// profile and record, a member whose rows are gone keeps those parts empty
// (logged), and a failed read empties that part of every item.
TEST_F(ClubMembers, EachItemGetsItsOwnRowsOrNone) {
    // After the start: 2003 has no user row any more, 2004 no member row.
    ASSERT_EQ(run_.GameExec("UPDATE `club_members` SET `score`=1,`game_count`=1 WHERE `club_id`=1601 AND "
                            "`mid`=2002;"
                            "UPDATE `club_members` SET `score`=5,`game_count`=5 WHERE `club_id`=1601 AND "
                            "`mid`=2005;"
                            "DELETE FROM `user` WHERE `Id`=2003;"
                            "DELETE FROM `club_members` WHERE `club_id`=1601 AND `mid`=2004;"
                            "INSERT INTO `user_mark` VALUES(2001,2002,'two','2'),(2001,2005,'five','5')"),
              6);
    struct Item {
        int mid;
        std::string name;  // "-": no profile
        std::string remark;
        std::string score;  // "-": no record
    };
    // Reduces a reply to what the steps compare, writing "-" for a part that is absent, and checks
    // on the way that the fields of one part are present or absent together.
    auto items_of = [](const pt_club::CProtoRspMemberList& rsp) {
        std::vector<Item> items;
        for (const pt_club::CProtoMemberInfo& item : rsp.items()) {
            // A profile that was read sets the remark field even when there is no note, so its
            // presence tells a loaded profile from a missing one.
            const bool profiled = item.name() != "" || item.has_remark();
            items.push_back({item.mid(), profiled ? item.name() : "-", item.remark(),
                             item.has_win_score() ? item.win_score() : "-"});
            if (!profiled) {
                EXPECT_FALSE(item.linestate()) << item.mid();
                EXPECT_EQ(item.logintime(), 0) << item.mid();
                // Without a profile the record is left out too: 2003 still has his member row in
                // the first step but shows no score.
                EXPECT_FALSE(item.has_win_score()) << item.mid();
            }
            EXPECT_EQ(item.has_game_count(), item.has_win_score()) << item.mid();
        }
        return items;
    };
    // Asks for the first six members with their records. It uses EXPECT rather than ASSERT because
    // a fatal assertion cannot be used in a function that returns a value; after a failed request
    // the size check in the loop stops the test.
    auto list = [&]() {
        pt_club::CProtoReqMemberList req;
        req.set_position(0);
        req.set_club_id(kClub);
        req.set_show_record(true);
        req.set_cur_page(1);
        req.set_page_count(6);
        pt_club::CProtoRspMemberList rsp;
        EXPECT_TRUE(Ask(*president_, pt_club::ReqMemberList, req, &rsp));
        EXPECT_EQ(rsp.err(), 0);
        return rsp;
    };
    // The steps build on each other and must keep their order, as no schema change is undone: the
    // third still runs with the renamed column of the second. Losing the records leaves names and
    // notes intact, whereas losing only the notes table empties the whole profile, name included,
    // and with it the record.
    const struct Step {
        const char* what;
        std::string sql;  // run before the page is asked for
        std::vector<Item> items;
        std::vector<std::string> lines;
    } steps[] = {
        {"rows as stored",
         "",
         {{2001, "p2001", "", "0.0"},
          {2002, "p2002", "two", "1.0"},
          {2003, "-", "", "-"},
          {2004, "p2004", "", "-"},
          {2005, "p2005", "five", "5.0"},
          {2006, "p2006", "", "0.0"}},
         {"LoadUserInfoFromDb BD IS ERROR ! mid:2003",
          "LoadUserInfoFromDb BD IS ERROR ! club_id:1601 mid:2004"}},
        {"the records cannot be read",
         "ALTER TABLE `club_members` RENAME COLUMN `fuwu_cost` TO `cost_gone`",
         {{2001, "p2001", "", "-"},
          {2002, "p2002", "two", "-"},
          {2003, "-", "", "-"},
          {2004, "p2004", "", "-"},
          {2005, "p2005", "five", "-"},
          {2006, "p2006", "", "-"}},
         {"LoadUserInfoFromDb BD IS ERROR ! club_id:1601 mid:2006"}},
        {"the profiles cannot be read either",
         "RENAME TABLE `user_mark` TO `user_mark_gone`",
         {{2001, "-", "", "-"},
          {2002, "-", "", "-"},
          {2003, "-", "", "-"},
          {2004, "-", "", "-"},
          {2005, "-", "", "-"},
          {2006, "-", "", "-"}},
         // The lines are bounded: the first of them.
         {"LoadUserInfoFromDb BD IS ERROR ! mid:2001"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Renaming a column or a table affects no rows, so success is 0 here rather than a row
        // count.
        if (!step.sql.empty()) ASSERT_EQ(run_.GameExec(step.sql), 0) << run_.dbs.LastError();
        const std::vector<Item> items = items_of(list());
        // Has to be fatal, since the loop below indexes both lists by the same position.
        ASSERT_EQ(items.size(), step.items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(step.items[i].mid);
            EXPECT_EQ(items[i].mid, step.items[i].mid);
            EXPECT_EQ(items[i].name, step.items[i].name);
            EXPECT_EQ(items[i].remark, step.items[i].remark);
            EXPECT_EQ(items[i].score, step.items[i].score);
        }
        // A line counts wherever it stands in the log, so each step waits for one that earlier
        // steps could not have produced. Member 2006 had all his rows in the first step, and a
        // line with mid:2001 but no club_id concerns a profile, which nobody but 2003 lacked
        // before the last step.
        for (const std::string& line : step.lines) EXPECT_TRUE(run_.WaitLogged(line)) << line;
    }
}

// The hall stops after 16 hits, and a match by id and a match by name are separate hits. In
// kBothClub the text 40 hits each member twice, so 16 / 2 = 8 are returned; in kIdsClub the text
// 41 hits by id alone and 16 are returned. Letter case counts: "ob" finds bob and Bobby, "Bo" only
// Bobby.
TEST_F(ClubMembers, SearchByIdAndName) {
    const struct Case {
        int club;
        const char* text;
        std::vector<int> mids;
    } cases[] = {
        {kSearchClub, "12", {112, 1200}},
        {kSearchClub, "ob", {1200, 5000}},
        {kSearchClub, "Bo", {5000}},
        {kSearchClub, "zzz", {}},
        {kSearchClub, "'; DROP TABLE `user`; --", {}},
        // Found by id and by name, each member counts twice: 8 members.
        {kBothClub, "40", Range(4001, 4008)},
        // Found by id only: 16.
        {kIdsClub, "41", Range(4101, 4116)},
        // The empty text is in every id and every name.
        {kIdsClub, "", {2001, 4101, 4102, 4103, 4104, 4105, 4106, 4107}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("club ") + std::to_string(c.club) + " text " + c.text);
        pt_club::CProtoReqSearchMember req;
        req.set_club_id(c.club);
        req.set_seach_info(c.text);
        pt_club::CProtoRspSearchMember rsp;
        ASSERT_TRUE(Ask(*president_, pt_club::ReqSearchMember, req, &rsp));
        EXPECT_EQ(rsp.err(), 0);
        EXPECT_EQ(rsp.club_id(), c.club);
        EXPECT_EQ(Mids(rsp.items()), c.mids);
    }
    // The search text containing SQL must have been taken as plain text: the user table still
    // exists and player 112 is still in it.
    EXPECT_EQ(run_.GameCell("SELECT COUNT(*) FROM `user` WHERE `Id` = 112"), "1");
}

// With records asked for, an agent (user_type 1) gets only members whose bind_agent is his id,
// which leaves out even himself. Without records he sees the whole club, and an ordinary player
// sees everyone either way.
TEST_F(ClubMembers, AnAgentSeesTheRecordsOfHisPlayersOnly) {
    // 3001 an agent, 3002 bound to him, 3003 not; the official club holds
    // the three and its creator is nobody of them.
    ASSERT_EQ(run_.GameExec(
                  "INSERT INTO `user`(`Id`,`Nike`,`user_type`,`bind_agent`) VALUES"
                  "(3001,'agent',1,0),(3002,'bound',0,3001),(3003,'free',0,0);"
                  "INSERT INTO `club_members`(`club_id`,`mid`) VALUES(1500,3001),(1500,3002),(1500,3003)"),
              6);
    // The rows came after the start: a second run loads them.
    run_.hall.Kill();
    run_.StartHall();
    ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
    std::unique_ptr<GatewayClient> agent = run_.Player(3001);
    std::unique_ptr<GatewayClient> free_player = run_.Player(3003);
    const struct Case {
        GatewayClient* player;
        bool show_record;
        std::vector<int> mids;
    } cases[] = {
        {agent.get(), true, {3002}},
        {agent.get(), false, {3001, 3002, 3003}},
        {free_player.get(), true, {3001, 3002, 3003}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.player->mid()) + (c.show_record ? " with records" : ""));
        pt_club::CProtoReqMemberList req;
        // No page or size is set, so the defaults of the hall apply, and all three members fit on
        // the page they give.
        req.set_position(0);
        req.set_club_id(1500);
        req.set_show_record(c.show_record);
        pt_club::CProtoRspMemberList rsp;
        ASSERT_TRUE(Ask(*c.player, pt_club::ReqMemberList, req, &rsp));
        EXPECT_EQ(rsp.err(), 0);
        std::vector<int> mids = Mids(rsp.items());
        // Unlike the players of LoadClubs, these three were inserted without logout times, so only
        // the set of members is compared and not their order.
        std::sort(mids.begin(), mids.end());
        EXPECT_EQ(mids, c.mids);
    }
}

// The diamonds are stored in NumsCard2 and sent as curgold. Player 2005 and the user of type 2
// read 77, while 2001 reads 0 although he is president of a club 2005 belongs to. The note is
// again the reader's own, so only 2001 gets "r".
TEST_F(ClubMembers, ProfilesShowDiamondsToThePlayerAndTheStaffOnly) {
    ASSERT_EQ(run_.GameExec("UPDATE `user` SET `NumsCard2`=77,`Sex`=2,`personal_sign`='sig' WHERE `Id`=2005;"
                            "INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES(3100,'gm',2);"
                            "INSERT INTO `user_mark` VALUES(2001,2005,'r','p')"),
              3);
    std::unique_ptr<GatewayClient> subject = run_.Player(2005);
    std::unique_ptr<GatewayClient> gm = run_.Player(3100);
    const struct Case {
        GatewayClient* reader;
        int cards;
        const char* remark;
    } cases[] = {{president_.get(), 0, "r"}, {subject.get(), 77, ""}, {gm.get(), 77, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader->mid());
        pt_club::CProtoReqMemberInfo req;
        req.set_mid(2005);
        pt_club::CProtoRspMemberInfo rsp;
        ASSERT_TRUE(Ask(*c.reader, pt_club::ReqMemberInfo, req, &rsp));
        EXPECT_EQ(rsp.err(), 0);
        EXPECT_EQ(rsp.mid(), 2005);
        // A single profile carries the head image, which the member lists leave blank.
        EXPECT_EQ(rsp.imgurl(), "img2005");
        EXPECT_EQ(rsp.nick(), "p2005");
        EXPECT_EQ(rsp.gender(), 2);
        EXPECT_EQ(rsp.curgold(), c.cards);
        EXPECT_EQ(rsp.remarks(), c.remark);
        EXPECT_TRUE(rsp.has_playmark());
        EXPECT_EQ(rsp.personal_sign(), "sig");
    }
    pt_club::CProtoReqMemberInfo req;
    req.set_mid(987654);
    pt_club::CProtoRspMemberInfo rsp;
    ASSERT_TRUE(Ask(*president_, pt_club::ReqMemberInfo, req, &rsp));
    EXPECT_EQ(rsp.err(), -7);
    // IsInitialized is true only when every required field is set, so this refusal, unlike those
    // of the list and the search, must also fill in its required fields, with neutral values.
    EXPECT_TRUE(rsp.IsInitialized());
    EXPECT_EQ(0, rsp.mid());
    EXPECT_EQ("", rsp.nick());
    EXPECT_EQ(0, rsp.curgold());
}

TEST_F(ClubMembers, NotesAreStoredExactlyAndOncePerPair) {
    // The length is given because the text contains a zero byte, at which a plain literal would be
    // cut off. It counts 14 bytes: ten up to the second quote, the zero byte and the three letters
    // of "end".
    const std::string odd("it's \\ \"q\"\0end", 14);
    // The steps run in order against the same pair of players, so each one starts from the texts
    // the previous accepted step left behind.
    const struct Step {
        std::string remark;
        std::string play_mark;
        int err;
    } steps[] = {
        {"first", "one", 0},
        {"second", "two", 0},
        // The same texts again change no row and still succeed.
        {"second", "two", 0},
        {odd, "", 0},
        // Longer than the column holds: refused, the last texts stay.
        {std::string(513, 'x'), "", -7},
        {"\xff\xfe", "", -7},
    };
    // Holds the last remark the hall accepted. A refused step does not move it, so the profile
    // read after that step proves that the old text survived.
    std::string stored_remark;
    for (const Step& s : steps) {
        // Cut to 20 characters to keep the 513 character remark from flooding the failure message.
        SCOPED_TRACE(s.remark.substr(0, 20));
        pt_club::CProtoReqSetMemberRemark req;
        req.set_mid(2005);
        req.set_remarks(s.remark);
        req.set_playmark(s.play_mark);
        pt_club::CProtoRspSetMemberRemark rsp;
        ASSERT_TRUE(Ask(*president_, pt_club::ReqSetMemberRemark, req, &rsp));
        EXPECT_EQ(rsp.err(), s.err);
        if (s.err == 0) stored_remark = s.remark;
        pt_club::CProtoReqMemberInfo ask;
        ask.set_mid(2005);
        pt_club::CProtoRspMemberInfo profile;
        ASSERT_TRUE(Ask(*president_, pt_club::ReqMemberInfo, ask, &profile));
        EXPECT_EQ(profile.remarks(), stored_remark);
    }
    // Four accepted writes must leave a single row, so a later note replaces the earlier one for
    // the same writer and subject.
    EXPECT_EQ(run_.GameCell("SELECT COUNT(*) FROM `user_mark` WHERE `src_mid`=2001 AND `dst_mid`=2005"), "1");
    // Compared in hex so that the quotes, the backslash and the zero byte are checked byte by
    // byte: 5C is the backslash and 00 the zero byte. The query names only the writer, so it has
    // to run before the next note by 2001 adds a second row.
    EXPECT_EQ(run_.GameCell("SELECT HEX(`remark`) FROM `user_mark` WHERE `src_mid`=2001"),
              "69742773205C2022712200656E64");
    // Notes about a player without a row are kept as well.
    pt_club::CProtoReqSetMemberRemark req;
    // The same id gets -7 when its profile is asked for, but writing a note does not require the
    // subject to exist.
    req.set_mid(987654);
    req.set_remarks("ghost");
    req.set_playmark("");
    pt_club::CProtoRspSetMemberRemark rsp;
    ASSERT_TRUE(Ask(*president_, pt_club::ReqSetMemberRemark, req, &rsp));
    EXPECT_EQ(rsp.err(), 0);
    EXPECT_EQ(run_.GameCell("SELECT `remark` FROM `user_mark` WHERE `dst_mid`=987654"), "ghost");
}

}  // namespace
