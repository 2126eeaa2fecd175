// Which clubs the hall takes a player to be in, after every kind of
// membership change and after a restart: the player's own club list (1177),
// the clubs' member lists (1165) and the stored rows must name the same
// clubs, and the join limit must count them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "club_requests.h"

namespace {

using clubtest::Ask;
using clubtest::ClubHall;
using clubtest::GatewayClient;

// The players that Check logs in and compares, both ends included. Walked's query spells the same
// bounds as plain numbers, so a change here must be made there too, or members outside that range
// would be missed.
const int kFirstPlayer = 100;
const int kLastPlayer = 109;

// Compares one fact from three sources: Listed asks the player's link, Stored reads the database
// and Walked turns the clubs' member lists round into clubs by player. The three must build the
// same text, ids ascending with commas between and "" for none, because Check compares them as
// strings. Seed has to run before StartHall, so that the hall finds the extra clubs when it
// starts.
class HallClubIndex : public ClubHall {
protected:
    // 1003, 1004 and 1005 belong to 103, 104 and 105; 106 is in all three,
    // as many clubs as the join limit allows.
    void Seed() {
        // GameExec gives the rows changed by both statements together: 3 clubs and 6 memberships
        // make 9.
        ASSERT_EQ(9, run_.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`level`) VALUES"
                                   "(1003,'Third',103,0),(1004,'Fourth',104,0),(1005,'Fifth',105,0);"
                                   "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES"
                                   "(1003,103,2),(1004,104,2),(1005,105,2),(1003,106,0),(1004,106,0),"
                                   "(1005,106,0)"));
    }
    void StartHall() {
        // With a limit of 3, player 106 starts exactly full and one dismissal frees a place. A
        // zero create_cost keeps diamonds out of the later creation step.
        Start({{"club_cfg/join_limit", "3"},
               {"club_cfg/official_club_member_limit", "100"},
               {"club_cfg/create_cost", "0"},
               {"club_cfg_item/0", "members_limit=\"10\" second_leader_num=\"2\" price=\"0\""},
               {"club_cfg_item/1", "members_limit=\"10\" second_leader_num=\"2\" price=\"100\""}});
    }

    // The clubs a player is in, as "1001,1002": from his club list.
    std::string Listed(int mid) {
        // The ids are joined in the order the hall sends them, without sorting, so a list out of
        // id order fails the comparison with Stored even when it names the right clubs.
        pt_club::CProtoRspMyClubList list;
        EXPECT_TRUE(Ask(P(mid), pt_club::ReqMyClubList, pt_club::CProtoReqMyClubList(),
                        pt_club::RspMyClubList, &list));
        std::string out;
        for (const pt_club::CProtoMyClubItem& item : list.items())
            out += (out.empty() ? "" : ",") + std::to_string(item.club_id());
        return out;
    }
    // From the rows of the active clubs.
    std::string Stored(int mid) {
        // GROUP_CONCAT over no rows is NULL, which IFNULL turns into the "" that an empty list
        // gives. The join on `club_stat` leaves out member rows of a club that is no longer
        // active.
        return Cell(
            "SELECT IFNULL(GROUP_CONCAT(`m`.`club_id` ORDER BY `m`.`club_id`),'') FROM `club_members` `m` "
            "JOIN `club` `c` ON `c`.`club_id` = `m`.`club_id` AND `c`.`club_stat` = 1 WHERE `m`.`mid` = " +
            std::to_string(mid));
    }
    // From every active club's member list as the hall holds it, asked by
    // one of its stored members.
    std::map<int, std::string> Walked() {
        // A set for each player puts the club ids in ascending order, the order Stored asks of the
        // database, whatever order the replies name them in.
        std::map<int, std::set<int>> clubs_of;
        // One text of club:player pairs, such as "1001:100,1001:103,1002:100". MySQL cuts
        // GROUP_CONCAT at group_concat_max_len, by default 1024 bytes; the pairs here take nine
        // bytes each with the comma, so about twenty of them fit easily, but many more players
        // would not.
        const std::string clubs = Cell(
            "SELECT IFNULL(GROUP_CONCAT(CONCAT(`m`.`club_id`,':',`m`.`mid`) ORDER BY `m`.`club_id`),'') FROM "
            "`club_members` `m` JOIN `club` `c` ON `c`.`club_id` = `m`.`club_id` AND `c`.`club_stat` = 1 "
            "WHERE `m`.`mid` BETWEEN 100 AND 109");
        std::map<int, int> asker;  // club -> a member
        // For "1001:100,1002:101" the first turn takes eight characters and moves to 9. The last
        // pair has no comma, so the end of the text stands in for it and the next start lies past
        // the end, which stops the loop. An empty text gives no turn at all.
        for (std::size_t at = 0; at < clubs.size();) {
            std::size_t comma = clubs.find(',', at);
            if (comma == std::string::npos) comma = clubs.size();
            const std::string pair = clubs.substr(at, comma - at);
            // emplace keeps the first pair of a club and ignores the later ones, so one member
            // asks for each club. The query does not order the members within a club, so nothing
            // may depend on which one it is.
            asker.emplace(std::stoi(pair.substr(0, pair.find(':'))),
                          std::stoi(pair.substr(pair.find(':') + 1)));
            at = comma + 1;
        }
        for (const auto& entry : asker) {
            pt_club::CProtoReqMemberList req;
            req.set_position(0);
            req.set_club_id(entry.first);
            // One page from position 0 is read, so these clubs must stay within 50 members for the
            // walk to see them whole.
            req.set_page_count(50);
            pt_club::CProtoRspMemberList rsp;
            EXPECT_TRUE(Ask(P(entry.second), pt_club::ReqMemberList, req, pt_club::RspMemberList, &rsp));
            EXPECT_EQ(0, rsp.err()) << "club " << entry.first;
            for (const pt_club::CProtoMemberInfo& item : rsp.items())
                clubs_of[item.mid()].insert(entry.first);
        }
        std::map<int, std::string> out;
        // Turns each set into the comma form of Listed and Stored: {1001, 1003} becomes
        // "1001,1003". A player in no club gets no entry.
        for (const auto& entry : clubs_of) {
            for (int club : entry.second)
                out[entry.first] += (out[entry.first].empty() ? "" : ",") + std::to_string(club);
        }
        return out;
    }
    // Every player's clubs agree three ways; expected holds the stored rows
    // of the players the step is about.
    void Check(const std::map<int, std::string>& expected) {
        // Logged in first: a login may join the official club. Each login is
        // waited for, as the lists below are asked through other players' links.
        for (int mid = kFirstPlayer; mid <= kLastPlayer; ++mid)
            ASSERT_TRUE(halltest::HallRun::LoginDone(P(mid), mid)) << mid;
        // The member lists are walked once for the whole check, after the logins, because a login
        // can still change them.
        std::map<int, std::string> walked = Walked();
        for (int mid = kFirstPlayer; mid <= kLastPlayer; ++mid) {
            SCOPED_TRACE("player " + std::to_string(mid));
            const std::string stored = Stored(mid);
            // A player missing from expected is still compared three ways; just the fixed text is
            // skipped. A step therefore names the players it is about, and side effects on the
            // others show as disagreement.
            auto want = expected.find(mid);
            if (want != expected.end()) EXPECT_EQ(want->second, stored);
            EXPECT_EQ(stored, Listed(mid));
            // operator[] gives "" for a player the walk did not meet, which equals Stored's text
            // for no clubs.
            EXPECT_EQ(stored, walked[mid]);
        }
    }

    // Files an application and returns the hall's code. A 0 does not make the player a member:
    // that takes an audit by the club, as the steps below show. A missing reply is recorded as a
    // failure here, so the returned value cannot hide it.
    int Apply(int mid, int club_id) {
        pt_club::CProtoReqJoinClub req;
        req.set_club_id(club_id);
        req.set_verification("v");
        pt_club::CProtoRspJoinClub rsp;
        EXPECT_TRUE(Ask(P(mid), pt_club::ReqJoinClub, req, pt_club::RspJoinClub, &rsp));
        return rsp.err();
    }
};

