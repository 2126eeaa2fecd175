// Applications and their audit, positions, removal, exit and the servers'
// direct join, through the running hall.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "club_requests.h"

namespace {

using clubtest::Ask;
using clubtest::ClubHall;
using clubtest::GatewayClient;
using clubtest::milliseconds;

// Sends club requests to a running hall, as players or as servers, and checks the err of the
// answers, the notices others receive and the rows left in the database. Apply and Audit each send
// one request and return its err, so that tests can run tables of cases, while Members and
// Applicants turn rows into one string to compare. The cases of a table share one hall and one
// database, so each starts from what the earlier ones left and their order matters. Each test
// inserts its own rows before Start, so that the hall has them from its first request.
class HallClubMembership : public ClubHall {
protected:
    // Returns the answer's err, 0 for an accepted application. The club id must come back even in
    // a refusal, also for a club that does not exist. A missing answer is recorded as a failure
    // but does not stop the caller, since a function that returns a value cannot use ASSERT.
    int Apply(int mid, int club_id, const std::string& verification = "let me in") {
        pt_club::CProtoReqJoinClub req;
        req.set_club_id(club_id);
        req.set_verification(verification);
        pt_club::CProtoRspJoinClub rsp;
        EXPECT_TRUE(Ask(P(mid), pt_club::ReqJoinClub, req, pt_club::RspJoinClub, &rsp));
        EXPECT_EQ(club_id, rsp.club_id());
        return rsp.err();
    }
    // Here mid decides on the application of target: agree true admits him, false rejects him. The
    // answer must repeat the club, the target and the decision in refusals too, so callers compare
    // only the err.
    int Audit(int mid, int club_id, int target, bool agree) {
        pt_club::CProtoReqAuditApply req;
        req.set_club_id(club_id);
        req.set_target_mid(target);
        req.set_agree(agree);
        pt_club::CProtoRspAuditApply rsp;
        EXPECT_TRUE(Ask(P(mid), pt_club::ReqAuditApply, req, pt_club::RspAuditApply, &rsp));
        EXPECT_EQ(club_id, rsp.club_id());
        EXPECT_EQ(target, rsp.target_mid());
        EXPECT_EQ(agree, rsp.agree());
        return rsp.err();
    }
    // Sorting by mid makes the result independent of the order in which the applications came.
    // GROUP_CONCAT over no rows gives NULL, which IFNULL turns into an empty string for a club
    // without applications.
    std::string Applicants(int club_id) {
        return Cell(
            "SELECT IFNULL(GROUP_CONCAT(`mid` ORDER BY `mid`),'') FROM `club_applicants` WHERE "
            "`club_id` = " +
            std::to_string(club_id));
    }
};

// The stages build on each other and follow player 105: he applies, is listed, is rejected, waits
// out the cooldown, applies again, is admitted and is still a member after a restart.
TEST_F(HallClubMembership, ApplicationsAndAudits) {
    // 1003 is full at level 1 (4 members); 106 is in two clubs, the join
    // limit, and has applied to 1002 before.
    ASSERT_EQ(9, run_.GameExec(
                     "INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`level`) VALUES"
                     "(1003,'Full',103,1),(1004,'Two',104,1);"
                     "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES"
                     "(1003,103,2),(1003,107,0),(1003,108,0),(1003,106,0),(1004,104,2),(1004,106,0);"
                     "INSERT INTO `club_applicants`(`club_id`,`mid`,`verification`) VALUES(1002,106,'x')"));
    // With a limit of 2, player 106 can join no further club, being in 1003 and 1004. The cooldown
    // of 2 seconds is long enough to meet a repeated application and short enough to wait out.
    Start({{"club_cfg/join_limit", "2"}, {"club_cfg/join_cd_time", "2"}});
    // 105's refused tries come before his accepted one, which shows that a refusal neither leaves
    // an application nor starts the cooldown. His repeat comes at once, within the 2 seconds, and
    // gets -207 rather than -215: a pending application is reported before the cooldown.
    struct Case {
        const char* what;
        int mid;
        int club_id;
        // The refused text has 257 characters, one more than the 256 that the long list test
        // stores whole. The text with both kinds of quotes must reach the row unchanged, and is
        // read back from the list below.
        std::string verification;
        int err;
    } cases[] = {
        {"no such club", 105, 1999, "v", -204},
        {"a member", 102, 1002, "v", -205},
        {"a full club", 105, 1003, "v", -206},
        {"at the join limit", 106, 1002, "v", -203},
        {"a text longer than its column", 105, 1002, std::string(257, 'v'), -1},
        {"an application", 105, 1002, "it's \"me\"", 0},
        {"again while it is pending", 105, 1002, "v", -207},
        {"another player", 104, 1002, "v", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.err, Apply(c.mid, c.club_id, c.verification));
    }
    // 104 and 105 are the two accepted applications. 106 is the row inserted at the start: his new
    // try was refused with -203 and left the old application alone.
    EXPECT_EQ("104,105,106", Applicants(1002));

    struct ListCase {
        int mid;
        int club_id;
        int err;
        // The list answer names the club only if it exists: -204 comes without a club id, while
        // -208 and -209 carry it.
        bool club_id_set;
    } lists[] = {{100, 1999, -204, false}, {105, 1002, -208, true}, {102, 1002, -209, true}};
    for (const ListCase& c : lists) {
        SCOPED_TRACE(c.mid);
        pt_club::CProtoReqApplyList req;
        req.set_club_id(c.club_id);
        pt_club::CProtoRspApplyList rsp;
        ASSERT_TRUE(Ask(P(c.mid), pt_club::ReqApplyList, req, pt_club::RspApplyList, &rsp));
        EXPECT_EQ(c.err, rsp.err());
        EXPECT_EQ(c.club_id_set, rsp.has_club_id());
        EXPECT_EQ(0, rsp.items_size());
    }
    pt_club::CProtoReqApplyList list_req;
    list_req.set_club_id(1002);
    pt_club::CProtoRspApplyList list;
    ASSERT_TRUE(Ask(P(101), pt_club::ReqApplyList, list_req, pt_club::RspApplyList, &list));
    ASSERT_EQ(0, list.err());
    ASSERT_EQ(3, list.items_size());
    // Items 0, 1 and 2 are 104, 105 and 106, by player id and not by time, as 105 applied before
    // 104. Name and image are added by the hall, since an application carries only its text.
    EXPECT_EQ(104, list.items(0).mid());
    EXPECT_EQ("p105", list.items(1).name());
    EXPECT_EQ("img105", list.items(1).imgurl());
    EXPECT_EQ("it's \"me\"", list.items(1).verification());
    // 104 applied last; its second may be later than 105's.
    EXPECT_EQ(list.items(0).apply_time(), list.last_apply_time());
    EXPECT_LE(list.items(1).apply_time(), list.last_apply_time());
    EXPECT_EQ("x", list.items(2).verification());
    // Without this check, times that were all left at 0 would pass the two comparisons above.
    EXPECT_GT(list.last_apply_time(), 0);

    GatewayClient& applicant = P(105);
    // The auditor is checked before the target: 102 and 106 are refused with -209 and -208
    // although 105's application exists. Both the vice president 101 and the president 100 get as
    // far as the target. The rejection deletes the application, so the same decision again finds
    // none and gets -213.
    struct AuditCase {
        const char* what;
        int mid;
        int target;
        bool agree;
        int err;
    } audits[] = {
        {"an ordinary member", 102, 105, true, -209}, {"not a member", 106, 105, true, -208},
        {"a member as target", 101, 102, true, -205}, {"no application", 101, 107, true, -213},
        {"a rejection", 101, 105, false, 0},          {"the same again", 100, 105, false, -213},
    };
    for (const AuditCase& c : audits) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.err, Audit(c.mid, 1002, c.target, c.agree));
    }
    pt_club::CProtoNotifyAuditApply notice;
    ASSERT_TRUE(applicant.ReceiveMessage(pt_club::NotifyAuditApply, &notice));
    // ShortDebugString prints each field that is set, so this one comparison fails on a wrong
    // value, a missing field and an extra one alike.
    EXPECT_EQ("club_name: \"Friends\" agree: false club_type: 0", notice.ShortDebugString());
    EXPECT_EQ("104,106", Applicants(1002));

    // Cooling down for join_cd_time seconds after the application, then free.
    EXPECT_EQ(-215, Apply(105, 1002));
    // Each poll is a real application, and polling stops at the first one accepted, so 105 ends
    // with a single pending application. Refused polls must not start the cooldown anew, or quick
    // polling could keep it from ever ending. The limit of 6 seconds is three times the cooldown.
    ASSERT_TRUE(halltest::WaitFor([&] { return Apply(105, 1002) == 0; }, milliseconds(6000)));

    // An admission beyond the join limit takes the application away.
    GatewayClient& limited = P(106);
    EXPECT_EQ(-203, Audit(100, 1002, 106, true));
    EXPECT_EQ("104,105", Applicants(1002));
    // Unlike a rejected or an admitted applicant, 106 is told nothing when his application falls
    // to the join limit.
    EXPECT_FALSE(limited.Expect(pt_club::NotifyAuditApply, milliseconds(200)));
    EXPECT_EQ(0, Audit(100, 1002, 105, true));
    ASSERT_TRUE(applicant.ReceiveMessage(pt_club::NotifyAuditApply, &notice));
    EXPECT_EQ("club_name: \"Friends\" agree: true club_type: 0", notice.ShortDebugString());
    EXPECT_EQ("100:2,101:1,102:0,105:0", Members(1002));

    // A restart holds the same members and applications.
    ASSERT_NO_FATAL_FAILURE(Restart());
    // 105's application went with his admission, so 104's is the one left to load. That 105 then
    // gets -205 shows that the hall knows him as a member from the stored row.
    ASSERT_TRUE(Ask(P(100), pt_club::ReqApplyList, list_req, pt_club::RspApplyList, &list));
    ASSERT_EQ(1, list.items_size());
    EXPECT_EQ(104, list.items(0).mid());
    EXPECT_EQ(-205, Apply(105, 1002));
    EXPECT_EQ(0, Audit(101, 1002, 104, true));
    EXPECT_EQ("100:2,101:1,102:0,104:0,105:0", Members(1002));
}