TEST_F(HallClubIndex, AMembersClubsAgreeWithTheRowsAfterEveryChangeAndARestart) {
    ASSERT_NO_FATAL_FAILURE(Seed());
    ASSERT_NO_FATAL_FAILURE(StartHall());
    std::unique_ptr<GatewayClient> web = run_.ServerLink(6, 1);
    int league_id = 0;
    // The steps share one hall and one database, so their order matters: each starts from the
    // memberships the one before it left. The lambdas hold web and league_id by reference, which
    // is why both are declared first.
    const struct Step {
        const char* what;
        std::function<void()> run;
        std::map<int, std::string> expected;
    } steps[] = {
        {"logins join the official club within the join limit",
         [&] {
             // P is called just for its effect of bringing the player in. 106 already has three
             // clubs and so stays out of 1001, while 109, in no club before, gets it.
             for (int mid = kFirstPlayer; mid <= kLastPlayer; ++mid) P(mid);
         },
         {{100, "1001,1002"}, {103, "1001,1003"}, {106, "1003,1004,1005"}, {109, "1001"}}},
        {"an application admitted",
         [&] {
             // 107 holds one club, so the limit lets the application through; 100 then admits him
             // to 1002.
             EXPECT_EQ(0, Apply(107, 1002));
             pt_club::CProtoReqAuditApply req;
             req.set_club_id(1002);
             req.set_target_mid(107);
             req.set_agree(true);
             pt_club::CProtoRspAuditApply rsp;
             ASSERT_TRUE(Ask(P(100), pt_club::ReqAuditApply, req, pt_club::RspAuditApply, &rsp));
             EXPECT_EQ(0, rsp.err());
         },
         {{107, "1001,1002"}}},
        {"a direct join from the back end", [&] { JoinFromBackEnd(*web, 1003, 108); }, {{108, "1001,1003"}}},
        {"an exit", [&] { ExitClub(102, 1002); }, {{102, "1001"}}},
        {"a removal",
         [&] {
             pt_club::CProtoReqRemoveMember req;
             req.set_club_id(1002);
             req.set_target_mid(101);
             pt_club::CProtoRspRemoveMember rsp;
             ASSERT_TRUE(Ask(P(100), pt_club::ReqRemoveMember, req, pt_club::RspRemoveMember, &rsp));
             EXPECT_EQ(0, rsp.err());
         },
         {{101, "1001"}}},
        {"a club created",
         [&] {
             pt_club::CProtoRspCreateClub rsp;
             ASSERT_NO_FATAL_FAILURE(CreateClub(109, "Ninth", &rsp));
             // The next id after the highest seeded one, 1005.
             EXPECT_EQ(1006, rsp.club_info().club_id());
         },
         {{109, "1001,1006"}}},
        {"a league made, joined, left and dismissed",
         [&] {
             // Club 1003 makes the league, 1004 applies, 103 admits it, 1004 leaves and 103
             // dismisses the league. None of this may touch memberships: 106, who is in both
             // clubs, must still list each of them once.
             pt_club::CProtoReqCreateLeague create;
             create.set_league_name("L");
             create.set_club_id(1003);
             pt_club::CProtoRspCreateLeague created;
             ASSERT_TRUE(Ask(P(103), pt_club::ReqCreateLeague, create, pt_club::RspCreateLeague, &created));
             ASSERT_EQ(0, created.err());
             league_id = created.league_id();
             pt_club::CProtoReqJoinLeague join;
             join.set_league_id(league_id);
             join.set_club_id(1004);
             pt_club::CProtoRspJoinLeague joined;
             ASSERT_TRUE(Ask(P(104), pt_club::ReqJoinLeague, join, pt_club::RspJoinLeague, &joined));
             ASSERT_EQ(0, joined.err());
             pt_club::CProtoReqAuditLeagueJoin audit;
             audit.set_leagure_id(league_id);
             audit.set_club_id(1004);
             audit.set_is_agree(true);
             pt_club::CProtoRspAuditLeagueJoin audited;
             ASSERT_TRUE(
                 Ask(P(103), pt_club::ReqAuditLeagueJoin, audit, pt_club::RspAuditLeagueJoin, &audited));
             ASSERT_EQ(0, audited.err());
             pt_club::CProtoReqExitLeague exit;
             exit.set_leagure_id(league_id);
             exit.set_club_id(1004);
             pt_club::CProtoRspExitLeague left;
             ASSERT_TRUE(Ask(P(104), pt_club::ReqExitLeague, exit, pt_club::RspExitLeague, &left));
             ASSERT_EQ(0, left.err());
             pt_club::CProtoReqDismissLeague dismiss;
             dismiss.set_leagure_id(league_id);
             pt_club::CProtoRspDismissLeague dismissed;
             ASSERT_TRUE(
                 Ask(P(103), pt_club::ReqDismissLeague, dismiss, pt_club::RspDismissLeague, &dismissed));
             ASSERT_EQ(0, dismissed.err());
         },
         {{103, "1001,1003"}, {104, "1001,1004"}, {106, "1003,1004,1005"}}},
        {"a club dismissed",
         [&] {
             ASSERT_NO_FATAL_FAILURE(DismissClub(104, 1004));
             // 106 held 1003, 1004 and 1005; without 1004 he is at two of three and may apply.
             // Nobody audits the application, so 1002 is not among his expected clubs.
             EXPECT_EQ(0, Apply(106, 1002)) << "the dismissed club counts no more";
         },
         {{104, "1001"}, {106, "1003,1005"}}},
    };
    for (const Step& step : steps) {
        // The trace names the step in a failure. An ASSERT inside a lambda or Check leaves just
        // that function, so the ASSERT_NO_FATAL_FAILURE around both calls is what stops the later
        // steps from running on a broken state.
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(step.run());
        ASSERT_NO_FATAL_FAILURE(Check(step.expected));
    }

    // The players log in again: 106, in two clubs since the dismissal,
    // joins the official club.
    ASSERT_NO_FATAL_FAILURE(Restart());
    {
        SCOPED_TRACE("after a restart");
        ASSERT_NO_FATAL_FAILURE(
            Check({{100, "1001,1002"}, {104, "1001"}, {106, "1001,1003,1005"}, {109, "1001,1006"}}));
    }

    // The join limit counts the clubs held.
    struct Join {
        int mid;
        int club_id;
        int err;
    } joins[] = {{106, 1002, -203}, {100, 1003, 0}, {104, 1003, 0}};
    for (const Join& j : joins) {
        SCOPED_TRACE(std::to_string(j.mid) + " applies to " + std::to_string(j.club_id));
        EXPECT_EQ(j.err, Apply(j.mid, j.club_id));
    }
    pt_club::CProtoReqAuditApply audit;
    audit.set_club_id(1003);
    audit.set_target_mid(100);
    audit.set_agree(true);
    pt_club::CProtoRspAuditApply audited;
    ASSERT_TRUE(Ask(P(103), pt_club::ReqAuditApply, audit, pt_club::RspAuditApply, &audited));
    EXPECT_EQ(0, audited.err());
    // 1003 was his third club, so the admission itself, and not just the clubs loaded at the
    // start, has to count.
    EXPECT_EQ(-203, Apply(100, 1005)) << "at the limit now";
    SCOPED_TRACE("admitted after the restart");
    ASSERT_NO_FATAL_FAILURE(Check({{100, "1001,1002,1003"}}));
}

}  // namespace