// Position 2 is the president, 1 a vice president and 0 an ordinary member. Level 1 has room for
// one vice president, so 102 is refused with -222 while 101 holds the place, and the same request
// succeeds once 101 is made ordinary. The last three cases therefore need their order.
TEST_F(HallClubMembership, Positions) {
    ASSERT_EQ(1, run_.GameExec("INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES(1002,103,0)"));
    Start();
    struct Case {
        const char* what;
        int mid;
        int target;
        int position;
        int err;
    } cases[] = {
        {"not a member", 105, 102, 1, -208},
        {"a target outside the club", 100, 105, 1, -210},
        {"the president himself", 100, 100, 1, -209},
        {"a vice president", 101, 102, 1, -209},
        {"the president's position", 100, 102, 2, -225},
        {"a negative position", 100, 102, -1, -1},
        {"the position held", 100, 102, 0, -212},
        {"more vice presidents than the level allows", 100, 102, 1, -222},
        {"a vice president made ordinary", 100, 101, 0, 0},
        {"then another made vice president", 100, 102, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pt_club::CProtoReqSetPosition req;
        req.set_club_id(1002);
        req.set_target_mid(c.target);
        req.set_position(c.position);
        pt_club::CProtoRspSetPosition rsp;
        ASSERT_TRUE(Ask(P(c.mid), pt_club::ReqSetPosition, req, pt_club::RspSetPosition, &rsp));
        EXPECT_EQ(c.err, rsp.err());
        EXPECT_EQ(c.err == 0, rsp.has_club_id());
        // A successful answer is the request's fields behind the err. The prefix "err: 0 " has 7
        // characters, so substr(7) leaves exactly the text the request prints: club, target and
        // position.
        if (c.err == 0) EXPECT_EQ(req.ShortDebugString(), rsp.ShortDebugString().substr(7));
    }
    EXPECT_EQ("100:2,101:0,102:1,103:0", Members(1002));
}

TEST_F(HallClubMembership, RemovalAndExit) {
    ASSERT_EQ(2, run_.GameExec("INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES"
                               "(1002,103,1),(1002,104,0)"));
    Start();
    // Two rooms are stored under the club, 41 for member 103 and 42 for member 101. Only 103 is
    // removed below, so 42 would show up in a notice if the hall took the rooms of the whole club
    // instead of those of the removed member.
    ASSERT_EQ(0, run_.redis_client.set_asyn("CLUB_ROOMSx|1002|0|s|103", clubtest::RoomValue(41)));
    ASSERT_EQ(0, run_.redis_client.set_asyn("CLUB_ROOMSx|1002|0|s|101", clubtest::RoomValue(42)));
    // The game server is linked before the first removal, because it has to be connected when the
    // room notices go out.
    std::unique_ptr<GatewayClient> game = run_.ServerLink(common::emEpType_GameServer, 11);
    GatewayClient& removed = P(103);
    GatewayClient& creator = P(100);

    // A member can be removed only by someone of higher position: 101 may remove 104 but not 103,
    // who is a vice president like himself, and the president cannot remove even himself. The
    // refusals come first, while 103 and 104 are still members; the last two cases succeed and
    // cause the two room notices read below.
    struct Case {
        const char* what;
        int mid;
        int target;
        int err;
    } cases[] = {
        {"not a member", 105, 102, -208},
        {"a target outside the club", 100, 105, -210},
        {"an ordinary member", 102, 104, -209},
        {"a vice president removes a vice president", 101, 103, -209},
        {"the president himself", 100, 100, -209},
        {"the vice president removes an ordinary member", 101, 104, 0},
        {"the president removes a vice president", 100, 103, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pt_club::CProtoReqRemoveMember req;
        req.set_club_id(1002);
        req.set_target_mid(c.target);
        pt_club::CProtoRspRemoveMember rsp;
        ASSERT_TRUE(Ask(P(c.mid), pt_club::ReqRemoveMember, req, pt_club::RspRemoveMember, &rsp));
        EXPECT_EQ(c.err, rsp.err());
        EXPECT_EQ(1002, rsp.club_id());
        EXPECT_EQ(c.target, rsp.target_mid());
    }
    pt_club::CProtoNotifyRemoveMember notice;
    ASSERT_TRUE(removed.ReceiveMessage(pt_club::NotifyRemoveMember, &notice));
    EXPECT_EQ("creater_id: 100 nike: \"p100\" club_name: \"Friends\" club_id: 1002",
              notice.ShortDebugString());
    // One room notice per removal: none of 104's rooms, 103's room 41.
    pt_club::CProtoNotifyDismissClubRoom rooms;
    ASSERT_TRUE(game->ReceiveMessage(pt_club::NotifyDismissClubRoom, &rooms));
    EXPECT_EQ("type: 2", rooms.ShortDebugString());
    ASSERT_TRUE(game->ReceiveMessage(pt_club::NotifyDismissClubRoom, &rooms));
    EXPECT_EQ("room_id: 41 type: 2", rooms.ShortDebugString());
    EXPECT_EQ("100:2,101:1,102:0", Members(1002));

    // The president cannot leave his own club and gets -224. In contrast to the list of
    // applications, the answer names the club even when it does not exist.
    struct ExitCase {
        const char* what;
        int mid;
        int club_id;
        int err;
    } exits[] = {
        {"no such club", 102, 1999, -204},
        {"not a member", 105, 1002, -208},
        {"the president", 100, 1002, -224},
        {"an ordinary member", 102, 1002, 0},
    };
    for (const ExitCase& c : exits) {
        SCOPED_TRACE(c.what);
        pt_club::CProtoReqExitClub req;
        req.set_club_id(c.club_id);
        pt_club::CProtoRspExitClub rsp;
        ASSERT_TRUE(Ask(P(c.mid), pt_club::ReqExitClub, req, pt_club::RspExitClub, &rsp));
        EXPECT_EQ(c.err, rsp.err());
        EXPECT_EQ(c.club_id, rsp.club_id());
    }
    pt_club::CProtoNotifyExitClub left;
    ASSERT_TRUE(creator.ReceiveMessage(pt_club::NotifyExitClub, &left));
    EXPECT_EQ("mid: 102 nike: \"p102\" club_name: \"Friends\" club_id: 1002", left.ShortDebugString());
    // The news row may be written after the exit has been answered, so the cell is polled until it
    // holds the expected text. The value it ends with is then compared, so a timeout shows what
    // was there instead.
    EXPECT_EQ("p102,Friends,0", run_.WaitGameCell("SELECT CONCAT_WS(',',`param1`,`param2`,`param3`) FROM "
                                                  "`club_news` WHERE `club_id` = 1002 AND `new_type` = 7",
                                                  "p102,Friends,0"));
    // 102 had no rooms, and his exit sends no room notice. The removal of 104, who had none
    // either, did send one with the type alone.
    EXPECT_FALSE(game->Expect(pt_club::NotifyDismissClubRoom, milliseconds(200)));
    EXPECT_EQ("100:2,101:1", Members(1002));
}

// A refused row leaves the club's members and applications as stored: the
// lists the hall shows agree with the rows, before and after a restart, and
// a refused admission keeps the application.
TEST_F(HallClubMembership, ARefusedRowLeavesMembersAndApplicationsAsStored) {
    // GameExec returns the rows changed by all its statements together: 1 member and 3
    // applications make 4.
    ASSERT_EQ(4, run_.GameExec("INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES(1002,103,0);"
                               "INSERT INTO `club_applicants`(`club_id`,`mid`,`verification`) VALUES"
                               "(1002,104,'v'),(1002,105,'v'),(1002,106,'v')"));
    // Level 1 otherwise ends at 4 members and one vice president, and the club already has both.
    // Without the higher limits the admissions would be refused with -206 and the position with
    // -222, before any statement reached a trigger.
    Start({{"club_cfg_item/1", "members_limit=\"10\" second_leader_num=\"2\" price=\"100\""}});
    std::unique_ptr<GatewayClient> web = run_.ServerLink(6, 1);
    // The members (mid:position) and applications as the president sees them.
    auto held = [&]() {
        pt_club::CProtoReqMemberList members_req;
        members_req.set_position(0);
        members_req.set_club_id(1002);
        members_req.set_page_count(50);
        pt_club::CProtoRspMemberList members;
        EXPECT_TRUE(Ask(P(100), pt_club::ReqMemberList, members_req, pt_club::RspMemberList, &members));
        // The map sorts the members by id, so the text can be compared with the stored one
        // whatever order the hall lists them in. The applications below keep the hall's order,
        // which is thereby checked as well.
        std::map<int, int> positions;
        for (const auto& item : members.items()) positions[item.mid()] = item.position();
        std::string out;
        for (const auto& entry : positions)
            out +=
                (out.empty() ? "" : ",") + std::to_string(entry.first) + ":" + std::to_string(entry.second);
        pt_club::CProtoReqApplyList apply_req;
        apply_req.set_club_id(1002);
        pt_club::CProtoRspApplyList applies;
        EXPECT_TRUE(Ask(P(100), pt_club::ReqApplyList, apply_req, pt_club::RspApplyList, &applies));
        out += "|";
        for (int i = 0; i < applies.items_size(); ++i)
            out += (i == 0 ? "" : ",") + std::to_string(applies.items(i).mid());
        return out;
    };
    auto stored = [&]() { return Members(1002) + "|" + Applicants(1002); };
    const std::string before = "100:2,101:1,102:0,103:0|104,105,106";
    ASSERT_EQ(before, stored());
    ASSERT_EQ(before, held());

    auto position = [&](int mid, int target, int value) {
        pt_club::CProtoReqSetPosition req;
        req.set_club_id(1002);
        req.set_target_mid(target);
        req.set_position(value);
        pt_club::CProtoRspSetPosition rsp;
        EXPECT_TRUE(Ask(P(mid), pt_club::ReqSetPosition, req, pt_club::RspSetPosition, &rsp));
        return rsp.err();
    };
    auto remove = [&](int mid, int target) {
        pt_club::CProtoReqRemoveMember req;
        req.set_club_id(1002);
        req.set_target_mid(target);
        pt_club::CProtoRspRemoveMember rsp;
        EXPECT_TRUE(Ask(P(mid), pt_club::ReqRemoveMember, req, pt_club::RspRemoveMember, &rsp));
        return rsp.err();
    };
    auto exit = [&](int mid) {
        pt_club::CProtoReqExitClub req;
        req.set_club_id(1002);
        pt_club::CProtoRspExitClub rsp;
        EXPECT_TRUE(Ask(P(mid), pt_club::ReqExitClub, req, pt_club::RspExitClub, &rsp));
        return rsp.err();
    };
    // The outcome of a direct join is read from the hall's log: -7 if the line for this player
    // appears, otherwise 1, which no case expects and which therefore fails the comparison.
    auto auto_join = [&](int mid) {
        pt_club::CProtoReqAutoJoinClub req;
        req.set_club_id(1002);
        req.set_mid(mid);
        req.set_anent_id(77);
        EXPECT_TRUE(run_.SendFrom(*web, common::emEpType_GateWay, 0, pt_club::ReqAutoJoinClub,
                                  req.SerializeAsString()));
        return run_.WaitLogged("(INFO) OnAutoJoinClub|err: -7 club_id: 1002 mid: " + std::to_string(mid)) ? -7
                                                                                                          : 1;
    };
    // Each request would succeed without its trigger, so -7 can only come from the refused
    // statement. In the third case the member row of 105 is already inserted when the delete of
    // his application fails, and the hall has to take that row back: 105 must not be among the
    // members afterwards.
    const struct Case {
        const char* what;
        const char* table;  // whose statement the trigger refuses
        const char* event;
        std::function<int()> request;
    } cases[] = {
        {"an application", "club_applicants", "INSERT", [&] { return Apply(107, 1002); }},
        {"an admission, the member row", "club_members", "INSERT",
         [&] { return Audit(101, 1002, 104, true); }},
        {"an admission, the application's delete", "club_applicants", "DELETE",
         [&] { return Audit(101, 1002, 105, true); }},
        {"a rejection", "club_applicants", "DELETE", [&] { return Audit(101, 1002, 106, false); }},
        {"a position", "club_members", "UPDATE", [&] { return position(100, 102, 1); }},
        {"a removal", "club_members", "DELETE", [&] { return remove(101, 103); }},
        {"an exit", "club_members", "DELETE", [&] { return exit(102); }},
        {"a direct join", "club_members", "INSERT", [&] { return auto_join(107); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SIGNAL with state 45000 raises an error for the row, so the database refuses the
        // statement while the hall and its connection go on. The trigger is dropped before the
        // comparison, which frees its name for the next case.
        ASSERT_EQ(0, run_.GameExec(std::string("CREATE TRIGGER `refuse_it` BEFORE ") + c.event + " ON `" +
                                   c.table + "` FOR EACH ROW SIGNAL SQLSTATE '45000'"));
        EXPECT_EQ(-7, c.request());
        ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `refuse_it`"));
        EXPECT_EQ(before, stored());
        EXPECT_EQ(before, held());
    }
    // An admission whose member row cannot be taken back either stands, and
    // the hall holds the application it could not delete.
    ASSERT_EQ(0,
              run_.GameExec("CREATE TRIGGER `refuse_apply` BEFORE DELETE ON `club_applicants` FOR EACH ROW "
                            "SIGNAL SQLSTATE '45000';"
                            "CREATE TRIGGER `refuse_member` BEFORE DELETE ON `club_members` FOR EACH ROW "
                            "SIGNAL SQLSTATE '45000'"));
    // The member row goes in, the delete of the application fails, and so does the delete that
    // should take the member row back. The answer is therefore 0, and 105 is both a member and an
    // applicant until the end of the test.
    EXPECT_EQ(0, Audit(101, 1002, 105, true));
    ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `refuse_apply`; DROP TRIGGER `refuse_member`"));
    const std::string admitted = "100:2,101:1,102:0,103:0,105:0|104,105,106";
    EXPECT_EQ(admitted, stored());
    EXPECT_EQ(admitted, held());

    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(admitted, held());

    // The kept applications are still there to be decided.
    EXPECT_EQ(0, Audit(101, 1002, 104, true));
    EXPECT_EQ(0, Audit(101, 1002, 106, false));
    // 104 moved to the members and 106 was rejected. 105's leftover application stays, since
    // nobody has decided on it since.
    EXPECT_EQ("100:2,101:1,102:0,103:0,104:0,105:0|105", stored());
    EXPECT_EQ(stored(), held());
}

// Servers act for a player named in the body; players cannot.
TEST_F(HallClubMembership, ServersActingForPlayers) {
    ASSERT_EQ(1, run_.GameExec("INSERT INTO `club_applicants`(`club_id`,`mid`,`verification`) VALUES"
                               "(1002,105,'v')"));
    Start();
    std::unique_ptr<GatewayClient> web = run_.ServerLink(6, 1);
    std::unique_ptr<GatewayClient> game = run_.ServerLink(common::emEpType_GameServer, 11);
    GatewayClient& president = P(100);
    GatewayClient& vice = P(101);
    GatewayClient& applicant = P(105);

    // A client frame with sender 0, and a server's frame that names itself,
    // act for nobody.
    pt_club::CProtoReqAuditApply audit;
    audit.set_club_id(1002);
    audit.set_target_mid(105);
    audit.set_agree(true);
    audit.set_src_mid(101);
    // The same body, naming 101 as the one who acts, is sent three times and only the sender
    // differs. Client 0 and game server 11 are refused; game server 0 further below is accepted.
    ASSERT_TRUE(
        run_.SendFrom(*game, common::emEpType_Client, 0, pt_club::ReqAuditApply, audit.SerializeAsString()));
    ASSERT_TRUE(run_.SendFrom(*game, common::emEpType_GameServer, 11, pt_club::ReqAuditApply,
                              audit.SerializeAsString()));
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnAuditApply|refused,cmd:1173,src_type:1,src_id:0"))
        << run_.HallLog();
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnAuditApply|refused,cmd:1173,src_type:2,src_id:11"))
        << run_.HallLog();
    // The refusals are silent for the player named in the body. The application still being stored
    // shows that nothing was decided either.
    EXPECT_FALSE(vice.Expect(pt_club::RspAuditApply, milliseconds(200)));
    EXPECT_EQ("105", Cell("SELECT `mid` FROM `club_applicants` WHERE `club_id` = 1002"));

    // The game server for the vice president: the answer goes to him.
    ASSERT_TRUE(run_.SendFrom(*game, common::emEpType_GameServer, 0, pt_club::ReqAuditApply,
                              audit.SerializeAsString()));
    pt_club::CProtoRspAuditApply audited;
    ASSERT_TRUE(vice.ReceiveMessage(pt_club::RspAuditApply, &audited));
    EXPECT_EQ(0, audited.err());
    ASSERT_TRUE(applicant.Expect(pt_club::NotifyAuditApply, milliseconds(5000)));

    // The back end for the president removes the new member.
    pt_club::CProtoReqRemoveMember remove;
    // This removal also undoes the admission, so that 105 is free again for the direct join and
    // the club is back at its three members.
    remove.set_club_id(1002);
    remove.set_target_mid(105);
    remove.set_src_mid(100);
    ASSERT_TRUE(run_.SendFrom(*web, common::emEpType_GateWay, 0, pt_club::ReqRemoveMember,
                              remove.SerializeAsString()));
    pt_club::CProtoRspRemoveMember removed;
    ASSERT_TRUE(president.ReceiveMessage(pt_club::RspRemoveMember, &removed));
    EXPECT_EQ(0, removed.err());
    ASSERT_TRUE(applicant.Expect(pt_club::NotifyRemoveMember, milliseconds(5000)));

    // The direct join: refused from players, taken from the back end.
    pt_club::CProtoReqAutoJoinClub join;
    join.set_club_id(1002);
    join.set_mid(105);
    join.set_anent_id(77);
    // A true result says only that the frame was sent. The refusal shows in the missing answer, in
    // the log and in the unchanged members.
    EXPECT_TRUE(applicant.SendToHall(pt_club::ReqAutoJoinClub, &join));
    EXPECT_FALSE(applicant.Expect(pt_club::RspAutoJoinClub, milliseconds(300)));
    EXPECT_TRUE(run_.WaitLogged("source not admitted,src_type:1,src_id:105,cmd:1252")) << run_.HallLog();
    EXPECT_EQ("100:2,101:1,102:0", Members(1002));
    // The expected members are those of 1002 in both cases. For club 1999 they hold before the
    // request is even handled, so that refusal is proved by the log line with -204 further below.
    struct Case {
        int club_id;
        int mid;
        std::string members;
    } joins[] = {{1999, 105, "100:2,101:1,102:0"}, {1002, 105, "100:2,101:1,102:0,105:0"}};
    for (const Case& c : joins) {
        SCOPED_TRACE(c.club_id);
        join.set_club_id(c.club_id);
        join.set_mid(c.mid);
        ASSERT_TRUE(run_.SendFrom(*web, common::emEpType_GateWay, 0, pt_club::ReqAutoJoinClub,
                                  join.SerializeAsString()));
        EXPECT_EQ(c.members,
                  run_.WaitGameCell("SELECT IFNULL(GROUP_CONCAT(CONCAT(`mid`,':',`position`) ORDER "
                                    "BY `mid`),'') FROM `club_members` WHERE `club_id` = 1002",
                                    c.members));
    }
    EXPECT_TRUE(
        run_.WaitLogged("(INFO) OnAutoJoinClub|err: -204 club_id: 1999 mid: 105 anent_id: 77 agree: 1"))
        << run_.HallLog();
    EXPECT_TRUE(run_.WaitLogged("(INFO) OnAutoJoinClub|err: 0 club_id: 1002 mid: 105 anent_id: 77 agree: 1"))
        << run_.HallLog();
    // Already a member.
    ASSERT_TRUE(run_.SendFrom(*game, common::emEpType_GameServer, 11, pt_club::ReqAutoJoinClub,
                              join.SerializeAsString()));
    // The body still holds club 1002 and player 105 from the last case. Game server 11, refused
    // for an audit under its own number, is admitted here and gets as far as the membership check.
    EXPECT_TRUE(run_.WaitLogged("(INFO) OnAutoJoinClub|err: -205 club_id: 1002 mid: 105")) << run_.HallLog();
}

// A player id of 0 or below never becomes a member: a member row of such a
// player would stop every later start. Applications stored for such ids (as
// an older hall let in) are refused at their audit and stay as they are.
TEST_F(HallClubMembership, PlayerIdsOfZeroOrBelowBecomeNoMembers) {
    ASSERT_EQ(2, run_.GameExec("INSERT INTO `club_applicants`(`club_id`,`mid`,`verification`) VALUES"
                               "(1002,0,'v'),(1002,-5,'v')"));
    Start();
    std::unique_ptr<GatewayClient> web = run_.ServerLink(6, 1);
    const int bad_ids[] = {0, -5};
    for (int mid : bad_ids) {
        SCOPED_TRACE(mid);
        EXPECT_EQ(-1, Audit(100, 1002, mid, true));
        pt_club::CProtoReqAutoJoinClub join;
        join.set_club_id(1002);
        join.set_mid(mid);
        join.set_anent_id(77);
        ASSERT_TRUE(run_.SendFrom(*web, common::emEpType_GateWay, 0, pt_club::ReqAutoJoinClub,
                                  join.SerializeAsString()));
        EXPECT_TRUE(
            run_.WaitLogged("(INFO) OnAutoJoinClub|err: -1 club_id: 1002 mid: " + std::to_string(mid)))
            << run_.HallLog();
    }
    EXPECT_TRUE(run_.HallLogged("(ERROR) AuditApply|refused,target_mid:0"));
    EXPECT_TRUE(run_.HallLogged("(ERROR) AutoJoinClub|refused,mid:-5"));
    EXPECT_EQ("100:2,101:1,102:0", Members(1002));
    EXPECT_EQ("0", Cell("SELECT COUNT(*) FROM `club_members` WHERE `mid` <= 0"));
    EXPECT_EQ("-5,0", Applicants(1002));
    // The hall must also start again with the two applications still stored: only member rows with
    // such ids are ruled out.
    Restart();
    EXPECT_EQ("100:2,101:1,102:0", Members(1002));
}

}  // namespace

namespace {

// A long list of applications is cut to one frame: its first applications,
// whole.
TEST_F(HallClubMembership, ALongApplyListFitsOneFrame) {
    // The 120 texts of 256 characters come to 30,720 bytes, nearly twice the 16,384 that the
    // answer may take.
    std::string rows;
    for (int mid = 2000; mid < 2120; ++mid) {
        rows += std::string(rows.empty() ? "" : ",") + "(1002," + std::to_string(mid) + ",'" +
                std::string(256, 'v') + "')";
    }
    ASSERT_EQ(120,
              run_.GameExec("INSERT INTO `club_applicants`(`club_id`,`mid`,`verification`) VALUES" + rows));
    Start();
    pt_club::CProtoReqApplyList req;
    req.set_club_id(1002);
    pt_club::CProtoRspApplyList rsp;
    ASSERT_TRUE(Ask(P(100), pt_club::ReqApplyList, req, pt_club::RspApplyList, &rsp));
    EXPECT_EQ(0, rsp.err());
    EXPECT_GT(rsp.items_size(), 10);
    EXPECT_LT(rsp.items_size(), 100);
    // The ids must run on from 2000 without a gap and each text must have its full 256 characters,
    // so the list may be shortened only by dropping applications at its end.
    for (int i = 0; i < rsp.items_size(); ++i) {
        EXPECT_EQ(2000 + i, rsp.items(i).mid());
        EXPECT_EQ(std::string(256, 'v'), rsp.items(i).verification());
    }
    EXPECT_LE(rsp.ByteSizeLong(), 16384u);
    // Two limits apply one after the other. The hall first takes 100 of the 120 applications, as
    // logged, but 100 texts alone need 25,600 bytes, so the frame holds fewer still and the count
    // above stays below 100.
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnGetApplyList|club_id:1002 lists 100 of 120 applications"))
        << run_.HallLog();
}

}  // namespace
